#include <gtest/gtest.h>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

using namespace zevezazi;
namespace fs = std::filesystem;
using reruvaz::ZirnLanguage;

namespace {

std::string manifestWithSecret(std::string_view id)
{
    return R"({"id":")" + std::string(id) + R"(","name":"N","version":"1","descriptionEN":"d","hooks":["test"],)"
        + R"("scriptFile":"run.sh","fields":[{"id":"key","labelEN":"Key","kind":"secret"}]})";
}

class MailPluginManagerPackagesTest : public ::testing::Test {
protected:
    std::unique_ptr<MailPluginManager> make()
    {
        return std::make_unique<MailPluginManager>(MailPluginManager::Options {
            .baseDirectory = m_temp.path() / "data",
            .useKeychain = false,
            .clock = &m_clock,
            .workers = &m_workers,
        });
    }
    MailPluginSnapshot row(const MailPluginManager& manager, std::string_view id)
    {
        for (auto& snapshot : manager.snapshots(ZirnLanguage::en)) {
            if (snapshot.id == id)
                return snapshot;
        }
        ADD_FAILURE() << "no row for " << id;
        return {};
    }
    std::optional<MailPluginSDKError::Case> failureOf(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const MailPluginSDKError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    }

    reruvaz::test::TempDir m_temp;
    reruvaz::ManualClock m_clock { reruvaz::TimePoint(std::chrono::seconds(1'777'627'800)) };
    reruvaz::WorkerPool m_workers { 1 };
};

} // namespace

TEST_F(MailPluginManagerPackagesTest, TrustFollowsTheFolderNotTheLogs)
{
    auto manager = make();
    const auto [manifest, folder]
        = manager->createStarterPlugin(MailPluginStarterTemplate::incomingEnricherPython, std::nullopt, std::nullopt);
    EXPECT_EQ(row(*manager, manifest.id).health.statusText(), "Awaiting SHA-256 trust");

    manager->trustPluginExecution(manifest.id, true);
    manager->setPluginEnabled(manifest.id, true);
    auto trusted = row(*manager, manifest.id);
    EXPECT_TRUE(trusted.isExecutionTrusted);
    EXPECT_EQ(trusted.health.statusText(), "Trusted & Active");
    ASSERT_TRUE(trusted.scriptSHA256Short);
    EXPECT_EQ(trusted.scriptSHA256Short->size(), 16u);
    // The whole digest is the one that was pinned, and begins with the short one.
    ASSERT_TRUE(trusted.scriptSHA256);
    EXPECT_EQ(*trusted.scriptSHA256, manager->trustReview(manifest.id).sha256);
    EXPECT_EQ(trusted.scriptSHA256->substr(0, 16), *trusted.scriptSHA256Short);

    m_temp.write(fs::relative(folder / "data" / "log.txt", m_temp.path()).string(), "written by the plugin");
    EXPECT_TRUE(row(*manager, manifest.id).isExecutionTrusted);

    m_temp.write(fs::relative(folder / "keywords.py", m_temp.path()).string(), "EXTRA = ['x']\n");
    const auto modified = row(*manager, manifest.id);
    EXPECT_TRUE(modified.scriptModifiedSinceTrust);
    EXPECT_FALSE(modified.isExecutionTrusted);
    EXPECT_EQ(modified.health.statusText(), "Script modified — re-approve");
    manager->setPluginEnabled(manifest.id, false);
    EXPECT_EQ(row(*manager, manifest.id).health.statusText(), "Script modified — re-approve");

    manager->trustPluginExecution(manifest.id, false);
    EXPECT_EQ(row(*manager, manifest.id).health.statusText(), "Awaiting SHA-256 trust");
}

TEST_F(MailPluginManagerPackagesTest, InstallNeverEnablesAndUpgradeDropsThePin)
{
    m_temp.write("src/plugin.json", manifestWithSecret("demo-plugin"));
    m_temp.write("src/run.sh", "echo '{}'\n");
    auto manager = make();
    const auto first = manager->installPlugin(m_temp.path() / "src");
    EXPECT_FALSE(first.wasUpgrade);
    EXPECT_FALSE(manager->isEnabled("demo-plugin"));
    manager->setPluginEnabled("demo-plugin", true);
    manager->trustPluginExecution("demo-plugin", true);
    EXPECT_TRUE(row(*manager, "demo-plugin").isExecutionTrusted);

    const auto second = manager->installPlugin(m_temp.path() / "src");
    EXPECT_TRUE(second.wasUpgrade);
    EXPECT_TRUE(manager->isEnabled("demo-plugin"));
    EXPECT_FALSE(row(*manager, "demo-plugin").isExecutionTrusted);
}

TEST_F(MailPluginManagerPackagesTest, UninstallRemovesSecretsOnlyOnceTheFolderIsGone)
{
    auto manager = make();
    m_temp.write("elsewhere/linked-plugin/plugin.json", manifestWithSecret("linked-plugin"));
    m_temp.write("elsewhere/linked-plugin/run.sh", "");
    m_temp.write("data/plugins/demo-plugin/plugin.json", manifestWithSecret("demo-plugin"));
    m_temp.write("data/plugins/demo-plugin/run.sh", "");
    fs::create_directory_symlink(
        m_temp.path() / "elsewhere" / "linked-plugin", manager->pluginsDirectory() / "linked-plugin");
    manager->reloadExternalPlugins();
    manager->updatePluginConfig("linked-plugin", {}, { { "key", "secret-1" } });
    manager->updatePluginConfig("demo-plugin", {}, { { "key", "secret-2" } });

    EXPECT_EQ(failureOf([&] { manager->uninstallPlugin("linked-plugin"); }), MailPluginSDKError::Case::unsafeArchive);
    EXPECT_EQ(manager->loadSecret("linked-plugin", "key"), "secret-1");
    EXPECT_TRUE(fs::exists(m_temp.path() / "elsewhere" / "linked-plugin" / "plugin.json"));

    manager->uninstallPlugin("demo-plugin");
    EXPECT_EQ(manager->loadSecret("demo-plugin", "key"), std::nullopt);
    EXPECT_FALSE(fs::exists(manager->pluginsDirectory() / "demo-plugin"));

    for (const auto* builtIn : { "send-safety-guard", "absent-plugin" }) {
        SCOPED_TRACE(builtIn);
        EXPECT_EQ(failureOf([&] { manager->uninstallPlugin(builtIn); }), MailPluginSDKError::Case::notFound);
        EXPECT_EQ(failureOf([&] { (void)manager->exportPlugin(builtIn, m_temp.path() / "out.zip"); }),
            MailPluginSDKError::Case::notFound);
        EXPECT_EQ(failureOf([&] { manager->trustPluginExecution(builtIn, true); }), MailPluginSDKError::Case::notFound);
    }
}

TEST_F(MailPluginManagerPackagesTest, TrustingAMissingScriptPinsNothing)
{
    m_temp.write("data/plugins/demo-plugin/plugin.json", manifestWithSecret("demo-plugin"));
    auto manager = make();
    EXPECT_EQ(failureOf([&] { manager->trustPluginExecution("demo-plugin", true); }),
        MailPluginSDKError::Case::executionFailed);
    m_temp.write("data/plugins/demo-plugin/run.sh", "");
    EXPECT_FALSE(row(*manager, "demo-plugin").isExecutionTrusted);
}
