#include "text_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "recording_sink.h"

namespace {

// Translated when the program is compiled.
static_assert(text_mode("a\nb").view() == "a\r\nb");
static_assert(text_mode("").view().empty());

TEST(TextWriter, EveryLineFeedBecomesCrLfInOneWrite) {
    RecordingSink sink;
    write_text(sink, text_mode("\nab\n\ncd\n"));
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], "\r\nab\r\n\r\ncd\r\n");
}

TEST(TextWriter, OtherBytesPassUnchanged) {
    RecordingSink sink;
    const std::string all_but_line_feed = [] {
        std::string s;
        for (int c = 0; c < 256; ++c) {
            if (c != '\n') s += static_cast<char>(c);
        }
        return s;
    }();
    write_text(sink, OutputText<256>(all_but_line_feed));
    EXPECT_EQ(sink.bytes(), all_but_line_feed);
}

TEST(TextWriter, TextOfLineFeedsOnlyIsTranslatedWhole) {
    RecordingSink sink;
    write_text(sink, OutputText<2000>(std::string(1000, '\n')));
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "\r\n";
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], expected);
}

TEST(TextWriter, LineEndIsOneWrite) {
    RecordingSink sink;
    write_line_end(sink);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], "\r\n");
}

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
