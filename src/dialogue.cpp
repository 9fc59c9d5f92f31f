// SPDX-License-Identifier: MIT
#include "dialogue.h"

#include <string_view>

#include "arithmetic/divisors.h"
#include "number_reader.h"
#include "text_writer.h"

namespace {

// Each line ends in CR LF, as text-mode output does everywhere.
constexpr std::string_view title = "Programm zur Berechnung des ggT und kgV\r\n";
constexpr std::string_view separator = "- - - - - - - - - - - - - - - - - - - -  ";
constexpr std::string_view first_prompt = "Bitte geben sie die erste Zahl ein:  ";
constexpr std::string_view second_prompt = "\r\nBitte geben sie die zweite Zahl ein: ";
constexpr std::string_view divisor_label = "ggT: ";
constexpr std::string_view multiple_label = "kgV: ";
constexpr std::string_view question = "Noch eine Berechnung? (j = ja)";
constexpr char pause_command[] = "pause";

constexpr signed char yes = 'j';  // lower-case j (0x6A), the only answer that goes on

// The answer is kept as a signed byte: a key above 0x7F widens to a negative
// value and so can never pass for j, and -1 (no key) keeps only its low byte.
signed char low_byte(int key) {
    return static_cast<signed char>(static_cast<unsigned char>(key & 0xFF));
}

}  // namespace

int run_dialogue(DialogueIo& io) {
    NumberReader numbers(io);
    Number first = 0;
    Number second = 0;
    signed char answer = yes;

    write_text(io, title);
    write_text(io, separator);
    write_line_end(io);
    while (static_cast<int>(answer) == yes) {
        write_line_end(io);
        write_text(io, first_prompt);
        numbers.read(first);
        write_text(io, second_prompt);
        numbers.read(second);
        write_line_end(io);
        write_line_end(io);
        const Number divisor = ggT(first, second);
        write_text(io, divisor_label);
        write_number(io, divisor);
        write_line_end(io);
        const Multiple multiple = kgV(first, second);
        write_text(io, multiple_label);
        write_number(io, multiple);
        write_line_end(io);
        write_line_end(io);
        write_line_end(io);
        write_text(io, question);
        answer = low_byte(io.read_key());
        write_line_end(io);
    }
    return io.run_command(pause_command);
}
