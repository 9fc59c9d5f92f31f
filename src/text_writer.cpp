#include "text_writer.h"

#include <cstddef>

namespace {

constexpr std::size_t text_chunk = 256;

}  // namespace

void write_text(ByteSink& sink, std::string_view text) {
    // Most texts hold no line feed: they go out as they stand, uncopied.
    if (text.find('\n') == std::string_view::npos) {
        sink.write(text.data(), text.size());
        return;
    }
    // Two bytes for each line feed; a text longer than one chunk goes out in
    // several writes, which none of the dialogue's texts needs.
    char translated[text_chunk * 2];
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, text_chunk);
        std::size_t size = 0;
        for (const char c : piece) {
            if (c == '\n') {
                translated[size++] = '\r';
            }
            translated[size++] = c;
        }
        sink.write(translated, size);
        text.remove_prefix(piece.size());
    }
}

void write_line_end(ByteSink& sink) { sink.write("\r\n", 2); }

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
