// SPDX-License-Identifier: MIT
#include "console/console.h"

#include "console/browser/page_terminal.h"

namespace console {

// Nothing to prepare: the page's terminal is both standard streams and the
// keyboard, and no signal reaches a page.
Console::Console() : state_{page_terminal()} {}

Console::~Console() = default;

}  // namespace console
