// SPDX-License-Identifier: MIT
#include "console/console.h"

#include "console/browser/page_terminal.h"
#include "console/key_decoder.h"

namespace console {
namespace {

// The terminal's bytes for the key decoder; a byte given back is read first
// by whatever reads next, the key read or a number read.
class TerminalBytes final : public KeyBytes {
public:
    explicit TerminalBytes(LineDiscipline& terminal) : terminal_(terminal) {}

    int next(Wait wait) override {
        if (wait == Wait::until_a_key) {
            while (!terminal_.readable()) {
                wait_for_keys(-1);
            }
        } else if (!terminal_.readable()) {
            wait_for_keys(sequence_gap_ms);
            if (!terminal_.readable()) {
                return -1;
            }
        }
        char byte = 0;
        terminal_.read(&byte, 1);
        return static_cast<unsigned char>(byte);
    }

    void put_back(int byte) override {
        const char given_back = static_cast<char>(byte);
        terminal_.unread(&given_back, 1);
    }

private:
    LineDiscipline& terminal_;
};

}  // namespace

int Console::read_key() {
    LineDiscipline& terminal = state_.terminal;
    terminal.set_mode(LineDiscipline::Mode::key);
    TerminalBytes bytes(terminal);
    const int key = decode_key(bytes);
    terminal.set_mode(LineDiscipline::Mode::line);
    return key;
}

}  // namespace console
