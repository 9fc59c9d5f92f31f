// SPDX-License-Identifier: MIT
#include "arithmetic/divisors.h"

namespace {

// Truncating remainder without the one division the processor refuses:
// INT32_MIN % -1 overflows the quotient, yet its remainder is exactly 0.
Number remainder_of(Number dividend, Number divisor) {
    return divisor == -1 ? 0 : dividend % divisor;
}

}  // namespace

Number ggT(Number a, Number b) {
    if (b == 0) {
        return a;
    }
    return ggT(b, remainder_of(a, b));
}

Multiple kgV(Number a, Number b) {
    const Number divisor = ggT(a, b);
    if (divisor == 0) {
        return 0;  // only for (0, 0)
    }
    // The exact product fits 63 bits (|a * b| <= 2^62), and so does the quotient.
    const Multiple product = static_cast<Multiple>(a) * static_cast<Multiple>(b);
    return product / divisor;
}
