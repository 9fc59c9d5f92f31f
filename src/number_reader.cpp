#include "number_reader.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char carriage_return = '\r';
constexpr char end_of_text_marker = 0x1A;  // Ctrl+Z: the end of text input

bool is_white_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Beyond this the value is out of range whatever its sign; the digits keep
// coming but the value stops growing, so no length of input can overflow it.
// Kept in 64 bits so that one more digit on a saturated value cannot wrap.
constexpr std::uint64_t saturated = 2147483649u;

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
    bool negative = false;
    const int sign = peek();
    if (sign == '+' || sign == '-') {
        negative = sign == '-';
        ++begin_;
        skip_white_space();
    }
    std::uint64_t magnitude = 0;
    bool any_digit = false;
    for (int c = peek(); is_digit(c); c = peek()) {
        any_digit = true;
        magnitude = magnitude * 10u + static_cast<std::uint64_t>(c - '0');
        if (magnitude > saturated) {
            magnitude = saturated;
        }
        ++begin_;
    }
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

void NumberReader::skip_white_space() {
    while (is_white_space(peek())) {
        ++begin_;
    }
}

int NumberReader::peek() {
    if (begin_ == end_ && !refill()) {
        at_end_ = true;
        return -1;
    }
    return static_cast<unsigned char>(buffer_[begin_]);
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
        // Text mode: every carriage return goes, so CR LF arrives as LF.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (buffer_[i] != carriage_return) {
                buffer_[kept++] = buffer_[i];
            }
        }
        begin_ = 0;
        end_ = kept;
        if (kept > 0) {
            return true;
        }
    }
    return false;
}
