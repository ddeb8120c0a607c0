// The store's data files, on a real temporary folder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/PermissionChecks.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreError.h"

namespace zevezazi {
using reruvaz::test::keptCopies;

namespace {

namespace fs = std::filesystem;
using reruvaz::TimePoint;
using reruvaz::Uuid;
using reruvaz::ZirnLanguage;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;

TimePoint at(std::int64_t seconds) { return TimePoint(std::chrono::seconds(seconds)); }
Uuid uuid(const char* text) { return Uuid::parse(text).value(); }

// Every record the store's logger sends, for checking what reaches the log.
class RecordingMirror final : public reruvaz::LogMirror {
public:
    void send(reruvaz::ZirnLogLevel, std::string_view category, std::string_view message) noexcept override
    {
        const std::lock_guard lock(m_lock);
        m_lines.push_back(std::string(category) + ": " + std::string(message));
    }
    std::string all() const
    {
        const std::lock_guard lock(m_lock);
        std::string text;
        for (const auto& line : m_lines)
            text += line + "\n";
        return text;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Mode bits of a path (permissions only).
unsigned modeOf(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777u) : 0xFFFFu;
}

class MailStoreFilesTest : public ::testing::Test {
protected:
    MailStoreFilesTest()
        : m_mirror(std::make_shared<RecordingMirror>())
        , m_logger("Store Test", m_temp.path() / "logs", reruvaz::ZirnAppLogger::defaultMaxFileBytes, 1, {}, m_clock,
              m_mirror)
    {
    }

    // Parents that do not exist yet: the first save must create them.
    fs::path folder() const { return m_temp.path() / "Davovav" / "ZeveZazi"; }
    fs::path file(std::string_view name) const { return folder() / name; }
    std::unique_ptr<MailStore> makeStore() { return std::make_unique<MailStore>(folder(), &m_logger, m_clock); }
    void put(std::string_view name, std::string_view text) const
    {
        m_temp.write("Davovav/ZeveZazi/" + std::string(name), text);
    }
    std::string log() const { return m_mirror->all(); }

    TempDir m_temp;
    reruvaz::ManualClock m_clock { at(1'781'254'800) }; // 2026-06-12T09:00:00Z
    std::shared_ptr<RecordingMirror> m_mirror;
    reruvaz::ZirnAppLogger m_logger;
};

MailMessage sampleMessage(int index)
{
    MailMessage message;
    message.id = Uuid::random();
    message.accountID = uuid("6A1C2E9B-4F3D-4B8A-9C2D-1E5F7A8B9C0D");
    message.uid = 4000u + static_cast<std::uint32_t>(index);
    message.messageIDHeader = "<q3-" + std::to_string(index) + "@mail.example.com>";
    message.inReplyTo = "<q2@mail.example.com>";
    message.references = { "<q1@mail.example.com>", "<q2@mail.example.com>" };
    message.threadID = "<q1@mail.example.com>";
    message.mailbox = MailMailboxKind::receipts;
    message.from = MailAddress("Finance Team", "finance@example.com");
    message.to = { MailAddress("Ada Lovelace", "ada@example.org") };
    message.cc = { MailAddress("", "audit@example.org") };
    message.replyTo = MailAddress("Billing", "billing@example.com");
    message.subject = "Fatura #" + std::to_string(index) + " — İstanbul";
    message.date = at(1'773'480'413 + index);
    message.plainTextBody = "Merhaba Ada,\n\tthe report is at https://reports.example.com/q3/summary \"now\".\n";
    message.htmlBody = "<p style=\"color:#333\">Şirket <a href=\"https://x.example/a/b\">raporu</a></p>";
    message.attachments = { MailAttachment(Uuid::random(), "invoice.pdf", "application/pdf", 48213,
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "/tmp/att/invoice.pdf") };
    message.isRead = true;
    message.isStarred = true;
    message.snoozedUntil = at(1'773'500'000);
    message.category = SmartSplitCategory::receipts;
    message.extractedOTP = "482913";
    message.extractedInvoice = MailInvoiceInfo { "ACME", 1234.5, "EUR", "€1,234.50", "INV-77", at(1'773'480'500) };
    message.listUnsubscribeURL = "https://example.com/unsubscribe?u=1";
    message.listUnsubscribeMailto = "mailto:leave@example.com";
    message.aiSummary = "Quarterly invoice.";
    message.labelIDs = { MailLabel::financeStarterID() };
    message.isMuted = true;
    message.rawSourcePreview = "Received: from mx.example.net\r\nSubject: Fatura\r\n\r\n";
    message.remoteFolderName = "INBOX/Receipts";
    message.trackingToken = "tok-" + std::to_string(index);
    message.pluginBadges
        = { MailPluginBadge { "guard", "Checked", "checkmark.shield", MailPluginTone::success, "ok" } };
    return MailMessage::make(std::move(message));
}

MailDraft sampleDraft(const char* subject, std::optional<TimePoint> sendAt)
{
    MailDraft draft;
    draft.accountID = uuid("6A1C2E9B-4F3D-4B8A-9C2D-1E5F7A8B9C0D");
    draft.to = "ada@example.org, Bob <bob@example.org>";
    draft.cc = "audit@example.org";
    draft.bcc = "me@example.com";
    draft.subject = subject;
    draft.bodyText = "**Merhaba**,\n\nSee the /reports folder.";
    draft.inReplyToMessageID = "<q2@mail.example.com>";
    draft.referencesHeader = "<q1@mail.example.com> <q2@mail.example.com>";
    draft.attachmentPaths = { "/home/ada/report.pdf" };
    draft.scheduledSendDate = sendAt;
    draft.updatedAt = at(1'773'480'000);
    draft.followUpDays = 3;
    draft.trackOpens = true;
    draft.extraHeaders = { { "X-Priority", "1" } };
    draft.extraHTMLFooter = "<p>footer</p>";
    draft.overrideHTMLBody = "<p>override</p>";
    draft.bypassPluginWarnings = true;
    return draft;
}

MailPersistenceSnapshot sampleSnapshot()
{
    MailPersistenceSnapshot snapshot;
    MailAccountSetup setup;
    setup.displayName = "Ada Lovelace";
    setup.emailAddress = "ada@example.org";
    setup.provider = MailProviderPreset::gmail;
    setup.username = "ada.login";
    snapshot.accounts = { MailAccount::make(setup) };
    snapshot.accounts[0].signature = "-- \nAda";
    snapshot.accounts[0].lastSyncDate = at(1'773'480'600);
    snapshot.accounts[0].lastError = "IMAP timeout";
    snapshot.accounts[0].customIMAPFolders = { "Projects/2026" };
    snapshot.accounts[0].syncLimit = 120;
    snapshot.messages = { sampleMessage(1), sampleMessage(2) };
    snapshot.drafts = { sampleDraft("Taslak", std::nullopt) };
    snapshot.rules = { MailRule { Uuid::random(), "Receipts to archive", true, MailRuleMatchField::domain,
        "billing.example.com", MailRuleAction::archive } };
    snapshot.settings.splitInboxEnabled = false;
    snapshot.settings.undoSendSeconds = 20;
    snapshot.settings.syncIntervalMinutes = 15;
    snapshot.settings.aiConfig
        = reruvaz::ZirnAIConfig::make(reruvaz::ZirnAIProvider::openAI, "https://api.example.com/v1", "m1");
    snapshot.settings.language = reruvaz::ZirnLanguageSelection::explicitLanguage(ZirnLanguage::tr);
    snapshot.settings.dismissedSampleInbox = true;
    snapshot.settings.sortOrder = MailSortOrder::oldestFirst;
    snapshot.settings.listDensity = MailListDensity::compact;
    snapshot.settings.readerDarkMode = true;
    snapshot.labels = { MailLabel(Uuid::random(), "Aile", "#38D9A9", "house.fill") };
    snapshot.templates
        = { MailTemplate { Uuid::random(), "Teşekkür", "Thanks {{name}}", "Dear {{firstName}},\n", "5", "Personal" } };
    snapshot.contacts
        = { MailContact("ada@example.org", "Ada", 12, at(1'773'480'000), true, false, "met at /dev/conf") };
    snapshot.vipEmails = { "ada@example.org", "boss@example.com" };
    snapshot.blockedSenders = { "spam@example.net" };
    snapshot.mutedThreadIDs = { "<noisy@example.com>" };
    snapshot.scheduledDrafts = { sampleDraft("Later", at(1'773'600'000)) };
    snapshot.followUps = { MailFollowUpReminder { Uuid::random(), "<q1@mail.example.com>", "Invoice", "ada@example.org",
        at(1'773'700'000), at(1'773'480'000), true } };
    return snapshot;
}

constexpr std::string_view kAllFiles[] = { "accounts.json", "messages.json", "drafts.json", "rules.json",
    "settings.json", "labels.json", "templates.json", "contacts.json", "vip_emails.json", "blocked_senders.json",
    "muted_threads.json", "scheduled_drafts.json", "follow_ups.json" };

TEST_F(MailStoreFilesTest, EveryCollectionSurvivesASaveAndALoadInPrivateFiles)
{
    const auto old = ::umask(0); // the modes must not depend on the caller's umask
    auto snapshot = sampleSnapshot();
    makeStore()->saveAll(snapshot);
    ::umask(old);

    EXPECT_EQ(modeOf(folder()), 0700u);
    for (const auto name : kAllFiles) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modeOf(file(name)), 0600u);
    }
    EXPECT_FALSE(fs::exists(folder() / "attachments")); // named, never created by the store

    const auto loaded = makeStore()->loadAll();
    EXPECT_EQ(loaded.accounts, snapshot.accounts);
    EXPECT_EQ(loaded.messages, snapshot.messages);
    EXPECT_EQ(loaded.drafts, snapshot.drafts);
    EXPECT_EQ(loaded.rules, snapshot.rules);
    EXPECT_EQ(loaded.settings, snapshot.settings);
    EXPECT_EQ(loaded.labels, snapshot.labels);
    EXPECT_EQ(loaded.templates, snapshot.templates);
    EXPECT_EQ(loaded.contacts, snapshot.contacts);
    EXPECT_EQ(loaded.vipEmails, snapshot.vipEmails);
    EXPECT_EQ(loaded.blockedSenders, snapshot.blockedSenders);
    EXPECT_EQ(loaded.mutedThreadIDs, snapshot.mutedThreadIDs);
    EXPECT_EQ(loaded.scheduledDrafts, snapshot.scheduledDrafts);
    EXPECT_EQ(loaded.followUps, snapshot.followUps);
    EXPECT_EQ(log(), ""); // a clean load has nothing to report
}

TEST_F(MailStoreFilesTest, DocumentsAreSortedPrettyArraysWithEscapedSlashes)
{
    auto store = makeStore();
    store->saveVIPEmails({ "zed@example.com", "ada@example.org", "zed@example.com", "Bob@example.com" });
    EXPECT_EQ(readAll(file("vip_emails.json")),
        "[\n  \"Bob@example.com\",\n  \"ada@example.org\",\n  \"zed@example.com\",\n  \"zed@example.com\"\n]");
    store->saveFollowUps({ MailFollowUpReminder { uuid("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), "t/1", "S", "a@b.c",
        at(1'773'700'000), at(1'773'480'000), false } });
    EXPECT_EQ(readAll(file("follow_ups.json")),
        "[\n  {\n    \"createdAt\" : \"2026-03-14T09:20:00Z\",\n    \"id\" : "
        "\"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\n"
        "    \"isTriggered\" : false,\n    \"recipientEmail\" : \"a@b.c\",\n    \"remindAt\" : "
        "\"2026-03-16T22:26:40Z\",\n"
        "    \"subject\" : \"S\",\n    \"threadID\" : \"t\\/1\"\n  }\n]");

    // Lists are written one record at a time; the text is the kit writer's for the whole array.
    const std::vector<MailMessage> list { sampleMessage(1), sampleMessage(2) };
    store->saveMessages(list);
    auto array = nlohmann::json::array();
    for (const auto& message : list)
        array.push_back(message.toJSON());
    EXPECT_EQ(readAll(file("messages.json")), reruvaz::writeJson(array, reruvaz::JsonStyle::pretty));
    store->saveMessages({});
    EXPECT_EQ(readAll(file("messages.json")), "[]");
}

// Missing files give the defaults; the starter labels and templates speak the settings' language,
// and a list stored empty stays empty.
TEST_F(MailStoreFilesTest, MissingFilesGiveDefaultsInTheSettingsLanguage)
{
    {
        const auto fresh = makeStore()->loadAll();
        const auto current = reruvaz::language::current();
        EXPECT_TRUE(fresh.accounts.empty());
        EXPECT_TRUE(fresh.messages.empty());
        EXPECT_TRUE(fresh.followUps.empty());
        EXPECT_EQ(fresh.settings, MailSettings {});
        EXPECT_EQ(fresh.settings.aiConfig.endpointURL, "http://127.0.0.1:11439/v1/chat/completions");
        EXPECT_EQ(fresh.labels, MailLabel::starterDefaults(current));
        ASSERT_EQ(fresh.templates.size(), 4u);
        EXPECT_EQ(fresh.templates[0].name, MailTemplate::starterDefaults(current)[0].name);
        EXPECT_FALSE(fs::exists(folder())); // loading creates nothing
    }

    put("settings.json", R"({"language": "tr", "undoSendSeconds": 12, "someFutureKey": true})");
    put("labels.json", "[]");
    const auto loaded = makeStore()->loadAll();
    EXPECT_EQ(loaded.settings.undoSendSeconds, 12);
    EXPECT_TRUE(loaded.labels.empty());
    ASSERT_EQ(loaded.templates.size(), 4u);
    EXPECT_EQ(loaded.templates[0].name, MailTemplate::starterDefaults(ZirnLanguage::tr)[0].name);
    EXPECT_NE(loaded.templates[0].name, MailTemplate::starterDefaults(ZirnLanguage::en)[0].name);

    fs::remove(file("labels.json"));
    const auto again = makeStore()->loadAll();
    ASSERT_EQ(again.labels.size(), 4u);
    EXPECT_EQ(again.labels[0].name, MailLabel::starterDefaults(ZirnLanguage::tr)[0].name);
}

// A file that does not decode as a whole is renamed aside unchanged, its default is used, and
// saving afterwards writes a new file without touching the one kept aside.
TEST_F(MailStoreFilesTest, UndecodableFilesAreKeptAsideAndNeverOverwritten)
{
    struct Case {
        const char* name;
        std::string_view file;
        std::string_view text;
    };
    const Case cases[] = {
        { "broken JSON", "accounts.json", R"([{"emailAddress": "ada@example.org", "password": "hunter2-secret")" },
        { "object instead of array", "messages.json", R"({"subject": "hunter2-secret"})" },
        { "settings with an unknown sort order", "settings.json", R"({"sortOrder": "hunter2-secret"})" },
        { "array instead of object", "settings.json", R"(["hunter2-secret"])" },
        { "not UTF-8", "vip_emails.json", "[\"hunter2-secret\xff\"]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        put(c.file, c.text);
        auto store = makeStore();
        const auto loaded = store->loadAll();
        EXPECT_FALSE(fs::exists(file(c.file)));
        const auto kept = keptCopies(file(c.file));
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].filename().string(), std::string(c.file) + ".corrupt-20260612T090000Z");
        EXPECT_EQ(readAll(kept[0]), c.text);
        EXPECT_NE(log().find(std::string(c.file) + " could not be decoded"), std::string::npos) << log();
        EXPECT_EQ(log().find("hunter2"), std::string::npos) << log();

        store->saveAll(loaded);
        EXPECT_TRUE(fs::exists(file(c.file)));
        EXPECT_EQ(keptCopies(file(c.file)).size(), 1u);
        EXPECT_EQ(readAll(kept[0]), c.text);
    }
    EXPECT_EQ(makeStore()->loadAll().settings, MailSettings {});
}

// One bad record is skipped (logged without its content); the rest load, and the original file
// is kept once beside it at loading, where the user is told it lies.
TEST_F(MailStoreFilesTest, ABadRecordIsSkippedAndTheOriginalKeptBeforeTheNextSave)
{
    const auto good = sampleMessage(1).toJSON().dump();
    auto bad = sampleMessage(2).toJSON();
    bad.erase("accountID");
    bad["plainTextBody"] = "hunter2-secret body";
    const auto text = "[" + good + ",\n" + bad.dump() + ",\n" + sampleMessage(3).toJSON().dump() + "]";
    put("messages.json", text);
    put("vip_emails.json", R"(["b@example.com", 42, "a@example.com"])");

    auto store = makeStore();
    const auto loaded = store->loadAll();
    ASSERT_EQ(loaded.messages.size(), 2u);
    EXPECT_EQ(loaded.messages[0].uid, 4001u);
    EXPECT_EQ(loaded.messages[1].uid, 4003u);
    EXPECT_EQ(loaded.vipEmails, (std::vector<std::string> { "b@example.com", "a@example.com" }));
    EXPECT_NE(log().find("Skipped record 1 of messages.json: it could not be decoded (field \"accountID\")"),
        std::string::npos)
        << log();
    EXPECT_EQ(log().find("hunter2"), std::string::npos) << log();
    const auto kept = keptCopies(file("messages.json"));
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(loaded.notices.size(), 2u);
    EXPECT_EQ(loaded.notices[0],
        (MailStoreLoadNotice {
            MailStoreLoadNotice::Kind::damaged, "messages.json", 2, kept[0], "1 of 3 records could not be decoded" }));
    EXPECT_EQ(loaded.notices[1].fileName, "vip_emails.json");

    store->saveMessages(loaded.messages);
    EXPECT_EQ(keptCopies(file("messages.json")), kept);
    EXPECT_EQ(readAll(kept[0]), text);
    EXPECT_EQ(modeOf(kept[0]), 0600u);
    m_clock.advance(std::chrono::hours(1));
    store->saveMessages(loaded.messages); // kept once, not at every save
    EXPECT_EQ(keptCopies(file("messages.json")).size(), 1u);

    store->saveVIPEmails(loaded.vipEmails);
    ASSERT_EQ(keptCopies(file("vip_emails.json")).size(), 1u);
    EXPECT_EQ(readAll(keptCopies(file("vip_emails.json"))[0]), R"(["b@example.com", 42, "a@example.com"])");
    const auto again = makeStore()->loadAll();
    EXPECT_EQ(again.messages, loaded.messages);
    EXPECT_TRUE(again.notices.empty());
}

// A file that is there but cannot be read is left alone, and its saver refuses until it is gone
// (or a later loading reads it); the other files save normally.
TEST_F(MailStoreFilesTest, AnUnreadableFileIsNeverOverwritten)
{
    struct Case {
        const char* name;
        std::string_view file;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        { "a folder in its place", "contacts.json", [](const fs::path& path) { fs::create_directories(path / "x"); } },
        { "no read permission", "drafts.json",
            [](const fs::path& path) {
                fs::create_directories(path.parent_path());
                {
                    std::ofstream(path) << "[]";
                }
                fs::permissions(path, fs::perms::none);
            } },
    };
    const reruvaz::test::PermissionChecks checks; // root reads the file without permission otherwise
    ASSERT_TRUE(checks.active());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        c.make(file(c.file));
        const auto before = fs::symlink_status(file(c.file));
        const auto sizeBefore = before.type() == fs::file_type::regular ? fs::file_size(file(c.file)) : 0;

        auto store = makeStore();
        const auto loaded = store->loadAll();
        EXPECT_NE(log().find("Could not read " + std::string(c.file)), std::string::npos) << log();
        try {
            store->saveAll(sampleSnapshot());
            ADD_FAILURE() << "saving over an unreadable file succeeded";
        } catch (const MailStoreError& error) {
            EXPECT_EQ(error.errorCase(), MailStoreError::Case::fileKeptUnloaded);
            EXPECT_NE(error.detail().find(c.file), std::string::npos) << error.detail();
        }
        EXPECT_EQ(fs::symlink_status(file(c.file)).type(), before.type());
        if (before.type() == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(file(c.file)), sizeBefore);
        }
        EXPECT_TRUE(fs::exists(file("follow_ups.json"))); // every other file was still saved
        EXPECT_TRUE(keptCopies(file(c.file)).empty());

        fs::remove_all(file(c.file)); // the user moved it away: nothing left to protect
        EXPECT_NO_THROW(store->saveAll(sampleSnapshot()));
    }
}

TEST_F(MailStoreFilesTest, SaveAllTriesEveryFileAndThrowsTheFirstFailure)
{
    fs::create_directories(file("messages.json") / "x");
    fs::create_directories(file("rules.json") / "x");
    auto store = makeStore();
    store->loadAll();
    const auto snapshot = sampleSnapshot();
    try {
        store->saveAll(snapshot);
        ADD_FAILURE() << "saveAll reported success";
    } catch (const MailStoreError& error) {
        EXPECT_NE(error.detail().find("messages.json"), std::string::npos) << error.detail();
    }
    const auto loaded = makeStore()->loadAll();
    EXPECT_EQ(loaded.accounts, snapshot.accounts);
    EXPECT_EQ(loaded.contacts, snapshot.contacts);
    EXPECT_EQ(loaded.followUps, snapshot.followUps);

    // A write failure of the file system itself comes through as it is.
    MailStore blocked(m_temp.write("plain-file", "x") / "data", &m_logger, m_clock);
    EXPECT_THROW(blocked.saveSettings(MailSettings {}), fs::filesystem_error);
}

// A disk that fills up half-way through the messages file (the file-size limit stands in for it,
// and binds root too): the save fails, the old file stays whole and no temporary copy is left.
TEST_F(MailStoreFilesTest, AFullDiskFailsTheSaveAndKeepsTheFileWhole)
{
    const auto saved = sampleSnapshot();
    makeStore()->saveAll(saved);
    const auto before = reruvaz::test::namesIn(folder());
    const auto messagesBefore = readAll(file("messages.json"));
    auto larger = sampleSnapshot();
    for (int index = 0; index < 64; ++index)
        larger.messages.push_back(sampleMessage(100 + index));

    auto store = makeStore();
    store->loadAll();
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit small = oldLimit;
    small.rlim_cur = 32 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<std::error_code> failure;
    try {
        store->saveMessages(larger.messages);
    } catch (const fs::filesystem_error& error) {
        failure = error.code();
    }
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(failure.has_value()) << "the save reported success";
    EXPECT_EQ(*failure, std::errc::file_too_large);
    EXPECT_EQ(reruvaz::test::namesIn(folder()), before);
    EXPECT_EQ(readAll(file("messages.json")), messagesBefore);
    EXPECT_EQ(makeStore()->loadAll().messages, saved.messages);
}

// A save killed between creating its temporary copy and renaming it leaves the copy behind; the
// next loading removes the store's own copies and nothing else.
TEST_F(MailStoreFilesTest, LoadingRemovesTheTemporaryCopiesOfInterruptedSaves)
{
    const auto snapshot = sampleSnapshot();
    makeStore()->saveAll(snapshot);
    const auto messagesBefore = readAll(file("messages.json"));
    const std::string id = Uuid::random().string();
    std::string lowerId = Uuid::random().string();
    for (auto& c : lowerId)
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);

    struct Leftover {
        const char* name;
        std::string file;
        bool removed;
    };
    const Leftover leftovers[] = {
        { "messages copy", ".messages.json.tmp-" + id, true },
        { "settings copy, lower-case id", ".settings.json.tmp-" + lowerId, true },
        { "follow-ups copy", ".follow_ups.json.tmp-" + Uuid::random().string(), true },
        { "another program's file", ".notes.json.tmp-" + id, false },
        { "no UUID after the prefix", ".messages.json.tmp-draft", false },
        { "something after the UUID", ".messages.json.tmp-" + id + ".bak", false },
        { "not hidden", "messages.json.tmp-" + id, false },
    };
    for (const auto& leftover : leftovers)
        put(leftover.file, "[{\"half\" : ");
    // A folder or a link under the pattern is not a file the store wrote.
    fs::create_directory(file(".rules.json.tmp-" + Uuid::random().string()));
    const auto link = file(".drafts.json.tmp-" + Uuid::random().string());
    fs::create_symlink(file("drafts.json"), link);

    const auto loaded = makeStore()->loadAll();
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        EXPECT_EQ(fs::exists(file(leftover.file)), !leftover.removed);
    }
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
    EXPECT_NE(log().find("Removed 3 temporary files"), std::string::npos) << log();
    EXPECT_EQ(readAll(file("messages.json")), messagesBefore);
    EXPECT_EQ(loaded.messages, snapshot.messages);
    EXPECT_TRUE(fs::exists(file("drafts.json")));
}

// An account stored without an id gets one derived from its JSON; the store writes it back at
// once, so that editing the account later cannot change the id and orphan its keyring secret.
TEST_F(MailStoreFilesTest, DerivedAccountIdsAreWrittenBackAtLoading)
{
    put("accounts.json", R"([{"emailAddress": "ada@example.org", "displayName": "Ada"}])");
    auto store = makeStore();
    const auto loaded = store->loadAll();
    ASSERT_EQ(loaded.accounts.size(), 1u);
    const auto id = loaded.accounts[0].id;
    EXPECT_NE(readAll(file("accounts.json")).find("\"id\" : \"" + id.string() + "\""), std::string::npos);

    auto edited = loaded.accounts;
    edited[0].displayName = "Ada L.";
    store->saveAccounts(edited);
    const auto again = makeStore()->loadAll();
    ASSERT_EQ(again.accounts.size(), 1u);
    EXPECT_EQ(again.accounts[0].id, id);
    EXPECT_EQ(again.accounts[0].displayName, "Ada L.");
}

TEST(MailStoreLocation, DefaultsToTheUsersDataFolder)
{
    TempDir temp;
    const reruvaz::test::ScopedEnv env("XDG_DATA_HOME", temp.path().c_str());
    const MailStore store;
    EXPECT_EQ(store.baseDirectory(), temp.path() / "Davovav" / "ZeveZazi");
    EXPECT_EQ(store.attachmentsDirectory(), temp.path() / "Davovav" / "ZeveZazi" / "attachments");
}

} // namespace
} // namespace zevezazi
