// Fuzz target for console::LineDiscipline, against Linux's own line discipline.
//
// The fuzzer chooses what happens at a terminal: the keys typed (any byte),
// the switches between line mode and the key read's mode, reads of any size
// and the program's writes. Each step happens both on a Linux pseudo-terminal
// in the same settings and to the line discipline; afterwards the screens,
// whether a read would return and every byte read must be the same
// (tests/console/linux_terminal.h). Two limits keep the kernel's side
// observable: while a line is ready in line mode only keys with an echo are
// typed (the echo is how the kernel's work is waited for then), and no more
// than 200 keys are typed in the key mode before a switch.
//
// Input layout: pairs of bytes, an operation and its argument. Operation % 8:
// 0 to 4 type the argument, 5 switches the mode, 6 reads (the argument picks
// the size), 7 writes (the argument picks the text).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/browser/linux_terminal.h"

namespace {

using linux_terminal::Mode;

const std::string echoed_keys = "0123456789 -+ja\r\x03\x1c\x1a";
const std::size_t read_sizes[] = {1, 2, 3, 7, 4096};
const char* const writes[] = {"ein:  ", "\r\nzweite: ", "\t|", "x\r", "\n\nggT: 6\n"};

void expect_same(const std::string& difference) {
    if (!difference.empty()) {
        std::fprintf(stderr, "line discipline differs from Linux: %s\n", difference.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    linux_terminal::SideBySide both;
    int typed_in_key_mode = 0;
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        const unsigned operation = data[at] % 8;
        unsigned char argument = data[at + 1];
        if (operation < 5) {
            if (both.mode() == Mode::key) {
                if (++typed_in_key_mode > 200) {
                    continue;
                }
            } else if (both.readable()) {
                argument = static_cast<unsigned char>(echoed_keys[argument % echoed_keys.size()]);
            }
            expect_same(both.type(argument));
        } else if (operation == 5) {
            typed_in_key_mode = 0;
            expect_same(both.set_mode(both.mode() == Mode::key ? Mode::line : Mode::key));
        } else if (operation == 6) {
            if (both.readable()) {
                expect_same(both.read(read_sizes[argument % 5]));
            }
        } else {
            expect_same(both.write(writes[argument % 5]));
        }
    }
    return 0;
}
