#include "text_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "recording_sink.h"

namespace {

TEST(TextWriter, NumbersInPlainDecimal) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {6, "6"},
        {-12, "-12"},
        {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"},
        {4611686016279904256, "4611686016279904256"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
    };
    for (const auto& [value, text] : cases) {
        RecordingSink sink;
        write_number(sink, value);
        ASSERT_EQ(sink.writes.size(), 1u);
        EXPECT_EQ(sink.writes[0], text);
    }
}

}  // namespace
