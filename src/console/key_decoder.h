// SPDX-License-Identifier: MIT
#pragma once

namespace console {

// How long the rest of an escape or UTF-8 sequence may take to arrive after its
// first byte (KeyBytes::Wait::briefly): a terminal sends a whole sequence at
// once, a person typing ESC and then another key takes much longer.
constexpr int sequence_gap_ms = 100;

// The bytes a terminal sends for key presses.
class KeyBytes {
public:
    enum class Wait { until_a_key, briefly };

    // The next byte (0..255), or -1: at Wait::until_a_key when reading fails,
    // at Wait::briefly when nothing more arrives right away, which is how a
    // key press that ends in ESC or a lead byte tells itself from a sequence.
    virtual int next(Wait wait) = 0;
    // Gives back the one byte just read, which belongs to the next key press.
    virtual void put_back(int byte) = 0;

protected:
    ~KeyBytes() = default;
};

// Takes exactly one key press from `bytes` and returns its character value:
// - a plain byte as itself (Enter 13, Ctrl+C 3, Ctrl+letter 1..26);
// - an escape sequence (arrows, function, editing and page keys) whole, as 0;
// - ESC and one character (Alt with a key) as that character;
// - a lone ESC as 27;
// - a multi-byte UTF-8 character as its first byte, sign-extended, the rest
//   consumed;
// - -1 when reading fails.
// A byte that cannot continue the key press is put back, never consumed.
int decode_key(KeyBytes& bytes);

}  // namespace console
