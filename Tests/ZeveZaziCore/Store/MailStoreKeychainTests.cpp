// The store's secrets in a real keyring: these tests run inside scripts/test-session.sh (a private
// bus with a throw-away gnome-keyring), and are skipped outside one so that they never touch a
// desktop's own keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/KeyringItemLock.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using reruvaz::Uuid;

// Set for a copy of this program that a test starts to play one part.
constexpr const char* kRoleVariable = "ZEVEZAZI_STORE_TEST_ROLE";

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool inTestSession() { return !env("ZEVEZAZI_TEST_SESSION").empty() && !env("DBUS_SESSION_BUS_ADDRESS").empty(); }

fs::path secretTool()
{
    for (const char* folder : { "/usr/bin", "/bin", "/usr/local/bin" })
        if (fs::exists(fs::path(folder) / "secret-tool"))
            return fs::path(folder) / "secret-tool";
    return {};
}

// What another Secret Service client sees under the pair: the secret, or none.
std::optional<std::string> secretToolLookup(const std::string& account)
{
    const auto result = reruvaz::ZirnProcessRunner::run(secretTool(),
        { "lookup", "service", "com.davovav.zevezazi", "account", account }, { .captureFullStdout = true });
    if (result.exitCode != 0 || result.signalled)
        return std::nullopt;
    return result.stdoutString();
}

class MailStoreKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inTestSession())
            GTEST_SKIP() << "needs scripts/test-session.sh (a private keyring)";
        if (secretTool().empty())
            GTEST_SKIP() << "secret-tool is missing (Debian package libsecret-tools)";
    }

    reruvaz::test::TempDir m_temp;
    MailStore m_store { m_temp.path() / "data" };
};

TEST_F(MailStoreKeychainTest, AccountPasswordsLiveInTheKeyringUnderTheirAccountItem)
{
    const auto id = Uuid::random();
    const auto account = "zevezazi.account." + id.string() + ".password";
    EXPECT_EQ(m_store.loadPassword(id), std::nullopt);
    m_store.deletePassword(id); // nothing there: no error

    m_store.savePassword("pa55 wörd/\"x\"", id);
    EXPECT_EQ(m_store.loadPassword(id), "pa55 wörd/\"x\"");
    EXPECT_EQ(secretToolLookup(account), "pa55 wörd/\"x\"");
    m_store.savePassword("", id); // stored unchanged, not trimmed or refused
    EXPECT_EQ(m_store.loadPassword(id), "");

    m_store.deletePassword(id);
    EXPECT_EQ(m_store.loadPassword(id), std::nullopt);
    EXPECT_EQ(secretToolLookup(account), std::nullopt);
    EXPECT_FALSE(fs::exists(m_temp.path() / "data")); // secrets never go near the data folder
}

TEST_F(MailStoreKeychainTest, TheAIKeyRoundTripsAndDeletes)
{
    const reruvaz::test::KeyringItemLock held(reruvaz::test::aiKeyItem);
    m_store.saveAIAPIKey("sk-test-" + Uuid::random().string());
    const auto key = m_store.loadAIAPIKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->starts_with("sk-test-"));
    EXPECT_EQ(secretToolLookup("zevezazi.ai.apiKey"), key);

    m_store.deleteAIAPIKey();
    EXPECT_EQ(m_store.loadAIAPIKey(), std::nullopt);
    EXPECT_EQ(secretToolLookup("zevezazi.ai.apiKey"), std::nullopt);
    m_store.deleteAIAPIKey();
}

// Without a keyring a secret is not kept anywhere: saving fails, nothing is written to disk.
TEST_F(MailStoreKeychainTest, WithoutAKeyringSavingFailsAndNothingFallsBackToAFile)
{
    if (env(kRoleVariable) == "no-keyring") {
        const auto folder = fs::path(env("ZEVEZAZI_STORE_TEST_FOLDER"));
        MailStore store(folder);
        EXPECT_THROW(store.savePassword("hunter2", Uuid::random()), reruvaz::ZirnKeychainError);
        EXPECT_THROW(store.saveAIAPIKey("sk-hunter2"), reruvaz::ZirnKeychainError);
        EXPECT_EQ(store.loadAIAPIKey(), std::nullopt);
        EXPECT_FALSE(fs::exists(folder));
        return;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto self = fs::read_symlink("/proc/self/exe");
    const std::map<std::string, std::string> overlay {
        { kRoleVariable, "no-keyring" },
        { "ZEVEZAZI_STORE_TEST_FOLDER", (m_temp.path() / "child-data").string() },
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_temp.path() / "no-bus").string() },
    };
    const auto result = reruvaz::ZirnProcessRunner::run(self,
        { "--gtest_filter=" + std::string(info->test_suite_name()) + "." + info->name() },
        { .environment = overlay, .captureFullStdout = true });
    EXPECT_EQ(result.exitCode, 0) << result.stdoutString() << result.stderrString();
    EXPECT_NE(result.stdoutString().find("[  PASSED  ] 1 test"), std::string::npos) << result.stdoutString();
}

} // namespace
} // namespace zevezazi
