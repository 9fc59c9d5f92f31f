// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "console/interpreter.h"
#include "dialogue.h"

namespace {

// The dialogue's view of the real console.
class ConsoleIo final : public DialogueIo {
public:
    explicit ConsoleIo(console::Console& console) : console_(console) {}

    void write(const char* bytes, std::size_t size) override {
        console_.write_standard_output(bytes, size);
    }
    long read(char* buffer, std::size_t capacity) override {
        return console_.read_standard_input(buffer, capacity);
    }
    int read_key() override { return console_.read_key(); }
    int run_command(const char* command) override {
        return console::run_command_interpreter(command);
    }

private:
    console::Console& console_;
};

}  // namespace

int main() {
    console::Console console;
    ConsoleIo io(console);
    return run_dialogue(io);
}
