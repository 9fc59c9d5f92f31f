// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// A Number is a 32-bit signed whole number; the least common multiple of two of
// them can need up to 63 bits, so it comes back wider.
using Number = std::int32_t;
using Multiple = std::int64_t;

// Greatest common divisor by Euclid's algorithm on the truncating remainder.
// The sign is never normalised: the result carries the sign of the last
// non-zero value of the remainder chain a, b, a rem b, ... (ggT(12, -18) = -6).
// ggT(a, 0) = a, so ggT(0, 0) = 0.
Number ggT(Number a, Number b);

// Least common multiple: the exact product a * b divided by ggT(a, b).
// Its magnitude is the lcm of the magnitudes; kgV(0, 0) = 0.
Multiple kgV(Number a, Number b);
