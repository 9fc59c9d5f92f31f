#pragma once

#include <cstdint>
#include <string_view>

#include "byte_sink.h"

// Text-mode output: every line feed leaves as CR LF, on a terminal, a file or a
// pipe alike. Each call is one write, so a prompt is visible as soon as the
// call returns and nothing is ever held back.
void write_text(ByteSink& sink, std::string_view text);

// A line feed as an operation of its own.
void write_line_end(ByteSink& sink);

// Decimal, with a minus sign only when negative, no padding and no grouping,
// whatever the locale.
void write_number(ByteSink& sink, std::int64_t value);
