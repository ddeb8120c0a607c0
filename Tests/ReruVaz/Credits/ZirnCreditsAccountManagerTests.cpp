#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "CreditsFakes.h"
#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readAll;
using test::ScopedEnv;
using test::TempDir;

// The user default for the gateway, removed again afterwards.
class ScopedGatewayDefault {
public:
    explicit ScopedGatewayDefault(const char* value)
    {
        auto& defaults = ZirnDefaults::standard();
        const auto key = ZirnCreditsAccountManager::gatewayURLDefaultsKey;
        EXPECT_FALSE(value ? defaults.setString(key, value) : defaults.remove(key));
    }
    ~ScopedGatewayDefault() { (void)ZirnDefaults::standard().remove(ZirnCreditsAccountManager::gatewayURLDefaultsKey); }
    ScopedGatewayDefault(const ScopedGatewayDefault&) = delete;
    ScopedGatewayDefault& operator=(const ScopedGatewayDefault&) = delete;
};

TEST(ZirnCreditsGateway, ResolvesTheFirstUsableCandidate)
{
    struct Row {
        const char* name;
        std::optional<std::string_view> override;
        const char* environment; // null: unset
        const char* defaultsValue; // null: absent
        const char* expected;
    };
    const Row rows[] = {
        { "override-trimmed", " https://o.test/\n", "https://e.test", "https://d.test", "https://o.test" },
        { "blank-override-gives-environment", " \n\t", "https://e.test", "https://d.test", "https://e.test" },
        { "defaults-last", std::nullopt, " ", "https://d.test", "https://d.test" },
        { "nothing-gives-built-in", "", nullptr, " ", "https://api.davovav.com" },
        { "trailing-slashes", "https://x.test//", nullptr, nullptr, "https://x.test" },
        { "leading-slash", "/https://x.test/", nullptr, nullptr, "https://x.test" },
        { "loopback-http-allowed", "http://127.0.0.1:9000/", nullptr, nullptr, "http://127.0.0.1:9000" },
        { "plain-http-override-skipped", "http://gateway.example.com", "https://e.test", nullptr, "https://e.test" },
        { "plain-http-environment-skipped", std::nullopt, "http://gateway.example.com", "https://d.test",
            "https://d.test" },
        { "other-scheme-skipped", "ftp://files.example.com", nullptr, nullptr, "https://api.davovav.com" },
        { "not-a-url-left-to-fail-later", "gateway", nullptr, nullptr, "gateway" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv environment("DAVOVAV_API_URL", row.environment);
        ScopedGatewayDefault stored(row.defaultsValue);
        EXPECT_EQ(ZirnCreditsAccountManager::resolvedGatewayURL(row.override), row.expected);
    }
}

TEST(ZirnCreditsGateway, AppHeaderNamesTheApplicationVersionAndSystem)
{
    const auto saved = ZirnBundle::main();
    ZirnBundle bundle;
    bundle.info.emplace("CFBundleDisplayName", std::string(" Zeve Zazi "));
    bundle.info.emplace("CFBundleShortVersionString", std::string("2.3.4"));
    bundle.info.emplace("CFBundleVersion", std::string("234"));
    ZirnBundle::setMain(bundle);
    EXPECT_EQ(ZirnCreditsAccountManager::currentAppHeader(), "Zeve Zazi/2.3.4 Linux");
    ZirnBundle::setMain(ZirnBundle {});
    EXPECT_EQ(
        ZirnCreditsAccountManager::currentAppHeader(), std::string(program_invocation_short_name) + "/1.0.0 Linux");
    ZirnBundle::setMain(saved);
}

TEST(ZirnCreditsTokenFiles, LocationsAreDecidedOnceFromOptionsAndEnvironment)
{
    const fs::path support = xdg::dataHome();
    const fs::path defaultPrimary = support / "Davovav" / "account.json";
    const fs::path defaultLegacy = support / "com.brannickSEO.brannickSEO" / "account.json";
    struct Row {
        const char* name;
        ZirnCreditsAccountManager::Options options;
        const char* davovavDir;
        const char* seoDir;
        fs::path primary;
        std::optional<fs::path> legacy;
    };
    const Row rows[] = {
        { "explicit-folders", { .accountDirectory = "/a", .legacySeoDirectory = "/b" }, "/env", nullptr,
            "/a/account.json", fs::path("/b/account.json") },
        { "explicit-folder-alone", { .accountDirectory = "/a" }, nullptr, nullptr, "/a/account.json", std::nullopt },
        { "environment", {}, "/env", "/seo", "/env/account.json", std::nullopt },
        { "environment-path-untrimmed", {}, " /env ", nullptr, " /env /account.json", std::nullopt },
        { "sibling-environment", {}, nullptr, "/seo", "/seo/account.json", std::nullopt },
        { "blank-first-variable-gives-default", {}, " \n", "/seo", defaultPrimary, defaultLegacy },
        { "legacy-folder-alone-is-ignored", { .legacySeoDirectory = "/b" }, nullptr, nullptr, defaultPrimary,
            defaultLegacy },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv davovav("DAVOVAV_ACCOUNT_DIR", row.davovavDir);
        ScopedEnv seo("BRANNICKSEO_ACCOUNT_DIR", row.seoDir);
        const ZirnCreditsAccountManager manager(row.options);
        EXPECT_EQ(manager.primaryAccountFile(), row.primary);
        EXPECT_EQ(manager.legacySeoAccountFile(), row.legacy);
    }
}

mode_t modeOf(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

ino_t inodeOf(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ZirnCreditsTokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_legacyDir);
        fs::permissions(m_legacyDir, fs::perms(0755));
    }

    std::unique_ptr<ZirnCreditsAccountManager> manager(const char* gateway = "https://gw.test")
    {
        return std::make_unique<ZirnCreditsAccountManager>(ZirnCreditsAccountManager::Options {
            .accountDirectory = m_accountDir,
            .legacySeoDirectory = m_legacyDir,
            .gatewayURLOverride = gateway,
            .secrets = m_keyring.store(),
        });
    }
    fs::path primaryFile() const { return m_accountDir / "account.json"; }
    fs::path legacyFile() const { return m_legacyDir / "account.json"; }
    static json fileJson(const fs::path& file) { return json::parse(readAll(file)); }

    TempDir m_dir;
    fs::path m_accountDir = m_dir.path() / "Davovav";
    fs::path m_legacyDir = m_dir.path() / "com.brannickSEO.brannickSEO";
    test::FakeKeyring m_keyring;
};

// The sibling's legacy file used to get a copy in the clear whenever its folder existed.
TEST_F(ZirnCreditsTokenTest, SavedTokenGoesToTheKeyringOnly)
{
    auto account = manager();
    ASSERT_TRUE(account->saveToken("  tok-1 \n").ok());

    const std::pair<std::string, std::string> item { "com.davovav.credits:" + primaryFile().string(),
        "account-token https://gw.test" };
    EXPECT_EQ(m_keyring.items, (std::map<std::pair<std::string, std::string>, std::string> { { item, "tok-1" } }));
    EXPECT_FALSE(fs::exists(primaryFile())) << "no copy of the token in the clear in our own file";
    EXPECT_FALSE(fs::exists(legacyFile())) << "nor in the sibling's";
    EXPECT_EQ(std::distance(fs::directory_iterator(m_legacyDir), fs::directory_iterator()), 0);
    EXPECT_EQ(account->savedToken(), "tok-1");
}

TEST_F(ZirnCreditsTokenTest, NoTokenFileIsCreatedForAnAbsentSibling)
{
    fs::remove_all(m_legacyDir);
    ASSERT_TRUE(manager()->saveToken("tok").ok());
    EXPECT_FALSE(fs::exists(m_legacyDir));
    EXPECT_EQ(manager()->savedToken(), "tok");
}

TEST_F(ZirnCreditsTokenTest, ReadsTheKeyringThenTokensLeftInTheClear)
{
    const std::string key = "account-token https://gw.test";
    struct Row {
        const char* name;
        std::optional<std::string> keyring;
        std::optional<std::string> primary; // file contents; none: no file
        std::optional<std::string> legacy;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "keyring-first", "k", R"({"account-token https://gw.test":"p"})", R"({"account-token https://gw.test":"l"})",
            "k" },
        { "primary-file-trimmed", std::nullopt, R"({"account-token https://gw.test":" p\n"})", std::nullopt, "p" },
        { "damaged-primary-gives-legacy", std::nullopt, "{not json", R"({"account-token https://gw.test":"l"})", "l" },
        { "non-text-member-spoils-the-file", std::nullopt, R"({"account-token https://gw.test":"p","n":1})",
            R"({"account-token https://gw.test":"l"})", "l" },
        { "blank-value-gives-legacy", " ", R"({"account-token https://gw.test":"  "})",
            R"({"account-token https://gw.test":"l"})", "l" },
        { "other-gateway-only", std::nullopt, R"({"account-token https://other.test":"o"})", std::nullopt,
            std::nullopt },
        { "nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto account = manager();
        m_keyring.items.clear();
        if (row.keyring)
            m_keyring.items[{ account->keyringService(), key }] = *row.keyring;
        fs::remove(primaryFile());
        fs::remove(legacyFile());
        if (row.primary)
            m_dir.write("Davovav/account.json", *row.primary);
        if (row.legacy)
            m_dir.write("com.brannickSEO.brannickSEO/account.json", *row.legacy);
        EXPECT_EQ(account->savedToken(), row.expected);
    }
}

TEST_F(ZirnCreditsTokenTest, SavingMovesAClearCopyIntoTheKeyringAndKeepsOtherMembers)
{
    m_dir.write("Davovav/account.json",
        R"({"account-token https://gw.test":"old","account-token https://other.test":"o","sibling\/key":"s"})");
    m_dir.write("com.brannickSEO.brannickSEO/account.json", R"({"account-token https://gw.test":"legacy","x":"y"})");
    ASSERT_TRUE(manager()->saveToken("new").ok());
    EXPECT_EQ(fileJson(primaryFile()), json({ { "account-token https://other.test", "o" }, { "sibling/key", "s" } }));
    EXPECT_EQ(modeOf(primaryFile()), 0600u);
    EXPECT_EQ(modeOf(m_accountDir), 0700u);
    EXPECT_EQ(fileJson(legacyFile()), json({ { "x", "y" } })) << "the sibling's members stay, its clear token goes";
    EXPECT_EQ(modeOf(legacyFile()), 0600u);
    EXPECT_EQ(modeOf(m_legacyDir), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_legacyDir), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
    EXPECT_EQ(manager()->savedToken(), "new");
}

TEST_F(ZirnCreditsTokenTest, TwoGatewaysKeepSeparateTokens)
{
    auto first = manager("https://a.test");
    auto second = manager("https://b.test/");
    ASSERT_TRUE(first->saveToken("ta").ok());
    ASSERT_TRUE(second->saveToken("tb").ok());
    EXPECT_EQ(first->savedToken(), "ta");

    first->clearLocalToken();
    EXPECT_EQ(first->savedToken(), std::nullopt);
    EXPECT_EQ(second->savedToken(), "tb");
}

TEST_F(ZirnCreditsTokenTest, ClearingRewritesOnlyFilesThatHoldTheToken)
{
    m_dir.write("Davovav/account.json", R"({"account-token https://other.test":"o"})");
    m_dir.write("com.brannickSEO.brannickSEO/account.json", "{damaged");
    const auto primaryInode = inodeOf(primaryFile());
    const auto legacyInode = inodeOf(legacyFile());
    manager()->clearLocalToken();
    EXPECT_EQ(inodeOf(primaryFile()), primaryInode);
    EXPECT_EQ(inodeOf(legacyFile()), legacyInode);
    EXPECT_EQ(readAll(legacyFile()), "{damaged");
}

TEST_F(ZirnCreditsTokenTest, BlankTokenOrRefusingKeyringWritesNothing)
{
    ASSERT_TRUE(manager()->saveToken(" \n\t").ok());
    EXPECT_EQ(m_keyring.saves, 0);

    m_keyring.failure = ZirnKeychainError(ZirnKeychainError::Case::unavailable, "no Secret Service");
    const auto saved = manager()->saveToken("tok");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().errorCase(), ZirnKeychainError::Case::unavailable);
    EXPECT_FALSE(fs::exists(primaryFile()));
    EXPECT_FALSE(fs::exists(legacyFile())) << "no fallback in the clear";
    EXPECT_EQ(manager()->savedToken(), std::nullopt);
}

TEST_F(ZirnCreditsTokenTest, SavingLeavesADamagedSiblingFileAlone)
{
    m_dir.write("com.brannickSEO.brannickSEO/account.json", "[1,2");
    ASSERT_TRUE(manager()->saveToken("tok").ok());
    EXPECT_EQ(readAll(legacyFile()), "[1,2");
}

TEST_F(ZirnCreditsTokenTest, AccountFolderFromTheEnvironmentLeavesTheSiblingAlone)
{
    const auto defaultLegacy = xdg::dataHome() / "com.brannickSEO.brannickSEO" / "account.json";
    const auto legacyText = R"({"account-token https://gw.test":"sibling"})";
    fs::create_directories(defaultLegacy.parent_path());
    std::ofstream(defaultLegacy) << legacyText;
    ScopedEnv folder("DAVOVAV_ACCOUNT_DIR", m_accountDir.c_str());
    ZirnCreditsAccountManager account({ .gatewayURLOverride = "https://gw.test", .secrets = m_keyring.store() });
    EXPECT_EQ(account.savedToken(), std::nullopt);
    ASSERT_TRUE(account.saveToken("mine").ok());
    EXPECT_EQ(readAll(defaultLegacy), legacyText);
    fs::remove_all(defaultLegacy.parent_path());
}

TEST_F(ZirnCreditsTokenTest, ChangedGatewayMovesToItsOwnToken)
{
    ScopedEnv unsetOverride("DAVOVAV_API_URL", nullptr);
    ZirnCreditsAccountManager account(
        { .accountDirectory = m_accountDir, .legacySeoDirectory = m_legacyDir, .secrets = m_keyring.store() });
    ASSERT_TRUE(account.saveToken("default-gateway").ok());
    ScopedEnv gateway("DAVOVAV_API_URL", "https://staging.test");
    EXPECT_EQ(account.savedToken(), std::nullopt);
    ASSERT_TRUE(account.saveToken("staging").ok());
    EXPECT_EQ(account.savedToken(), "staging");
    ScopedEnv back("DAVOVAV_API_URL", nullptr);
    EXPECT_EQ(account.savedToken(), "default-gateway");
}

// ---- Against the real keyring (inside scripts/test-session.sh only) ----

bool inTestSession()
{
    const char* session = std::getenv("ZEVEZAZI_TEST_SESSION");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return session && *session && bus && *bus;
}

TEST(ZirnCreditsKeyring, TokenLivesInTheKeyringNotInTheAccountFolder)
{
    if (!inTestSession()) {
        const char* why = "needs a private keyring session: run the tests through scripts/test-session.sh";
        const char* ci = std::getenv("CI");
        if (ci && std::string_view(ci) == "true")
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    TempDir dir;
    // Test programs run in parallel inside one session: the gateway names this process.
    const std::string gateway = "https://gw-" + number::formatInteger(::getpid()) + ".test";
    const std::string secret = "keyring-token-" + number::formatInteger(::getpid());
    ZirnCreditsAccountManager::Options options { .accountDirectory = dir.path() / "Davovav",
        .gatewayURLOverride = gateway };
    {
        ZirnCreditsAccountManager account(options);
        ASSERT_TRUE(account.saveToken(secret).ok());
        EXPECT_EQ(ZirnKeychainStore::load(account.keyringService(), "account-token " + gateway), secret);
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(readAll(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
    ZirnCreditsAccountManager again(options);
    EXPECT_EQ(again.savedToken(), secret);
    again.clearLocalToken();
    EXPECT_EQ(again.savedToken(), std::nullopt);
    EXPECT_EQ(ZirnKeychainStore::load(again.keyringService(), "account-token " + gateway), std::nullopt);
}

} // namespace
} // namespace reruvaz
