// SPDX-License-Identifier: MIT
#include "console/browser/page_terminal.h"

#include <csignal>
#include <emscripten.h>

namespace {

// The page's side: web/page.js hands these functions to the module.
EM_JS(void, show_on_page, (const char* bytes, std::size_t size), {
    Module.ggtkgvShow(HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, report_output_to_page, (const char* bytes, std::size_t size), {
    Module.ggtkgvOutput(HEAPU8.slice(bytes, bytes + size));
});
EM_ASYNC_JS(void, wait_on_page, (int milliseconds), {
    await Module.ggtkgvWaitForKeys(milliseconds);
});

class PageScreen final : public ByteSink {
public:
    void write(const char* bytes, std::size_t size) override { show_on_page(bytes, size); }
};

// The terminal is a device of the page, not state of the program: it exists
// from the moment the page has the module, takes keys typed before the
// program starts as well as while it runs (the page hands over none once it
// has ended), and the handler of the page's keys (below) reaches it as a
// console's handler reaches its console.
PageScreen screen;
console::LineDiscipline terminal(screen);

}  // namespace

namespace console {

LineDiscipline& page_terminal() { return terminal; }

void wait_for_keys(int milliseconds) { wait_on_page(milliseconds); }

void report_output(const char* bytes, std::size_t size) { report_output_to_page(bytes, size); }

}  // namespace console

// Each byte of a key as the page receives it, at once, even while the program
// waits: it is dealt with under the terminal's mode of that moment. Returns 0
// when taken, 1 when the terminal has no room (the page hands it over again
// after the program has read), or the status a shell reports for a program
// ended by a signal, for Ctrl+C and Ctrl+\ (the page then ends the program).
extern "C" EMSCRIPTEN_KEEPALIVE int ggtkgv_key(int byte) {
    using Received = console::LineDiscipline::Received;
    switch (terminal.receive(static_cast<unsigned char>(byte))) {
    case Received::taken:
        return 0;
    case Received::no_room:
        return 1;
    case Received::interrupt:
        return 128 + SIGINT;
    case Received::quit:
        return 128 + SIGQUIT;
    }
    return 0;
}
