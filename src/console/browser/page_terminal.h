// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "console/browser/line_discipline.h"

namespace console {

// The terminal of the page in a web browser: the line discipline between the
// page's terminal emulator and the program. Standard input, standard output
// and the keyboard are all this one terminal, as on Linux when the program
// runs in a terminal window.
LineDiscipline& page_terminal();

// Suspends the program until the page hands over keys, or at most
// `milliseconds` when that is not negative. The page goes on meanwhile, and
// each key it hands over goes through the terminal at once.
void wait_for_keys(int milliseconds);

// Tells the page what the program wrote to standard output, as it wrote it.
void report_output(const char* bytes, std::size_t size);

}  // namespace console
