// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "arithmetic/divisors.h"
#include "byte_source.h"

// Reads whole numbers from a text stream much as a formatted stream
// extraction does: leading white space skipped, one optional sign, decimal
// digits; unlike it, white space, line ends included, may also stand between
// the sign and the digits ("- 12", "-" and a line end, then "12"). The
// character that stops a number stays for the next read. Carriage returns are
// dropped and a 0x1A byte ends the input for good. A failure is sticky.
//
// The input is read in fixed chunks, so memory stays bounded however long a
// line is, and one chunk never asks for more than the source has ready: from a
// terminal that is at most the line just typed.
class NumberReader {
public:
    explicit NumberReader(ByteSource& source) : source_(source) {}

    // On success stores the number in `operand`. When the input had already
    // failed or ended, or holds nothing but white space before its end,
    // `operand` is left alone; any other failure (no digit after the optional
    // sign, a value outside the Number range) stores 0.
    void read(Number& operand);

    bool failed() const { return failed_; }
    bool at_end() const { return at_end_; }

    // The bytes read from the source but not yet taken by a number.
    const char* pending() const { return buffer_ + begin_; }
    std::size_t pending_size() const { return end_ - begin_; }

    static constexpr std::size_t chunk_size = 4096;

private:
    void skip_white_space();
    // Reads the digits that come next into `magnitude`, saturated; false when
    // no digit comes next.
    bool read_digits(std::uint64_t& magnitude);
    // Reads the next chunk; false, and the end of the input reached, when
    // there is none.
    bool refill();

    ByteSource& source_;
    char buffer_[chunk_size];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool source_finished_ = false;  // 0x1A, end of input or a read error seen
    bool failed_ = false;
    bool at_end_ = false;
};
