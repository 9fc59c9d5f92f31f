// Fuzz target for console::decode_key.
//
// The fuzzer chooses the bytes a terminal sends and where the sender pauses
// between them (a person typing leaves gaps; a terminal sends a whole escape
// sequence at once). The decoder is called again and again over the stream, as
// the dialogue calls it once per question, and each call is checked:
// - it waits for a key only with its first read, and reads nothing more after
//   the first gap or failure;
// - it gives back at most one byte, the one it read last, and then stops;
// - what it took is exactly one key press, as the decoder's contract defines
//   one (below), and the value matches that key press: -128..127, or -1 only
//   for a failed read or the byte 0xFF;
// - it always takes at least one byte, so the stream is used up in order and
//   nothing is lost between key presses.
//
// Input layout: bytes 0-1 a little-endian mask, bit i % 16 set meaning the
// sender pauses before byte i; the rest the bytes sent.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/key_decoder.h"

namespace {

using console::KeyBytes;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "key decoder fault: %s\n", what);
    std::abort();
}

void expect(bool holds, const char* what) {
    if (!holds) {
        fault(what);
    }
}

struct Stream {
    std::vector<int> bytes;
    unsigned pauses;

    std::size_t size() const { return bytes.size(); }
    // Whether byte `at` follows the one before it without a gap.
    bool follows_at_once(std::size_t at) const {
        return at < bytes.size() && (pauses & (1u << (at % 16))) == 0;
    }
};

// Sends the stream and checks how one decode_key call reads it.
class TerminalStream final : public KeyBytes {
public:
    TerminalStream(const Stream& stream, std::size_t start) : stream_(stream), at_(start) {}

    int next(Wait wait) override {
        expect(!stopped_, "read on after a gap, a failure or a byte given back");
        expect((wait == Wait::until_a_key) == (reads_ == 0), "waited for a key other than at the start");
        ++reads_;
        const bool ready = wait == Wait::until_a_key ? at_ < stream_.size() : stream_.follows_at_once(at_);
        if (!ready) {
            stopped_ = true;
            last_ = -1;
            return -1;
        }
        last_ = stream_.bytes[at_++];
        return last_;
    }

    void put_back(int byte) override {
        expect(!stopped_ && last_ >= 0 && byte == last_, "gave back a byte it did not just read");
        --at_;
        stopped_ = true;
    }

    std::size_t at() const { return at_; }

private:
    const Stream& stream_;
    std::size_t at_;
    int last_ = -1;
    int reads_ = 0;
    bool stopped_ = false;
};

// One key press as the decoder's contract describes it, found at `start`.
struct KeyPress {
    std::size_t length;
    int value;
};

int signed_byte(int byte) { return byte >= 0x80 ? byte - 0x100 : byte; }

bool between(int byte, int low, int high) { return byte >= low && byte <= high; }

// A character: a byte, or a UTF-8 lead byte with the continuation bytes that
// come with it (however many the lead announces, as long as they arrive).
std::size_t character_end(const Stream& s, std::size_t at) {
    const int lead = s.bytes[at];
    const int more = between(lead, 0xC0, 0xDF) ? 1 : between(lead, 0xE0, 0xEF) ? 2 : between(lead, 0xF0, 0xF7) ? 3 : 0;
    std::size_t end = at + 1;
    for (int i = 0; i < more && s.follows_at_once(end) && between(s.bytes[end], 0x80, 0xBF); ++i) {
        ++end;
    }
    return end;
}

KeyPress expected_key(const Stream& s, std::size_t start) {
    constexpr int esc = 0x1B;
    if (start == s.size()) {
        return {0, -1};
    }
    const int first = s.bytes[start];
    if (first != esc) {
        return {character_end(s, start) - start, signed_byte(first)};
    }
    // Escape by itself, or pressed twice.
    if (!s.follows_at_once(start + 1) || s.bytes[start + 1] == esc) {
        return {1, esc};
    }
    const int second = s.bytes[start + 1];
    if (second != '[' && second != 'O') {
        return {character_end(s, start + 1) - start, signed_byte(second)};  // Alt with a key
    }
    if (!s.follows_at_once(start + 2)) {
        return {2, second};  // Alt with [ or O
    }
    // An escape sequence: parameter and intermediate bytes, then a final byte;
    // the Linux console's ESC [ [ A .. E as well. A byte that fits no sequence
    // is the next key press.
    const auto is_final = [](int byte) { return between(byte, 0x40, 0x7E); };
    std::size_t end = start + 2;
    if (second == '[' && s.bytes[end] == '[') {
        ++end;
    } else {
        while (s.follows_at_once(end) && between(s.bytes[end], 0x20, 0x3F)) {
            ++end;
        }
    }
    if (s.follows_at_once(end) && is_final(s.bytes[end])) {
        ++end;
    }
    return {end - start, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Stream stream{{data + 2, data + size}, static_cast<unsigned>(data[0] | (data[1] << 8))};
    std::size_t at = 0;
    for (;;) {
        TerminalStream terminal(stream, at);
        const int value = console::decode_key(terminal);
        const KeyPress want = expected_key(stream, at);
        expect(value >= -128 && value <= 127, "value out of range");
        expect(terminal.at() - at == want.length, "took other than one key press");
        expect(value == want.value, "value differs from the key press");
        if (want.length == 0) {
            return 0;
        }
        at = terminal.at();
    }
}
