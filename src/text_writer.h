// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_sink.h"

// A text in the form it leaves the program: text-mode output, where every line
// feed goes out as CR LF, on a terminal, a file or a pipe alike. The texts are
// constants, so they are translated when the program is compiled and writing
// one costs nothing but the write.
template <std::size_t Capacity>
class OutputText {
public:
    constexpr explicit OutputText(std::string_view text) {
        for (const char c : text) {
            if (c == '\n') {
                bytes_[size_++] = '\r';
            }
            bytes_[size_++] = c;
        }
    }

    constexpr const char* data() const { return bytes_; }
    constexpr std::size_t size() const { return size_; }
    constexpr std::string_view view() const { return {bytes_, size_}; }

private:
    char bytes_[Capacity]{};
    std::size_t size_ = 0;
};

// The output form of a string literal, with room for every byte to be a line
// feed: constexpr auto prompt = text_mode("...\n");
template <std::size_t N>
constexpr OutputText<2 * N> text_mode(const char (&text)[N]) {
    return OutputText<2 * N>(std::string_view(text, N - 1));
}

// The whole text in one write, so a prompt is visible as soon as the call
// returns and nothing is ever held back.
template <std::size_t Capacity>
void write_text(ByteSink& sink, const OutputText<Capacity>& text) {
    sink.write(text.data(), text.size());
}

// A line feed as an operation of its own.
inline void write_line_end(ByteSink& sink) { sink.write("\r\n", 2); }

// Decimal, with a minus sign only when negative, no padding and no grouping,
// whatever the locale.
void write_number(ByteSink& sink, std::int64_t value);
