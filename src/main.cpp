// SPDX-License-Identifier: MIT
#include "console/interpreter.h"
#include "console/keyboard.h"
#include "console/standard_streams.h"
#include "dialogue.h"

namespace {

// The dialogue's view of the real console.
class ConsoleIo final : public DialogueIo {
public:
    explicit ConsoleIo(console::Keyboard& keyboard) : keyboard_(keyboard) {}

    void write(const char* bytes, std::size_t size) override {
        console::write_standard_output(bytes, size);
    }
    long read(char* buffer, std::size_t capacity) override {
        return console::read_standard_input(keyboard_, buffer, capacity);
    }
    int read_key() override { return keyboard_.read_key(); }
    int run_command(const char* command) override {
        return console::run_command_interpreter(command);
    }

private:
    console::Keyboard& keyboard_;
};

}  // namespace

int main() {
    console::prepare_standard_streams();
    console::Keyboard keyboard;
    ConsoleIo io(keyboard);
    return run_dialogue(io);
}
