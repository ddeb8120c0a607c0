#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Processes/ZirnProcessResult.h"

namespace reruvaz {
namespace {

TEST(ZirnProcessResult, DecodesOutputLeniently)
{
    struct Case {
        const char* name;
        std::string_view bytes;
        std::string_view text;
    };
    constexpr Case cases[] = {
        { "valid", "h\xC3\xA9llo \xF0\x9F\x98\x80", "h\xC3\xA9llo \xF0\x9F\x98\x80" },
        { "invalid-byte",
            "a\xFF"
            "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "cut-off-at-the-end", "a\xE2\x82", "a\xEF\xBF\xBD" },
        { "lone-continuation", "\x80", "\xEF\xBF\xBD" },
        { "surrogate-one-per-byte", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZirnProcessResult result;
        result.stdoutBytes.assign(c.bytes.begin(), c.bytes.end());
        result.stderrBytes = result.stdoutBytes;
        EXPECT_EQ(result.stdoutString(), c.text);
        EXPECT_EQ(result.stderrString(), c.text);

        Utf8ChunkDecoder decoder;
        std::string byteAtATime;
        for (const auto byte : result.stdoutBytes)
            byteAtATime += decoder.decode(std::span(&byte, 1));
        byteAtATime += decoder.finish();
        EXPECT_EQ(byteAtATime, c.text);
    }
}

} // namespace
} // namespace reruvaz
