// SPDX-License-Identifier: MIT
#include "console/terminal_line.h"

namespace console {

std::size_t first_line(char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; ++at) {
        if (bytes[at] == '\n' || bytes[at] == '\r') {
            bytes[at] = '\n';
            return at + 1;
        }
    }
    return size;
}

}  // namespace console
