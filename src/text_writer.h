// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "byte_sink.h"

// Text-mode output: every line ends in CR LF, on a terminal, a file or a pipe
// alike. The dialogue's texts are written with their CR LF as they leave.

// The whole text in one write, so a prompt is visible as soon as the call
// returns and nothing is ever held back.
inline void write_text(ByteSink& sink, std::string_view text) { sink.write(text.data(), text.size()); }

// A line end as an operation of its own.
inline void write_line_end(ByteSink& sink) { write_text(sink, "\r\n"); }

// Decimal, with a minus sign only when negative, no padding and no grouping,
// whatever the locale.
void write_number(ByteSink& sink, std::int64_t value);
