// SPDX-License-Identifier: MIT
#include "number_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr char carriage_return = '\r';
constexpr char end_of_text_marker = 0x1A;  // Ctrl+Z: the end of text input

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What a byte is worth as a decimal digit; more than 9 when it is none.
std::uint64_t digit_value(char c) { return static_cast<unsigned char>(c) - std::uint64_t{'0'}; }

// Beyond this the value is out of range whatever its sign; the digits keep
// coming but the value stops growing, so no length of input can overflow it.
// Kept in 64 bits so that one more digit on a saturated value cannot wrap.
constexpr std::uint64_t saturated = 2147483649u;

// Text mode: every carriage return goes, so CR LF arrives as LF. Most input
// holds none, and then nothing is copied. Returns the size that is left.
std::size_t drop_carriage_returns(char* bytes, std::size_t size) {
    char* const end = bytes + size;
    char* const first = static_cast<char*>(std::memchr(bytes, carriage_return, size));
    if (first == nullptr) {
        return size;
    }
    return static_cast<std::size_t>(std::remove(first, end, carriage_return) - bytes);
}

}  // namespace

void NumberReader::read(Number& operand) {
    if (failed_ || at_end_) {
        failed_ = true;
        return;
    }
    skip_white_space();
    if (at_end_) {
        failed_ = true;
        return;
    }
    const char sign = buffer_[begin_];
    const bool negative = sign == '-';
    if (sign == '+' || sign == '-') {
        ++begin_;
        skip_white_space();
    }
    std::uint64_t magnitude = 0;
    const bool any_digit = read_digits(magnitude);
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (!any_digit || magnitude > limit) {
        failed_ = true;
        operand = 0;
        return;
    }
    // Negate in unsigned arithmetic: -2147483648 has no positive twin.
    const auto low_bits = static_cast<std::uint32_t>(magnitude);
    const std::uint32_t bits = negative ? 0u - low_bits : low_bits;
    operand = static_cast<Number>(bits);
}

// Each loop runs over what is left of the chunk, then reads the next one when
// it took all of it: the byte that stops it stays for the next read.
void NumberReader::skip_white_space() {
    do {
        std::size_t at = begin_;
        while (at < end_ && is_white_space(buffer_[at])) {
            ++at;
        }
        begin_ = at;
    } while (begin_ == end_ && refill());
}

bool NumberReader::read_digits(std::uint64_t& magnitude) {
    // Built in a local, which can stay in a register while the bytes are read.
    std::uint64_t value = 0;
    bool any = false;
    do {
        std::size_t at = begin_;
        for (; at < end_; ++at) {
            const std::uint64_t digit = digit_value(buffer_[at]);
            if (digit > 9) {
                break;
            }
            value = std::min(value * 10u + digit, saturated);
        }
        any = any || at > begin_;
        begin_ = at;
    } while (begin_ == end_ && refill());
    magnitude = value;
    return any;
}

bool NumberReader::refill() {
    while (!source_finished_) {
        const long got = source_.read(buffer_, chunk_size);
        if (got <= 0) {
            source_finished_ = true;
            break;
        }
        std::size_t size = static_cast<std::size_t>(got);
        // Ctrl+Z ends the text: what precedes it still counts, the rest never will.
        if (const void* marker = std::memchr(buffer_, end_of_text_marker, size)) {
            size = static_cast<std::size_t>(static_cast<const char*>(marker) - buffer_);
            source_finished_ = true;
        }
        begin_ = 0;
        end_ = drop_carriage_returns(buffer_, size);
        if (end_ > 0) {
            return true;
        }
    }
    at_end_ = true;
    return false;
}
