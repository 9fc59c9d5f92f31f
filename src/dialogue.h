// SPDX-License-Identifier: MIT
#pragma once

#include "byte_sink.h"
#include "byte_source.h"

// Everything the dialogue touches outside itself: standard output (the sink),
// standard input (the source), the console keyboard and the command
// interpreter. The program wires these to the real console; the tests to
// fixtures.
class DialogueIo : public ByteSink, public ByteSource {
public:
    // One key press, without echo and without Enter; -1 when none can be read.
    virtual int read_key() = 0;
    // Runs `command` through the system's command interpreter and waits for it;
    // its exit code, or -1 when no interpreter can be run.
    virtual int run_command(const char* command) = 0;

protected:
    ~DialogueIo() = default;
};

// Greets, runs calculations for as long as the answer is j, then runs "pause"
// through the command interpreter and returns that call's result.
int run_dialogue(DialogueIo& io);
