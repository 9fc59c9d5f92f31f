// SPDX-License-Identifier: MIT
#include "console/browser/line_discipline.h"

#include <algorithm>
#include <iterator>

namespace console {
namespace {

constexpr unsigned char control(char letter) { return static_cast<unsigned char>(letter & 0x1F); }

constexpr unsigned char interrupt_key = control('C');
constexpr unsigned char quit_key = 0x1C;  // Ctrl+backslash
constexpr unsigned char suspend_key = control('Z');
constexpr unsigned char end_of_file_key = control('D');
constexpr unsigned char reprint_key = control('R');
constexpr unsigned char word_erase_key = control('W');
constexpr unsigned char kill_key = control('U');
constexpr unsigned char erase_key = 0x7F;  // what Backspace sends
constexpr unsigned char end_of_file_mark = 0;  // stands in the input where Ctrl+D ended a line

// The kernel's own character classes (Latin-1): 0x80..0x9F are neither
// control characters nor letters there.
bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool is_word(unsigned char byte) {
    const bool ascii = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= 'a' && byte <= 'z') || byte == '_';
    const bool latin_letter = byte >= 0xC0 && byte != 0xD7 && byte != 0xF7;
    return ascii || latin_letter;
}

}  // namespace

LineDiscipline::Received LineDiscipline::receive(unsigned char byte) {
    if (!make_room()) {
        return Received::no_room;
    }
    Received result = Received::taken;
    if (mode_ == Mode::key) {
        put(byte);
    } else {
        result = receive_in_line_mode(byte);
    }
    flush();
    return result;
}

// A full input takes no more, except while a line is being typed and none is
// waiting to be read: then each further byte replaces the line's last, so that
// Enter, the erase keys and the interrupt keys still work.
bool LineDiscipline::make_room() {
    const std::size_t unread = read_head_ - read_tail_;
    if (unread < capacity - 1) {
        return true;
    }
    if (mode_ == Mode::key || canon_head_ != read_tail_) {
        return false;
    }
    if (unread == capacity) {
        --read_head_;
    }
    return true;
}

LineDiscipline::Received LineDiscipline::receive_in_line_mode(unsigned char byte) {
    switch (byte) {
    case interrupt_key:
    case quit_key:
    case suspend_key:
        return signal_key(byte);
    case '\r':
        byte = '\n';  // Enter ends a line as a line feed
        break;
    default:
        break;
    }
    switch (byte) {
    case erase_key:
    case kill_key:
    case word_erase_key:
        erase(byte);
        break;
    case reprint_key:
        reprint();
        break;
    case '\n':
        output('\n');
        end_line('\n');
        break;
    case end_of_file_key:
        end_line(end_of_file_mark);  // not shown
        break;
    default:
        take(byte);
        break;
    }
    return Received::taken;
}

void LineDiscipline::put(unsigned char byte) {
    input_[read_head_ % capacity] = byte;
    line_end_[read_head_ % capacity] = false;
    ++read_head_;
}

void LineDiscipline::end_line(unsigned char byte) {
    line_end_[read_head_ % capacity] = true;
    input_[read_head_ % capacity] = byte;
    ++read_head_;
    canon_head_ = read_head_;
}

// An ordinary byte of a line, shown as it is, or a control character as ^X.
void LineDiscipline::take(unsigned char byte) {
    if (canon_head_ == read_head_) {
        canon_column_ = column_;  // where the line's input begins
    }
    echo(byte);
    put(byte);
}

// Ctrl+C, Ctrl+\ and Ctrl+Z drop everything typed and not yet read and show
// the key. Ctrl+Z then does
// nothing more: with no shell to take a stopped program back, the program
// goes on, as Linux does for a program whose process group has no shell.
LineDiscipline::Received LineDiscipline::signal_key(unsigned char byte) {
    read_tail_ = canon_head_ = read_head_;
    std::fill(std::begin(line_end_), std::end(line_end_), false);
    echo(byte);
    if (byte == interrupt_key) {
        return Received::interrupt;
    }
    return byte == quit_key ? Received::quit : Received::taken;
}

// Backspace takes back one byte, Ctrl+W a word and the non-word bytes after
// it, Ctrl+U the whole line; each byte rubbed out on the screen (a control
// character shown as ^X takes two columns, a tab up to eight).
void LineDiscipline::erase(unsigned char key) {
    bool seen_word = false;
    while (read_head_ != canon_head_) {
        const unsigned char last = at(read_head_ - 1);
        if (key == word_erase_key) {
            if (is_word(last)) {
                seen_word = true;
            } else if (seen_word) {
                break;
            }
        }
        --read_head_;
        if (last == '\t') {
            erase_tab();
        } else {
            if (is_control(last)) {
                rub_out();
            }
            rub_out();
        }
        if (key == erase_key) {
            break;
        }
    }
}

// Back to where the tab began: the columns since the previous tab, or since
// the line's start and the column it started in.
void LineDiscipline::erase_tab() {
    unsigned columns = 0;
    bool after_tab = false;
    for (Index index = read_head_; index != canon_head_;) {
        const unsigned char byte = at(--index);
        if (byte == '\t') {
            after_tab = true;
            break;
        }
        columns += is_control(byte) ? 2 : 1;
    }
    if (!after_tab) {
        columns += canon_column_;
    }
    for (unsigned back = 8 - (columns & 7); back > 0; --back) {
        output('\b');
    }
}

void LineDiscipline::reprint() {
    echo(reprint_key);
    output('\n');
    for (Index index = canon_head_; index != read_head_; ++index) {
        echo(at(index));
    }
}

void LineDiscipline::rub_out() {
    output('\b');
    output(' ');
    output('\b');
}

void LineDiscipline::set_mode(Mode mode) {
    if (mode == mode_) {
        return;
    }
    std::fill(std::begin(line_end_), std::end(line_end_), false);
    if (mode == Mode::key) {
        canon_head_ = read_tail_;  // a line begun is readable byte by byte
    } else {
        // What the key read left is readable at once, as if ended by Ctrl+D.
        if (read_head_ != read_tail_) {
            line_end_[(read_head_ - 1) % capacity] = true;
        }
        canon_head_ = read_head_;
    }
    mode_ = mode;
    flush();
}

bool LineDiscipline::readable() const {
    return mode_ == Mode::key ? read_head_ != read_tail_ : canon_head_ != read_tail_;
}

std::size_t LineDiscipline::read(char* buffer, std::size_t size) {
    const Index end = mode_ == Mode::key ? read_head_ : canon_head_;
    std::size_t copied = 0;
    while (copied < size && read_tail_ != end) {
        const Index index = read_tail_++;
        const unsigned char byte = at(index);
        if (mode_ == Mode::line && line_end_[index % capacity]) {
            line_end_[index % capacity] = false;
            if (byte != end_of_file_mark) {
                buffer[copied++] = static_cast<char>(byte);
            }
            return copied;
        }
        buffer[copied++] = static_cast<char>(byte);
    }
    // A read that fills its buffer just before Ctrl+D's mark takes the mark
    // too: the line it ended has been read.
    if (mode_ == Mode::line && read_tail_ != end && line_end_[read_tail_ % capacity] &&
        at(read_tail_) == end_of_file_mark) {
        line_end_[read_tail_ % capacity] = false;
        ++read_tail_;
    }
    return copied;
}

void LineDiscipline::unread(const char* bytes, std::size_t size) {
    size = std::min(size, capacity - (read_head_ - read_tail_));
    read_tail_ -= size;
    for (std::size_t i = 0; i < size; ++i) {
        input_[(read_tail_ + i) % capacity] = static_cast<unsigned char>(bytes[i]);
        line_end_[(read_tail_ + i) % capacity] = false;
    }
}

void LineDiscipline::write(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        output(static_cast<unsigned char>(bytes[i]));
    }
    flush();
}

// A byte on its way to the screen, as output processing turns it: a line feed
// becomes CR LF; the columns follow.
void LineDiscipline::output(unsigned char byte) {
    switch (byte) {
    case '\n':
        column_ = canon_column_ = 0;
        show('\r');
        break;
    case '\r':
        column_ = canon_column_ = 0;
        break;
    case '\t':
        column_ += 8 - (column_ & 7);
        break;
    case '\b':
        column_ = column_ > 0 ? column_ - 1 : 0;
        break;
    default:
        column_ += is_control(byte) ? 0 : 1;
        break;
    }
    show(byte);
}

// Echo: a control character other than a tab shown as ^ and its letter.
void LineDiscipline::echo(unsigned char byte) {
    if (is_control(byte) && byte != '\t') {
        show('^');
        show(byte ^ 0x40);
        column_ += 2;
    } else {
        output(byte);
    }
}

void LineDiscipline::show(unsigned char byte) {
    if (shown_size_ == sizeof shown_) {
        flush();
    }
    shown_[shown_size_++] = byte;
}

void LineDiscipline::flush() {
    if (shown_size_ > 0) {
        screen_.write(reinterpret_cast<const char*>(shown_), shown_size_);
        shown_size_ = 0;
    }
}

}  // namespace console
