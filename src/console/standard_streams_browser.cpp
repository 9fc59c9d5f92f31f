// SPDX-License-Identifier: MIT
#include "console/standard_streams.h"

#include "console/terminal_browser.h"

namespace console {
namespace {

// The length of the first line in `bytes`, its end included, or all of them
// when no line ends there. Enter typed while a key was awaited comes as CR,
// as the key read takes it; it ends a line all the same.
std::size_t first_line(const char* bytes, std::size_t size) {
    const char* const end = bytes + size;
    const char* at = bytes;
    while (at != end && *at != '\n' && *at != '\r') {
        ++at;
    }
    return at == end ? size : static_cast<std::size_t>(at - bytes) + 1;
}

}  // namespace

// Nothing to prepare: the page's terminal is both streams, and no signal
// reaches a page.
void prepare_standard_streams() {}

void write_standard_output(const char* bytes, std::size_t size) {
    report_output(bytes, size);
    page_terminal().write(bytes, size);
}

// One line a read, as from a Linux terminal that standard input shares with
// the keyboard: what follows the line stays for the next read or the key read.
long read_standard_input(char* buffer, std::size_t capacity) {
    LineDiscipline& terminal = page_terminal();
    while (!terminal.readable()) {
        wait_for_keys(-1);
    }
    const std::size_t size = terminal.read(buffer, capacity);
    const std::size_t line = first_line(buffer, size);
    terminal.unread(buffer + line, size - line);
    if (line > 0 && buffer[line - 1] == '\r') {
        buffer[line - 1] = '\n';
    }
    return static_cast<long>(line);
}

}  // namespace console
