#include "ZeveZaziCore/Models/MailAttachment.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

const reruvaz::Uuid kId = reruvaz::Uuid::parse("0f8e2d4c-6b5a-4978-8695-a4b3c2d1e0f9").value();
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

json withKey(const char* key, const char* value)
{
    auto object = json::parse(R"({"id":"0F8E2D4C-6B5A-4978-8695-A4B3C2D1E0F9","filename":"a.pdf",
        "mimeType":"application/pdf","byteSize":1,"sha256":"00"})");
    if (value)
        object[key] = json::parse(value);
    else
        object.erase(key);
    return object;
}

} // namespace

TEST(MailAttachment, ConstructionClampsANegativeSizeButReadingDoesNot)
{
    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    constexpr Case cases[] = { { -5, 0 }, { 0, 0 }, { 7, 7 }, { std::numeric_limits<std::int64_t>::min(), 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(MailAttachment(kId, "a", "b", c.given, "c").byteSize, c.stored);
    }
    EXPECT_EQ(MailAttachment::fromJSON(withKey("byteSize", "-5")).byteSize, -5);
}

TEST(MailAttachment, WritesTheGoldenForm)
{
    const MailAttachment saved(kId, "invoice.pdf", "application/pdf", 2048, std::string(kDigest),
        "/home/ada/.local/share/ZeveZazi/attachments/9f86d08188_invoice.pdf");
    const auto golden = R"({
  "byteSize" : 2048,
  "filename" : "invoice.pdf",
  "id" : "0F8E2D4C-6B5A-4978-8695-A4B3C2D1E0F9",
  "localPath" : "\/home\/ada\/.local\/share\/ZeveZazi\/attachments\/9f86d08188_invoice.pdf",
  "mimeType" : "application\/pdf",
  "sha256" : "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
})";
    EXPECT_EQ(reruvaz::writeJson(saved.toJSON(), reruvaz::JsonStyle::pretty), golden);
    EXPECT_EQ(MailAttachment::fromJSON(json::parse(golden)), saved);

    auto unsaved = saved;
    unsaved.localPath.reset();
    EXPECT_FALSE(unsaved.toJSON().contains("localPath"));
    EXPECT_EQ(MailAttachment::fromJSON(unsaved.toJSON()), unsaved);
}

TEST(MailAttachment, ANullPathReadsAsAbsent)
{
    EXPECT_EQ(MailAttachment::fromJSON(withKey("localPath", "null")).localPath, std::nullopt);
}

TEST(MailAttachment, RejectsMissingAndMistypedKeys)
{
    struct Case {
        const char* key;
        const char* value; // null: the key is removed
    };
    const Case cases[] = {
        { "id", nullptr },
        { "id", "null" },
        { "id", R"("0F8E2D4C-6B5A-4978-8695")" },
        { "filename", nullptr },
        { "mimeType", "42" },
        { "byteSize", nullptr },
        { "byteSize", R"("2048")" },
        { "byteSize", "1.5" },
        { "byteSize", "9223372036854775808" },
        { "sha256", "null" },
        { "localPath", "false" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(missing)"));
        EXPECT_THROW(MailAttachment::fromJSON(withKey(c.key, c.value)), MailDecodingError);
    }
}
