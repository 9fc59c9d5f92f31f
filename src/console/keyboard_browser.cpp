// SPDX-License-Identifier: MIT
#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/standard_streams.h"
#include "console/terminal_browser.h"

namespace console {
namespace {

// How long the rest of an escape or UTF-8 sequence may take to arrive after
// its first byte, as on Linux.
constexpr int sequence_gap_ms = 100;

// The terminal's bytes for the key decoder; a byte given back is read first
// by whatever reads next, the key read or a number read.
class TerminalKeys final : public KeyBytes {
public:
    explicit TerminalKeys(LineDiscipline& terminal) : terminal_(terminal) {}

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

Keyboard::Keyboard() : terminal_(page_terminal()) {}

Keyboard::~Keyboard() = default;

int Keyboard::read_key() {
    terminal_.set_mode(LineDiscipline::Mode::key);
    TerminalKeys keys(terminal_);
    const int key = decode_key(keys);
    terminal_.set_mode(LineDiscipline::Mode::line);
    return key;
}

// Standard input is this terminal: one queue of typed keys already.
long read_standard_input(Keyboard&, char* buffer, std::size_t capacity) {
    return read_standard_input(buffer, capacity);
}

}  // namespace console
