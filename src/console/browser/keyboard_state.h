// SPDX-License-Identifier: MIT
#pragma once

namespace console {

class LineDiscipline;

// The keyboard of the page in a web browser (console/keyboard.h): the page's
// terminal (page_terminal.h), which standard input and output share, so that
// the keys typed ahead are its one queue.
struct KeyboardState {
    LineDiscipline& terminal;
};

}  // namespace console
