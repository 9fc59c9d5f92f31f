// SPDX-License-Identifier: MIT
#pragma once

namespace console {

class LineDiscipline;

// The console of the page in a web browser (console/console.h): the page's
// terminal (page_terminal.h), which standard input and output and the key
// read share, so that the keys typed ahead are its one queue.
struct ConsoleState {
    LineDiscipline& terminal;
};

}  // namespace console
