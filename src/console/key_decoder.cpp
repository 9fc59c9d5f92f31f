// SPDX-License-Identifier: MIT
#include "console/key_decoder.h"

namespace console {
namespace {

constexpr int escape = 0x1B;
constexpr int no_character = 0;  // the IBM PC convention for keys without one
using Wait = KeyBytes::Wait;

bool in_range(int byte, int low, int high) { return byte >= low && byte <= high; }

bool is_continuation(int byte) { return in_range(byte, 0x80, 0xBF); }

int continuation_count(int lead) {
    if (in_range(lead, 0xC0, 0xDF)) return 1;
    if (in_range(lead, 0xE0, 0xEF)) return 2;
    if (in_range(lead, 0xF0, 0xF7)) return 3;
    return 0;
}

// A byte above 0x7F comes back negative, as a signed char widens.
int sign_extended(int byte) { return static_cast<signed char>(static_cast<unsigned char>(byte)); }

// A character: one byte, or a UTF-8 sequence of which only the lead byte counts.
int finish_character(KeyBytes& bytes, int lead) {
    for (int left = continuation_count(lead); left > 0; --left) {
        const int next = bytes.next(Wait::briefly);
        if (next < 0) {
            break;
        }
        if (!is_continuation(next)) {
            bytes.put_back(next);
            break;
        }
    }
    return sign_extended(lead);
}

// Parameters and intermediates up to the final byte: ESC [ 1 5 ~, ESC O P.
int finish_sequence(KeyBytes& bytes) {
    for (;;) {
        const int next = bytes.next(Wait::briefly);
        if (in_range(next, 0x40, 0x7E) || next < 0) {
            return no_character;
        }
        if (!in_range(next, 0x20, 0x3F)) {
            bytes.put_back(next);
            return no_character;
        }
    }
}

int after_escape(KeyBytes& bytes) {
    const int second = bytes.next(Wait::briefly);
    if (second < 0) {
        return escape;  // Escape pressed by itself
    }
    if (second == escape) {
        bytes.put_back(second);  // two presses of Escape
        return escape;
    }
    if (second == '[' || second == 'O') {
        const int third = bytes.next(Wait::briefly);
        if (third < 0) {
            return second;  // Alt with [ or O
        }
        if (second == '[' && third == '[') {
            // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E
            const int final_byte = bytes.next(Wait::briefly);
            if (final_byte >= 0 && !in_range(final_byte, 0x40, 0x7E)) {
                bytes.put_back(final_byte);
            }
            return no_character;
        }
        if (in_range(third, 0x40, 0x7E)) {
            return no_character;
        }
        if (in_range(third, 0x20, 0x3F)) {
            return finish_sequence(bytes);
        }
        bytes.put_back(third);
        return no_character;
    }
    return finish_character(bytes, second);  // Alt with a key gives the key
}

}  // namespace

int decode_key(KeyBytes& bytes) {
    const int first = bytes.next(Wait::until_a_key);
    if (first < 0) {
        return -1;
    }
    if (first == escape) {
        return after_escape(bytes);
    }
    return finish_character(bytes, first);
}

}  // namespace console
