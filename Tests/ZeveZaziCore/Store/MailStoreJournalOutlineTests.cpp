// The outline of a journal entry: its removals, and the index, id and place of each record it puts,
// read without decoding the records; a text the outline cannot tell for sure gives none (the
// journal is then applied whole after the messages file, as a damaged one is).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Json/JsonReader.h"
#include "Support/RealisticMessages.h"
#include "ZeveZaziCore/Store/MailStoreChange.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Store/MailStoreJournalOutline.h"

// A namespace of its own: the test files of a program are compiled together in batches.
namespace zevezazi::journaloutline {
namespace {

// The text of a framed entry: what follows its header line.
std::string_view entryText(std::string_view frame) { return frame.substr(frame.find('\n') + 1); }

// Every entry the writer makes for a change (several for a large one, the last with the new order)
// outlines as the change: each record's text is the record.
TEST(MailStoreJournalOutline, TellsTheWritersEntries)
{
    MailStoreChange change;
    for (std::size_t index = 0; index < 5; ++index)
        change.puts.push_back({ 3 * index, std::make_shared<const MailMessage>(test::makeRealisticMessage(index)) });
    change.removed = { reruvaz::Uuid::random(), reruvaz::Uuid::random() };
    change.order = { change.puts[1].message->id, change.puts[0].message->id };
    std::vector<std::string> entries;
    ASSERT_FALSE(MailStoreJournal::encodeEntries(change, 2, [&](std::string_view entry) {
        entries.emplace_back(entry);
        return std::error_code {};
    }));
    ASSERT_EQ(entries.size(), 3u);
    std::size_t put = 0;
    for (std::size_t entry = 0; entry < entries.size(); ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const std::string_view text = entryText(entries[entry]);
        const auto outline = MailStoreJournalOutline::read(text);
        ASSERT_TRUE(outline.has_value());
        EXPECT_EQ(outline->removed, entry == 0 ? change.removed : std::vector<reruvaz::Uuid> {});
        EXPECT_EQ(outline->order, entry == 2 ? change.order : std::vector<reruvaz::Uuid> {});
        for (const auto& outlined : outline->puts) {
            ASSERT_LT(put, change.puts.size());
            const auto& expected = change.puts[put++];
            EXPECT_EQ(outlined.index, expected.index);
            EXPECT_EQ(outlined.id, expected.message->id);
            const auto record = reruvaz::readJson(text.substr(outlined.offset, outlined.length));
            ASSERT_TRUE(record);
            EXPECT_TRUE(*record == expected.message->toJSON());
        }
    }
    EXPECT_EQ(put, change.puts.size());
}

constexpr std::string_view firstId = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
constexpr std::string_view secondId = "1A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";

std::string withIds(std::string text)
{
    for (const auto& [mark, id] : { std::pair { "ID1", firstId }, std::pair { "ID2", secondId } }) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, 3, id);
    }
    return text;
}

struct OutlineCase {
    const char* name;
    std::string_view text; // ID1 and ID2 stand for two ids
    bool outlined;
    std::string_view record = {}; // of the one put, when outlined
};

const OutlineCase outlineCases[] = {
    { "nothing put or removed", R"({"put":[],"remove":[]})", true },
    { "members in another order, unknown ones passed over, brackets, quotes and backslashes inside texts",
        R"({ "remove" : [ "ID2" ], "zz" : {"a":[1,{"b":"}]"}],"c":null}, "put" : [ { "message" : )"
        R"({"subject":"a \"}\" {","w":"\\","to":[{"x":"]\\\""}],"id":"ID1"} , "index" : 7 } ] })",
        true, R"({"subject":"a \"}\" {","w":"\\","to":[{"x":"]\\\""}],"id":"ID1"})" },
    { "no removals", R"({"put":[]})", false },
    { "put not an array", R"({"put":{},"remove":[]})", false },
    { "an index with a fraction", R"({"put":[{"index":7.0,"message":{"id":"ID1"}}],"remove":[]})", false },
    { "an index with an exponent", R"({"put":[{"index":7e0,"message":{"id":"ID1"}}],"remove":[]})", false },
    { "a negative index", R"({"put":[{"index":-7,"message":{"id":"ID1"}}],"remove":[]})", false },
    { "a put without its index", R"({"put":[{"message":{"id":"ID1"}}],"remove":[]})", false },
    { "a record without its id", R"({"put":[{"index":7,"message":{"subject":"ID1"}}],"remove":[]})", false },
    { "an id of null", R"({"put":[{"index":7,"message":{"id":null}}],"remove":[]})", false },
    { "an escaped id",
        R"({"put":[{"index":7,"message":{"id":"\u0030A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"}}],)"
        R"("remove":[]})",
        false },
    { "an id given twice", R"({"put":[{"index":7,"message":{"id":"ID1","id":"ID2"}}],"remove":[]})", false },
    { "an escaped name", R"({"p\u0075t":[],"remove":[]})", false },
    { "a name given twice", R"({"put":[],"remove":[],"put":[]})", false },
    { "a removed id that is no UUID", R"({"put":[],"remove":["ID1x"]})", false },
    { "text after the entry", R"({"put":[],"remove":[]} x)", false },
    { "cut off inside a record", R"({"put":[{"index":7,"message":{"id":"ID1","subject":"a)", false },
};

TEST(MailStoreJournalOutline, GivesNoneForWhatItCannotTellForSure)
{
    for (const auto& c : outlineCases) {
        SCOPED_TRACE(c.name);
        const std::string text = withIds(std::string(c.text));
        const auto outline = MailStoreJournalOutline::read(text);
        ASSERT_EQ(outline.has_value(), c.outlined);
        if (!outline || c.record.empty())
            continue;
        ASSERT_EQ(outline->puts.size(), 1u);
        EXPECT_EQ(outline->puts[0].index, 7u);
        EXPECT_EQ(outline->puts[0].id.string(), firstId);
        EXPECT_EQ(text.substr(outline->puts[0].offset, outline->puts[0].length), withIds(std::string(c.record)));
        EXPECT_EQ(outline->removed.size(), 1u);
    }
    // Nested past the depth any reader takes: given up without going deeper.
    const std::string deep = R"({"put":[{"index":7,"message":{"id":")" + std::string(firstId) + R"(","x":)"
        + std::string(100'000, '[') + std::string(100'000, ']') + "}}],\"remove\":[]}";
    EXPECT_FALSE(MailStoreJournalOutline::read(deep).has_value());
}

} // namespace
} // namespace zevezazi::journaloutline
