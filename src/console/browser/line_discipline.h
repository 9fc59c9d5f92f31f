// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "byte_sink.h"

namespace console {

// The terminal between a keyboard, a screen and the program, for a place that
// has no terminal of its own (a page in a web browser): what Linux's line
// discipline does for the same keys on a new pseudo-terminal after
// `stty sane -ixon lnext undef`. Its settings, fixed:
//   intr ^C  quit ^\  erase ^?  kill ^U  eof ^D  susp ^Z  rprnt ^R  werase ^W
//   (lnext, eol and eol2 unset)
//   icrnl -ixon -ixany -iutf8  opost onlcr
//   isig icanon iexten echo echoe echok echoke echoctl -echonl -noflsh
// and, for the key read, the mode Keyboard::read_key gives a Linux terminal:
// no line editing, no echo, no signals, no flow control, Enter as 13.
// A page's user never means to stop the output (Ctrl+S) or to take the next
// key as it is (Ctrl+V, the browser's paste): those keys are ordinary ones.
//
// A key is dealt with when it arrives, under the mode in force at that moment,
// whatever the program is doing: the caller hands each one over at once. What
// the terminal shows goes to `screen`. Fixed buffers, no heap.
class LineDiscipline {
public:
    enum class Mode {
        line,  // for a number read: lines edited and echoed, the interrupt keys
        key,   // for the key read: each byte as it comes, nothing shown
    };

    // What a key did.
    enum class Received {
        taken,
        no_room,    // the input is full: hand the key over again after a read
        interrupt,  // Ctrl+C: the program ends as by SIGINT
        quit,       // Ctrl+\: the program ends as by SIGQUIT
    };

    // Unread input the terminal holds at most (a line's longest is one less,
    // its end included).
    static constexpr std::size_t capacity = 4096;

    explicit LineDiscipline(ByteSink& screen) : screen_(screen) {}
    LineDiscipline(const LineDiscipline&) = delete;
    LineDiscipline& operator=(const LineDiscipline&) = delete;

    // One byte from the keyboard.
    Received receive(unsigned char byte);

    // Switching keeps what was typed: a line begun is the key read's to take,
    // and what the key read left becomes readable at once, as one piece, in
    // line mode.
    void set_mode(Mode mode);
    Mode mode() const { return mode_; }

    // Whether a read would have something now: in line mode a whole line, what
    // a switch made readable, or the end of the input (Ctrl+D on an empty
    // line); in key mode a byte.
    bool readable() const;
    // What one read of the terminal returns, when readable(): in line mode one
    // line, its end included, or 0 at the end of the input; in key mode the
    // bytes there are. At most `size`; the rest stays.
    std::size_t read(char* buffer, std::size_t size);
    // Bytes a read took that are to be read again first, in the same order.
    void unread(const char* bytes, std::size_t size);

    // The program's output, each line feed shown as CR LF.
    void write(const char* bytes, std::size_t size);

private:
    using Index = std::size_t;  // counts bytes ever received; a slot is Index % capacity

    Received receive_in_line_mode(unsigned char byte);
    bool make_room();
    unsigned char at(Index index) const { return input_[index % capacity]; }
    void put(unsigned char byte);
    void end_line(unsigned char byte);
    void take(unsigned char byte);
    Received signal_key(unsigned char byte);
    void erase(unsigned char byte);
    void erase_tab();
    void reprint();

    void output(unsigned char byte);
    void echo(unsigned char byte);
    void rub_out();
    void show(unsigned char byte);
    void flush();

    ByteSink& screen_;
    Mode mode_ = Mode::line;

    // The input: [read_tail_, read_head_) unread, of which [read_tail_,
    // canon_head_) readable in line mode; a line's last byte is marked.
    unsigned char input_[capacity] = {};
    bool line_end_[capacity] = {};
    Index read_tail_ = 0;
    Index canon_head_ = 0;
    Index read_head_ = 0;

    // The screen's columns as output has moved them: where a line's input
    // began tells how far back a tab is erased.
    unsigned column_ = 0;
    unsigned canon_column_ = 0;

    // Bytes for the screen, handed over together.
    unsigned char shown_[256] = {};
    std::size_t shown_size_ = 0;
};

}  // namespace console
