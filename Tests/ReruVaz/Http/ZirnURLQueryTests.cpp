#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Http/ZirnURLQuery.h"

namespace reruvaz {
namespace {

TEST(ZirnURLQuery, EncodingAndDecodingMeet)
{
    struct Row {
        const char* name;
        std::string_view text;
    };
    const Row rows[] = {
        { "unreserved-untouched", "AZaz09-._~" },
        { "blank-and-separators", "a b&c=d#e?f/g" },
        { "turkish-utf8", "Çağrı şöyle" },
        { "percent-itself", "100%" },
        { "crlf", "a\r\nb" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto encoded = urlquery::percentEncoded(row.text);
        EXPECT_EQ(encoded.find_first_of(" &=#?/\r\n"), std::string::npos);
        EXPECT_EQ(urlquery::percentDecoded(encoded), std::optional<std::string>(row.text));
    }
}

TEST(ZirnURLQuery, DecodingRefusesBrokenEscapes)
{
    struct Row {
        const char* name;
        std::string_view text;
        std::optional<std::string> decoded;
    };
    const Row rows[] = {
        { "plus-stays-plus", "a+b", "a+b" },
        { "lower-case-hex", "%c3%a7", "\xC3\xA7" },
        { "raw-bytes-kept", "%FF", "\xFF" },
        { "percent-at-end", "abc%", std::nullopt },
        { "one-digit", "%4", std::nullopt },
        { "not-hex", "%G1", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(urlquery::percentDecoded(row.text), row.decoded);
    }
}

} // namespace
} // namespace reruvaz
