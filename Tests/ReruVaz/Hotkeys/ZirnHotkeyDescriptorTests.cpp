#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ReruVaz/Hotkeys/ZirnHotkeyDescriptor.h"
#include "ReruVaz/Json/JsonWriter.h"

namespace {

using reruvaz::ZirnHotkeyDescriptor;

TEST(ZirnHotkeyDescriptor, JsonRoundTripKeepsBothFields)
{
    struct Case {
        const char* name;
        ZirnHotkeyDescriptor descriptor;
        const char* compact;
    };
    const Case cases[] = {
        { "command-shift K", { 40, ZirnHotkeyDescriptor::cmdShiftFlags }, R"({"carbonModifiers":768,"keyCode":40})" },
        { "command-option space", { 49, ZirnHotkeyDescriptor::cmdOptionFlags },
            R"({"carbonModifiers":2304,"keyCode":49})" },
        { "no modifiers, key code 0", { 0, 0 }, R"({"carbonModifiers":0,"keyCode":0})" },
        { "largest 32-bit values", { 4294967295U, 4294967295U },
            R"({"carbonModifiers":4294967295,"keyCode":4294967295})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = reruvaz::writeJson(c.descriptor.toJSON(), reruvaz::JsonStyle::compact);
        EXPECT_EQ(text, c.compact);
        EXPECT_EQ(ZirnHotkeyDescriptor::fromJSON(nlohmann::json::parse(text)), c.descriptor);
    }
}

TEST(ZirnHotkeyDescriptor, AcceptsValuesBuiltInCodeFromSignedIntegers)
{
    const nlohmann::json built { { "keyCode", 40 }, { "carbonModifiers", 768 } };
    EXPECT_EQ(ZirnHotkeyDescriptor::fromJSON(built), (ZirnHotkeyDescriptor { 40, 768 }));
}

TEST(ZirnHotkeyDescriptor, RefusesDocumentsThatDoNotNameOneShortcut)
{
    struct Case {
        const char* name;
        const char* json;
    };
    constexpr Case cases[] = {
        { "keyCode missing", R"({"carbonModifiers":768})" },
        { "carbonModifiers missing", R"({"keyCode":40})" },
        { "empty object", "{}" },
        { "negative key code", R"({"keyCode":-1,"carbonModifiers":768})" },
        { "key code beyond 32 bits", R"({"keyCode":4294967296,"carbonModifiers":768})" },
        { "modifiers beyond 32 bits", R"({"keyCode":40,"carbonModifiers":18446744073709551615})" },
        { "fractional key code", R"({"keyCode":40.5,"carbonModifiers":768})" },
        { "key code as text", R"({"keyCode":"40","carbonModifiers":768})" },
        { "null modifiers", R"({"keyCode":40,"carbonModifiers":null})" },
        { "an array", "[40,768]" },
        { "a number", "40" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnHotkeyDescriptor::fromJSON(nlohmann::json::parse(c.json)), std::nullopt);
    }
}

TEST(ZirnHotkeyDescriptor, UnknownKeysAreIgnored)
{
    const auto json = nlohmann::json::parse(R"({"keyCode":40,"carbonModifiers":768,"label":"Open"})");
    EXPECT_EQ(ZirnHotkeyDescriptor::fromJSON(json), (ZirnHotkeyDescriptor { 40, 768 }));
}

} // namespace
