// Plugin secrets in a real keyring: run inside scripts/test-session.sh (a private bus with a
// throw-away gnome-keyring); skipped outside one so a desktop's own keyring is never touched.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"

using namespace zevezazi;
namespace fs = std::filesystem;

namespace {

bool inTestSession()
{
    return std::getenv("ZEVEZAZI_TEST_SESSION") && std::getenv("DBUS_SESSION_BUS_ADDRESS")
        && fs::exists("/usr/bin/secret-tool");
}

std::optional<std::string> lookup(const std::string& service, const std::string& account)
{
    const auto result = reruvaz::ZirnProcessRunner::run(
        "/usr/bin/secret-tool", { "lookup", "service", service, "account", account }, { .captureFullStdout = true });
    if (result.exitCode != 0 || result.signalled)
        return std::nullopt;
    return result.stdoutString();
}

} // namespace

TEST(MailPluginManagerKeyring, SecretsLiveInTheKeyringOnly)
{
    if (!inTestSession())
        GTEST_SKIP() << "needs scripts/test-session.sh (a private keyring)";
    reruvaz::test::TempDir temp;
    MailPluginManager manager({ .baseDirectory = temp.path(), .useKeychain = true });
    const std::string service = "com.davovav.zevezazi.plugin.mail-open-tracker";

    manager.updatePluginConfig(
        "mail-open-tracker", { { "notifyOnOpen", "false" } }, { { "apiSecret", " s3cr'et\n " } });
    EXPECT_EQ(lookup(service, "apiSecret"), "s3cr'et");
    EXPECT_EQ(manager.openTrackerSecret(), "s3cr'et");
    EXPECT_EQ(reruvaz::test::readAll(manager.stateFilePath()).find("s3cr"), std::string::npos);
    EXPECT_EQ(
        manager.snapshots(reruvaz::ZirnLanguage::en)[0].setSecretFieldIDs, (std::set<std::string> { "apiSecret" }));

    // A secret the keyring refuses reaches the caller; the plain values were still saved.
    EXPECT_THROW(manager.updatePluginConfig(
                     "mail-open-tracker", { { "notifyOnOpen", "true" } }, { { "apiSecret", "\xFF\xFE" } }),
        reruvaz::ZirnKeychainError);
    EXPECT_EQ(manager.openTrackerSecret(), "s3cr'et");
    EXPECT_TRUE(manager.shouldNotifyOnOpen());

    manager.updatePluginConfig("mail-open-tracker", {}, { { "apiSecret", "" } });
    EXPECT_EQ(lookup(service, "apiSecret"), std::nullopt);
    EXPECT_EQ(manager.openTrackerSecret(), "");
}
