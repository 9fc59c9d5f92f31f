// SPDX-License-Identifier: MIT
#include "console/console.h"

#include "console/browser/page_terminal.h"
#include "console/terminal_line.h"

namespace console {

void Console::write_standard_output(const char* bytes, std::size_t size) {
    report_output(bytes, size);
    state_.terminal.write(bytes, size);
}

// One line a read, as from a Linux terminal that standard input shares with
// the keyboard: the page's terminal is both, one queue of typed keys already,
// and what follows the line stays there for the next read or the key read.
long Console::read_standard_input(char* buffer, std::size_t capacity) {
    LineDiscipline& terminal = state_.terminal;
    while (!terminal.readable()) {
        wait_for_keys(-1);
    }
    const std::size_t size = terminal.read(buffer, capacity);
    const std::size_t line = first_line(buffer, size);
    terminal.unread(buffer + line, size - line);
    return static_cast<long>(line);
}

}  // namespace console
