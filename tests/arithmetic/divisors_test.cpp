#include "arithmetic/divisors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>

namespace {

constexpr Number min = std::numeric_limits<Number>::min();
constexpr Number max = std::numeric_limits<Number>::max();

struct Row {
    Number a;
    Number b;
    Number divisor;
    Multiple multiple;
};

// The divisor keeps the sign of the last non-zero remainder; the multiple is
// exact, with the sign of the product times the sign of the divisor.
const Row rows[] = {
    {12, 18, 6, 36},
    {-12, 18, 6, -36},
    {12, -18, -6, 36},
    {-12, -18, -6, -36},
    {18, 12, 6, 36},
    {-18, 12, -6, 36},
    {18, -12, 6, -36},
    {-18, -12, -6, -36},
    {0, 5, 5, 0},
    {5, 0, 5, 0},
    {0, -5, -5, 0},
    {-5, 0, -5, 0},
    {0, 0, 0, 0},
    {7, 7, 7, 7},
    {-7, -7, -7, -7},
    {1, -7, 1, -7},
    {-1, -1, -1, -1},
    {65536, 65537, 1, 4295032832},
    {100000, 100000, 100000, 100000},
    {46341, 46341, 46341, 46341},
    {max, 2, 1, 4294967294},
    {max, max, max, max},
    {min, 0, min, 0},
    {0, min, min, 0},
    {min, min, min, min},
    {min, 1, 1, min},
    {1, min, 1, min},
    {min, 3, 1, -6442450944},
    {min, 2, 2, min},
    {1134903170, 1836311903, 1, 2084036199823432510},
    // The pairs whose 32-bit remainder or quotient would trap.
    {min, -1, -1, min},
    {-1, min, -1, min},
    {min, -3, -1, -6442450944},
    {-3, min, -1, -6442450944},
    {max, min, -1, 4611686016279904256},
    {min, max, -1, 4611686016279904256},
};

void PrintTo(const Row& row, std::ostream* out) { *out << "(" << row.a << ", " << row.b << ")"; }

class DivisorTable : public testing::TestWithParam<Row> {};

TEST_P(DivisorTable, GivesTheDivisorAndTheExactMultiple) {
    const Row row = GetParam();
    EXPECT_EQ(ggT(row.a, row.b), row.divisor);
    EXPECT_EQ(kgV(row.a, row.b), row.multiple);
}

std::string pair_name(const testing::TestParamInfo<Row>& info) {
    const auto part = [](Number n) { return (n < 0 ? "minus" : "") + std::to_string(n < 0 ? -std::int64_t{n} : n); };
    return part(info.param.a) + "_" + part(info.param.b);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DivisorTable, testing::ValuesIn(rows), pair_name);

// A second, independent model: the remainder chain in 64 bits, where no
// remainder can trap, and the lcm of the magnitudes from the standard library.
std::int64_t reference_divisor(std::int64_t a, std::int64_t b) {
    while (b != 0) {
        const std::int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

int sign(std::int64_t value) { return (value > 0) - (value < 0); }

Number random_number(std::mt19937_64& random) {
    // Half the draws small, so that common divisors and zeros are frequent.
    const std::uint64_t bits = random();
    if (bits & 1u) {
        return static_cast<Number>(static_cast<std::int64_t>(bits >> 1) % 2001 - 1000);
    }
    return static_cast<Number>(static_cast<std::uint32_t>(bits >> 32));
}

TEST(DivisorRandom, AgreesWithAnIndependentModel) {
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 200000; ++i) {
        const Number a = random_number(random);
        const Number b = random_number(random);
        const std::int64_t divisor = reference_divisor(a, b);
        ASSERT_EQ(ggT(a, b), divisor) << a << ", " << b;

        const std::int64_t magnitude_a = a < 0 ? -std::int64_t{a} : a;
        const std::int64_t magnitude_b = b < 0 ? -std::int64_t{b} : b;
        const std::int64_t lcm = std::lcm(magnitude_a, magnitude_b);
        const Multiple multiple = kgV(a, b);
        ASSERT_EQ(multiple < 0 ? -multiple : multiple, lcm) << a << ", " << b;
        if (lcm != 0) {
            ASSERT_EQ(sign(multiple), sign(a) * sign(b) * sign(divisor)) << a << ", " << b;
        }
    }
}

}  // namespace
