// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace console {

// Standard input from a terminal gives one line a read, as a terminal in line
// mode hands its input over. Keys typed while a key was awaited come back,
// after the switch to line mode, as one run of several lines: of such a run a
// read returns the first line, and the rest waits for the next read or the
// key read.
//
// Returns the length of the first line in `bytes`, its end included, or
// `size` when no line ends there. Enter typed while the terminal was raw
// arrives untranslated, as CR: it ends a line all the same, and becomes the
// LF that Enter gives in line mode.
std::size_t first_line(char* bytes, std::size_t size);

}  // namespace console
