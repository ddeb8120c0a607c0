#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ReruVaz/Json/JsonWriter.h"

namespace reruvaz {
namespace {

using nlohmann::json;

json nestedDocument()
{
    return json::parse(R"({
        "zeta": {"b": [1, {"y": null, "x": true}], "a": "https://example.com/a"},
        "alpha": [],
        "mid": {},
        "Beta": -2.5,
        "count": 18446744073709551615
    })");
}

TEST(JsonWriter, PrettyGolden)
{
    constexpr std::string_view expected = R"({
  "Beta" : -2.5,
  "alpha" : [],
  "count" : 18446744073709551615,
  "mid" : {},
  "zeta" : {
    "a" : "https:\/\/example.com\/a",
    "b" : [
      1,
      {
        "x" : true,
        "y" : null
      }
    ]
  }
})";
    EXPECT_EQ(writeJson(nestedDocument(), JsonStyle::pretty), expected);
}

TEST(JsonWriter, CompactGolden)
{
    EXPECT_EQ(writeJson(nestedDocument(), JsonStyle::compact),
        R"({"Beta":-2.5,"alpha":[],"count":18446744073709551615,"mid":{},)"
        R"("zeta":{"a":"https:\/\/example.com\/a","b":[1,{"x":true,"y":null}]}})");
}

TEST(JsonWriter, ScalarsAtTheTop)
{
    EXPECT_EQ(writeJson(json("a/b"), JsonStyle::pretty), R"("a\/b")");
    EXPECT_EQ(writeJson(json(nullptr), JsonStyle::compact), "null");
    EXPECT_EQ(writeJson(json::array(), JsonStyle::pretty), "[]");
}

TEST(JsonWriter, KeysSortByUtf8Bytes)
{
    // Byte order puts upper case before lower case and every non-ASCII key after "z".
    const json value
        = { { "\xC3\xA9t\xC3\xA9", 1 }, { "z", 2 }, { "Z", 3 }, { "a", 4 }, { "", 5 }, { "a\xF0\x9F\x98\x80", 6 } };
    EXPECT_EQ(writeJson(value, JsonStyle::compact),
        "{\"\":5,\"Z\":3,\"a\":4,\"a\xF0\x9F\x98\x80\":6,\"z\":2,\"\xC3\xA9t\xC3\xA9\":1}");
}

struct EscapeCase {
    const char* name;
    std::string in;
    std::string_view out;
};

const EscapeCase kEscapes[] = {
    { "quote-and-backslash", "say \"hi\" \\ bye", R"("say \"hi\" \\ bye")" },
    { "slash", "</script>", R"("<\/script>")" },
    { "named-controls", "\n\r\t\b\f", R"("\n\r\t\b\f")" },
    { "other-controls", std::string("\x01\x1F\0", 3), R"("\u0001\u001f\u0000")" },
    { "delete-is-not-a-control", "\x7F", "\"\x7F\"" },
    { "non-ascii-stays-utf8", "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\"" },
    { "line-separator-stays", "\xE2\x80\xA8", "\"\xE2\x80\xA8\"" },
};

TEST(JsonWriter, EscapesStrings)
{
    for (const auto& c : kEscapes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeJson(json(c.in), JsonStyle::compact), c.out);
        EXPECT_EQ(json::parse(writeJson(json(c.in), JsonStyle::compact)).get<std::string>(), c.in);
    }
}

struct InvalidUtf8Case {
    const char* name;
    std::string_view bytes;
};

constexpr InvalidUtf8Case kInvalidUtf8[] = {
    { "lone-continuation", "a\x80" },
    { "truncated-two-byte", "\xC3" },
    { "truncated-four-byte", "\xF0\x9F\x98" },
    { "overlong-slash", "\xC0\xAF" },
    { "overlong-three-byte", "\xE0\x80\xAF" },
    { "surrogate", "\xED\xA0\x80" },
    { "above-max-code-point", "\xF4\x90\x80\x80" },
    { "invalid-lead", "\xFF" },
};

TEST(JsonWriter, RejectsInvalidUtf8InValuesAndKeys)
{
    for (const auto& c : kInvalidUtf8) {
        SCOPED_TRACE(c.name);
        const std::string bytes(c.bytes);
        EXPECT_THROW((void)writeJson(json(bytes), JsonStyle::compact), std::invalid_argument);
        EXPECT_THROW((void)writeJson(json { { bytes, 1 } }, JsonStyle::pretty), std::invalid_argument);
    }
}

struct NumberCase {
    const char* name;
    json value;
    std::string_view out;
};

const NumberCase kNumbers[] = {
    { "integral-double", json(5.0), "5" },
    { "negative-integral-double", json(-12.0), "-12" },
    { "shortest-round-trip", json(0.1), "0.1" },
    { "third", json(1.0 / 3.0), "0.3333333333333333" },
    { "negative-zero", json(-0.0), "-0" },
    { "large-double", json(1e300), "1e+300" },
    { "small-double", json(5e-324), "5e-324" },
    { "int64-min", json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808" },
    { "uint64-max", json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615" },
    // A double would print 9007199254740993 as ...992; integers must stay exact.
    { "integer-beyond-double", json(std::int64_t { 9007199254740993 }), "9007199254740993" },
};

TEST(JsonWriter, WritesNumbers)
{
    for (const auto& c : kNumbers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeJson(c.value, JsonStyle::compact), c.out);
    }
}

TEST(JsonWriter, RejectsValuesJsonCannotHold)
{
    EXPECT_THROW(
        (void)writeJson(json(std::numeric_limits<double>::quiet_NaN()), JsonStyle::compact), std::invalid_argument);
    EXPECT_THROW((void)writeJson(json { { "a", std::numeric_limits<double>::infinity() } }, JsonStyle::compact),
        std::invalid_argument);
    EXPECT_THROW((void)writeJson(json::array({ -std::numeric_limits<double>::infinity() }), JsonStyle::pretty),
        std::invalid_argument);
    EXPECT_THROW(
        (void)writeJson(json { { "blob", json::binary({ 1, 2, 3 }) } }, JsonStyle::compact), std::invalid_argument);
}

TEST(JsonWriter, DeepNestingDoesNotExhaustTheStack)
{
    constexpr int depth = 200'000;
    json root = json::array();
    json* innermost = &root;
    for (int i = 0; i < depth; ++i) {
        innermost->push_back(json::array());
        innermost = &innermost->back();
    }
    const auto text = writeJson(root, JsonStyle::compact);
    EXPECT_EQ(text.size(), 2u * (depth + 1));
    EXPECT_EQ(text.substr(0, 3), "[[[");
}

// The streaming writer gives writeJson's text for the same document, whatever the depth at which
// whole values are dropped in.
TEST(JsonWriter, PrettyWriterMatchesTheWholeDocument)
{
    const json inner = json::parse(R"({"z": [1, {"y": []}, "a/b"], "e": {}, "n": null, "f": 2.5})");
    const json document = { { "a", inner }, { "b", true }, { "c", json::array({ inner, false, json::array() }) },
        { "d", "text" }, { "e", -7 } };
    std::string text;
    JsonPrettyWriter writer(text);
    writer.beginObject();
    writer.key("a");
    writer.value(inner);
    writer.key("b");
    writer.boolean(true);
    writer.key("c");
    writer.beginArray();
    writer.value(inner);
    writer.boolean(false);
    writer.beginArray();
    writer.endArray();
    writer.endArray();
    writer.key("d");
    writer.string("text");
    writer.key("e");
    writer.integer(-7);
    writer.endObject();
    EXPECT_EQ(text, writeJson(document, JsonStyle::pretty));
}

} // namespace
} // namespace reruvaz
