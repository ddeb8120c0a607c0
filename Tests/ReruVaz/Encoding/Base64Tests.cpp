#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Encoding/Base64.h"

namespace reruvaz {
namespace {

TEST(Base64, RfcVectorsBothWays)
{
    struct Row {
        std::string_view plain;
        std::string_view encoded;
    };
    // RFC 4648, section 10.
    constexpr Row rows[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.plain));
        EXPECT_EQ(base64::encoded(row.plain), row.encoded);
        EXPECT_EQ(base64::decoded(row.encoded), std::optional<std::string>(row.plain));
    }
    const std::string allBytes = [] {
        std::string bytes;
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>(i);
        return bytes;
    }();
    EXPECT_EQ(base64::decoded(base64::encoded(allBytes)), allBytes);
}

TEST(Base64, StrictDecodingRefusesWhatIsNotBase64)
{
    struct Row {
        const char* name;
        std::string_view text;
    };
    constexpr Row rows[] = {
        { "unpadded", "Zg" },
        { "blank-inside", "Zm9v Zm9v" },
        { "line-break", "Zm9v\nYmFy" },
        { "url-safe-alphabet", "a-_b" },
        { "three-pads", "Z===" },
        { "pad-in-the-middle", "Zg==Zm9v" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(base64::decoded(row.text), std::nullopt);
    }
}

} // namespace
} // namespace reruvaz
