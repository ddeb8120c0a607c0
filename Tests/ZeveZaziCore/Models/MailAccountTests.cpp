#include "ZeveZaziCore/Models/MailAccount.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ZeveZaziCore/Models/MailConstants.h"
#include "ZeveZaziCore/Models/MailKeychainConstants.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

constexpr std::string_view kAccountGolden = R"({
  "accentHex" : "#FF8800",
  "appendSentCopyToIMAP" : false,
  "authMethod" : "oauth2XOAUTH2",
  "customIMAPFolders" : [
    "INBOX",
    "Archive\/2025"
  ],
  "displayName" : "Ada Lovelace",
  "emailAddress" : "ada@example.org",
  "id" : "11111111-2222-4333-8444-55555555ABCD",
  "imapHost" : "imap.example.org",
  "imapPort" : 2993,
  "imapTLSMode" : "startTLS",
  "isEnabled" : false,
  "lastError" : "Connection timed out",
  "lastSyncDate" : "2026-03-01T08:00:00Z",
  "provider" : "fastmail",
  "signature" : "-- \nAda",
  "smtpHost" : "smtp.example.org",
  "smtpPort" : 2525,
  "smtpTLSMode" : "plainLocal",
  "syncLimit" : 120,
  "username" : "ada"
})";

constexpr std::string_view kMinimal = R"({"emailAddress":"ada@example.org"})";

reruvaz::TimePoint date(std::string_view text) { return reruvaz::parseIso8601(text).value(); }

json minimalWith(const char* key, json value)
{
    auto object = json::parse(kMinimal);
    object[key] = std::move(value);
    return object;
}

} // namespace

TEST(MailAccount, WritesTheGoldenFormAndReadsItBack)
{
    auto account = MailAccount::make({
        .id = reruvaz::Uuid::parse("11111111-2222-4333-8444-55555555abcd").value(),
        .displayName = "Ada Lovelace",
        .emailAddress = "ada@example.org",
        .provider = MailProviderPreset::fastmail,
        .imapHost = "imap.example.org",
        .imapPort = 2993,
        .imapTLSMode = MailTLSMode::startTLS,
        .smtpHost = "smtp.example.org",
        .smtpPort = 2525,
        .smtpTLSMode = MailTLSMode::plainLocal,
        .username = "ada",
        .signature = "-- \nAda",
        .isEnabled = false,
        .lastSyncDate = date("2026-03-01T08:00:00Z"),
        .lastError = "Connection timed out",
        .authMethod = MailAuthMethod::oauth2XOAUTH2,
        .customIMAPFolders = { "INBOX", "Archive/2025" },
        .syncLimit = 120,
        .appendSentCopyToIMAP = false,
        .accentHex = "#FF8800",
    });
    EXPECT_EQ(reruvaz::writeJson(account.toJSON(), reruvaz::JsonStyle::pretty), kAccountGolden);
    EXPECT_EQ(MailAccount::fromJSON(json::parse(kAccountGolden)), account);

    // Without a sync date or error neither key is written, and the account still reads back equal.
    account.lastSyncDate.reset();
    account.lastError.reset();
    const auto written = account.toJSON();
    EXPECT_FALSE(written.contains("lastSyncDate"));
    EXPECT_FALSE(written.contains("lastError"));
    EXPECT_EQ(written.size(), 18u);
    EXPECT_EQ(MailAccount::fromJSON(written), account);
}

// A folder the server lists under a name that is not modified UTF-7 is shown by its readable
// name; the listed name is stored beside the folder list, so that later syncs still open it.
// Accounts without such folders are stored as before (the golden form above has no such key).
TEST(MailAccount, KeepsTheListedNamesOfOddFoldersBesideThem)
{
    auto account = MailAccount::fromJSON(json::parse(kMinimal));
    account.customIMAPFolders = { "INBOX", "\u263A" };
    account.customIMAPFolderWireNames = { { "\u263A", "&Jjo" } };
    const auto written = account.toJSON();
    EXPECT_EQ(written.at("customIMAPFolderWireNames"), json::parse(R"({"\u263A":"&Jjo"})"));
    EXPECT_EQ(MailAccount::fromJSON(written), account);
}

TEST(MailAccount, AnAddressAloneTakesTheCustomDefaults)
{
    const auto account = MailAccount::fromJSON(json::parse(kMinimal));
    EXPECT_EQ(account.provider, MailProviderPreset::custom);
    EXPECT_FALSE(account.id.isNil());
    EXPECT_EQ(account.displayName, "ada@example.org");
    EXPECT_EQ(account.username, "ada@example.org");
    EXPECT_EQ(account.imapHost, "");
    EXPECT_EQ(account.imapPort, 993);
    EXPECT_EQ(account.imapTLSMode, MailTLSMode::implicitTLS);
    EXPECT_EQ(account.smtpHost, "");
    EXPECT_EQ(account.smtpPort, 465);
    EXPECT_EQ(account.smtpTLSMode, MailTLSMode::implicitTLS);
    EXPECT_EQ(account.signature, "");
    EXPECT_TRUE(account.isEnabled);
    EXPECT_FALSE(account.lastSyncDate);
    EXPECT_FALSE(account.lastError);
    EXPECT_EQ(account.authMethod, MailAuthMethod::password);
    EXPECT_TRUE(account.customIMAPFolders.empty());
    EXPECT_EQ(account.syncLimit, 50);
    EXPECT_TRUE(account.appendSentCopyToIMAP);
    EXPECT_EQ(account.accentHex, "#5CC4FF");
    EXPECT_FALSE(account.isSampleAccount());

    // Every optional key given as null reads exactly like the address alone.
    auto nulls = json::parse(kAccountGolden);
    for (auto& [key, value] : nulls.items()) {
        if (key != "emailAddress" && key != "id")
            value = nullptr;
    }
    auto fromNulls = MailAccount::fromJSON(nulls);
    fromNulls.id = account.id;
    EXPECT_EQ(fromNulls, account);
}

TEST(MailAccount, ServerDefaultsFollowTheStoredProvider)
{
    struct Row {
        const char* provider;
        std::string_view imapHost;
        std::int64_t imapPort;
        MailTLSMode imapTLS;
        std::string_view smtpHost;
        std::int64_t smtpPort;
        MailTLSMode smtpTLS;
    };
    const Row rows[] = {
        { "protonBridge", "127.0.0.1", 1143, MailTLSMode::plainLocal, "127.0.0.1", 1025, MailTLSMode::plainLocal },
        { "icloud", constants::icloudIMAPHost, 993, MailTLSMode::implicitTLS, constants::icloudSMTPHost, 587,
            MailTLSMode::startTLS },
        { "gmail", constants::gmailIMAPHost, 993, MailTLSMode::implicitTLS, constants::gmailSMTPHost, 465,
            MailTLSMode::implicitTLS },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.provider);
        const auto account = MailAccount::fromJSON(minimalWith("provider", row.provider));
        EXPECT_EQ(account.imapHost, row.imapHost);
        EXPECT_EQ(account.imapPort, row.imapPort);
        EXPECT_EQ(account.imapTLSMode, row.imapTLS);
        EXPECT_EQ(account.smtpHost, row.smtpHost);
        EXPECT_EQ(account.smtpPort, row.smtpPort);
        EXPECT_EQ(account.smtpTLSMode, row.smtpTLS);
    }

    // Stored values win over the preset, empty texts and a port of 0 included.
    auto stored = minimalWith("provider", "protonBridge");
    stored["imapPort"] = 2993;
    stored["imapHost"] = "";
    stored["smtpPort"] = 0;
    stored["displayName"] = "";
    stored["username"] = "";
    const auto account = MailAccount::fromJSON(stored);
    EXPECT_EQ(account.imapPort, 2993);
    EXPECT_EQ(account.imapHost, "");
    EXPECT_EQ(account.smtpPort, 0);
    EXPECT_EQ(account.smtpHost, "127.0.0.1");
    EXPECT_EQ(account.displayName, "");
    EXPECT_EQ(account.username, "");
}

TEST(MailAccount, SyncLimitIsClampedOnReadingAndBuildingOnly)
{
    struct Row {
        const char* name;
        json stored;
        std::int64_t expected;
    };
    const Row rows[] = {
        { "below", 5, 10 },
        { "negative", -1, 10 },
        { "lower-bound", 10, 10 },
        { "inside", 11, 11 },
        { "upper-bound", 200, 200 },
        { "above", 500, 200 },
        { "null", nullptr, 50 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MailAccount::fromJSON(minimalWith("syncLimit", row.stored)).syncLimit, row.expected);
        if (row.stored.is_number()) {
            const auto built
                = MailAccount::make({ .emailAddress = "a@b.c", .syncLimit = row.stored.get<std::int64_t>() });
            EXPECT_EQ(built.syncLimit, row.expected);
        }
    }

    auto account = MailAccount::fromJSON(json::parse(kMinimal));
    account.syncLimit = 500;
    const auto written = account.toJSON();
    EXPECT_EQ(written.at("syncLimit"), 500);
    EXPECT_EQ(MailAccount::fromJSON(written).syncLimit, 200);
}

TEST(MailAccount, MakeFillsOnlyWhatWasLeftOut)
{
    const auto bridge = MailAccount::make({ .displayName = "",
        .emailAddress = "me@proton.me",
        .provider = MailProviderPreset::protonBridge,
        .smtpHost = "",
        .smtpPort = 0 });
    EXPECT_EQ(bridge.displayName, "");
    EXPECT_EQ(bridge.username, "me@proton.me");
    EXPECT_EQ(bridge.imapHost, "127.0.0.1");
    EXPECT_EQ(bridge.imapPort, 1143);
    EXPECT_EQ(bridge.imapTLSMode, MailTLSMode::plainLocal);
    EXPECT_EQ(bridge.smtpHost, "");
    EXPECT_EQ(bridge.smtpPort, 0);
    EXPECT_EQ(bridge.smtpTLSMode, MailTLSMode::plainLocal);

    // Two accounts built alike still get their own identity, and so their own keyring item.
    EXPECT_NE(MailAccount::make({ .emailAddress = "a@b.c" }).id, MailAccount::make({ .emailAddress = "a@b.c" }).id);
}

TEST(MailAccount, RefusesUnreadableObjects)
{
    struct Row {
        const char* name;
        const char* key;
        json value;
    };
    const Row rows[] = {
        { "address-null", "emailAddress", nullptr },
        { "address-as-number", "emailAddress", 7 },
        { "provider-capitalised", "provider", "Gmail" },
        { "provider-as-number", "provider", 0 },
        { "imap-tls-upper-case", "imapTLSMode", "STARTTLS" },
        { "smtp-tls-unknown", "smtpTLSMode", "tls" },
        { "auth-unknown", "authMethod", "oauth2" },
        { "id-not-a-uuid", "id", "account-1" },
        { "id-without-hyphens", "id", "111111112222433384445555555555AB" },
        { "sync-date-not-iso", "lastSyncDate", "2026-03-01 08:00:00" },
        { "port-as-text", "imapPort", "993" },
        { "port-with-fraction", "smtpPort", 465.5 },
        { "folders-not-strings", "customIMAPFolders", json::array({ "INBOX", 1 }) },
        { "folders-as-text", "customIMAPFolders", "INBOX" },
        { "folder-wire-names-as-list", "customIMAPFolderWireNames", json::array({ "&Jjo" }) },
        { "folder-wire-name-not-text", "customIMAPFolderWireNames", json::object({ { "a", 1 } }) },
        { "enabled-as-text", "isEnabled", "yes" },
        { "error-as-object", "lastError", json::object() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(MailAccount::fromJSON(minimalWith(row.key, row.value)), MailDecodingError);
    }
    EXPECT_THROW(MailAccount::fromJSON(json::object()), MailDecodingError);
    EXPECT_THROW(MailAccount::fromJSON(json::array()), MailDecodingError);
}

// An account stored without "id" used to get a fresh random id at every read, so the secret saved
// under the previous id was never found again.
TEST(MailAccount, AnAccountStoredWithoutIdKeepsOneIdentityAcrossReads)
{
    const auto stored = minimalWith("provider", "gmail");
    const auto first = MailAccount::fromJSON(stored);
    const auto second = MailAccount::fromJSON(json::parse(stored.dump()));
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(first, second);
    EXPECT_EQ(
        MailKeychainConstants::passwordAccountKey(first.id), MailKeychainConstants::passwordAccountKey(second.id));
    EXPECT_EQ(first.id.string()[14], '8'); // a derived (version 8) UUID, never mistaken for a random one

    // Different stored accounts keep apart, even when only the provider differs.
    EXPECT_NE(MailAccount::fromJSON(json::parse(kMinimal)).id, first.id);
    EXPECT_NE(MailAccount::fromJSON(minimalWith("emailAddress", "bob@example.org")).id,
        MailAccount::fromJSON(json::parse(kMinimal)).id);

    // Once written back, the id is stored and reading it again keeps it.
    EXPECT_EQ(MailAccount::fromJSON(first.toJSON()).id, first.id);
}

TEST(MailAccount, OnlyTheExactReservedHostIsTheDemoAccount)
{
    const std::string reserved(constants::sampleAccountIMAPHost);
    struct Row {
        std::string host;
        bool isSample;
    };
    const Row rows[] = {
        { reserved, true },
        { "SAMPLE.ZEVEZAZI.LOCAL", false },
        { reserved + ".", false },
        { "x" + reserved, false },
        { "", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(MailAccount::fromJSON(minimalWith("imapHost", row.host)).isSampleAccount(), row.isSample);
    }
    EXPECT_TRUE(reserved.ends_with(".local"));
}

TEST(MailKeychainConstants, NamesTheSecretsWithTheUpperCaseId)
{
    // A stored lower-case id is written back upper-case and names its item upper-case.
    const auto account = MailAccount::fromJSON(minimalWith("id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    const auto name = MailKeychainConstants::passwordAccountKey(account.id);
    EXPECT_EQ(name, "zevezazi.account.E621E1F8-C36C-495A-93FC-0C247A3E6E5F.password");
    EXPECT_EQ(name.size(), 62u);
    EXPECT_EQ(account.toJSON().at("id"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    // Renaming these orphans every stored secret.
    EXPECT_EQ(MailKeychainConstants::service, "com.davovav.zevezazi");
    EXPECT_EQ(MailKeychainConstants::aiAPIKeyAccount, "zevezazi.ai.apiKey");
}
