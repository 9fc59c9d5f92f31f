// SPDX-License-Identifier: MIT
#include "text_writer.h"

void write_number(ByteSink& sink, std::int64_t value) {
    char digits[24];
    char* first = digits + sizeof digits;
    // Work on the magnitude in unsigned arithmetic so that the most negative
    // value needs no special case.
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(value)
                                       : static_cast<std::uint64_t>(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (negative) {
        *--first = '-';
    }
    sink.write(first, static_cast<std::size_t>(digits + sizeof digits - first));
}
