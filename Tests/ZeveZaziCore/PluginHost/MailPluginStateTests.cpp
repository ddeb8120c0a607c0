#include "ZeveZaziCore/PluginHost/MailPluginState.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginHost/MailPluginStateError.h"

using namespace zevezazi;
namespace fs = std::filesystem;

using reruvaz::test::keptCopies;

namespace {

reruvaz::TimePoint stateAt(std::int64_t seconds) { return reruvaz::TimePoint(std::chrono::seconds(seconds)); }

std::string readAll(const fs::path& path) { return reruvaz::test::readAll(path); }

// The file's text as the whole document written at once: what the member-by-member writer must give.
std::string documentText(const MailPluginPersistedState& state)
{
    nlohmann::json tracked = nlohmann::json::object();
    for (const auto& [token, record] : state.trackedEmails)
        tracked[token] = record.toJSON();
    const nlohmann::json document = {
        { "enabledIDs", state.enabledIDs },
        { "configValues", state.configValues },
        { "trustedScriptSHA256s", state.trustedScriptSHA256s },
        { "trackedEmails", std::move(tracked) },
    };
    return reruvaz::writeJson(document, reruvaz::JsonStyle::pretty) + "\n";
}

class MailPluginStateTest : public ::testing::Test {
protected:
    MailPluginStateFile file() { return MailPluginStateFile(m_temp.path(), nullptr, m_clock); }

    reruvaz::test::TempDir m_temp;
    reruvaz::ManualClock m_clock { stateAt(1'781'600'000) };
};

const char* kGoodRecord
    = R"({"token":"t1","messageID":"<m@x>","subject":"Hi","recipient":"bob","sentAt":"2026-05-01T09:30:00Z",)"
      R"("events":[],"clickCount":0,"trackingPixelURL":"https://t/t1.gif"})";

} // namespace

TEST_F(MailPluginStateTest, SavedFileIsPrivateSortedWithWholeSecondDates)
{
    MailPluginPersistedState state;
    state.enabledIDs = { { "zeta", true }, { "alpha", false } };
    state.configValues["mail-open-tracker"] = { { "localServerPort", "9000" } };
    state.trustedScriptSHA256s["crm"] = std::string(64, 'a');
    MailTrackedEmailRecord record("t1", "<m@x>", "Hi", "bob", stateAt(1'777'627'800) + std::chrono::milliseconds(640),
        { { reruvaz::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value(), stateAt(1'777'627'900),
            MailOpenEventKind::click, "Gmail", "203.0.113.9", "https://a.example/", "UA" } },
        1, "https://t/t1.gif");
    state.trackedEmails.emplace("t1", record);
    state.trackedEmails.emplace(
        "t0", MailTrackedEmailRecord("t0", "<\"q\"@x>", "Çalışma \u00e9t\u00e9\t/", "", stateAt(0), {}, 0, ""));
    EXPECT_EQ(MailPluginPersistedState {}.fileText(), documentText(MailPluginPersistedState {}));

    auto stateFile = file();
    stateFile.save(state, 1);
    const auto text = readAll(stateFile.path());
    EXPECT_EQ(text, documentText(state));
    EXPECT_NE(text.find("\"sentAt\" : \"2026-05-01T09:30:00Z\""), std::string::npos);
    EXPECT_NE(text.find("\"clickedURL\" : \"https:\\/\\/a.example\\/\""), std::string::npos);
    EXPECT_LT(text.find("\"alpha\""), text.find("\"zeta\""));
    EXPECT_LT(text.find("\"configValues\""), text.find("\"enabledIDs\""));
    struct stat info { };
    ASSERT_EQ(::stat(stateFile.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777u, 0600u);

    auto loaded = file().load();
    record.sentAt = stateAt(1'777'627'800);
    state.trackedEmails.at("t1") = record;
    EXPECT_EQ(loaded, state);
}

TEST_F(MailPluginStateTest, EntriesDecodeOneByOneAndTheOriginalIsKeptOnce)
{
    m_temp.write("plugins-state.json",
        std::string(R"({"enabledIDs":{"a":true,"b":"yes"},"trackedEmails":{"t1":)") + kGoodRecord
            + R"(,"t2":{"token":"t2"}},"configValues":{"p":{"k":"v","n":1}}})");
    auto stateFile = file();
    const auto state = stateFile.load();
    EXPECT_EQ(state.enabledIDs, (std::map<std::string, bool> { { "a", true } }));
    EXPECT_EQ(state.trackedEmails.size(), 1u);
    EXPECT_TRUE(state.trackedEmails.contains("t1"));
    EXPECT_EQ(state.configValues.at("p"), (std::map<std::string, std::string> { { "k", "v" } }));
    EXPECT_TRUE(keptCopies(m_temp.path() / "plugins-state.json").empty());

    stateFile.save(state, 1);
    const auto kept = keptCopies(m_temp.path() / "plugins-state.json");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(readAll(kept[0]).find("\"t2\""), std::string::npos); // the skipped record survives there
    stateFile.save(state, 2);
    EXPECT_EQ(keptCopies(m_temp.path() / "plugins-state.json").size(), 1u);
}

TEST_F(MailPluginStateTest, UndecodableFileIsMovedAsideNeverOverwritten)
{
    const std::pair<const char*, std::string> rows[] = {
        { "not-json", "{\"enabledIDs\": " },
        { "not-an-object", "[]" },
        { "map-of-wrong-type", R"({"trackedEmails":[]})" },
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        reruvaz::test::TempDir folder;
        folder.write("plugins-state.json", text);
        MailPluginStateFile stateFile(folder.path(), nullptr, m_clock);
        EXPECT_EQ(stateFile.load(), MailPluginPersistedState {});
        const auto kept = keptCopies(folder.path() / "plugins-state.json");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].filename().string(), "plugins-state.json.corrupt-20260616T085320Z");
        EXPECT_EQ(readAll(kept[0]), text);
        stateFile.save({}, 1);
        EXPECT_EQ(readAll(kept[0]), text);
    }
    // Only "enabledIDs", or nulls, read as empty maps; the next save writes all four.
    m_temp.write("plugins-state.json", R"({"enabledIDs":{"x":false},"configValues":null})");
    auto stateFile = file();
    EXPECT_EQ(stateFile.load().enabledIDs.size(), 1u);
    stateFile.save(stateFile.load(), 1);
    const auto text = readAll(stateFile.path());
    for (const auto* key : { "configValues", "enabledIDs", "trackedEmails", "trustedScriptSHA256s" })
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST_F(MailPluginStateTest, UnreadableFileStaysAndSavesRefuse)
{
    fs::create_directories(m_temp.path() / "plugins-state.json"); // cannot be read as a file
    auto stateFile = file();
    EXPECT_EQ(stateFile.load(), MailPluginPersistedState {});
    try {
        stateFile.save({}, 1);
        FAIL() << "saved over an unreadable state file";
    } catch (const MailPluginStateError& error) {
        EXPECT_EQ(error.errorCase(), MailPluginStateError::Case::fileKeptUnloaded);
        EXPECT_NE(error.description(reruvaz::ZirnLanguage::tr).find("kaydedilmedi"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(stateFile.path()));
    // Once the user moves it away, saving works again.
    fs::remove(stateFile.path());
    EXPECT_NO_THROW(stateFile.save({}, 2));
}

TEST_F(MailPluginStateTest, AnOlderSnapshotNeverReplacesANewerOne)
{
    MailPluginPersistedState newer;
    newer.enabledIDs["x"] = true;
    auto stateFile = file();
    stateFile.save(newer, 5);
    stateFile.save({}, 4);
    EXPECT_EQ(file().load(), newer);
}
