#include <gtest/gtest.h>

#include <filesystem>

#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginPackages/MailPluginPackageManager.h"
#include "ZeveZaziCore/PluginPackages/MailPluginStarters.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using reruvaz::test::TempDir;

struct Starter {
    ExternalMailPluginManifest manifest;
    fs::path folder;
    std::string pin;

    MailPluginInvocation invocation(std::map<std::string, std::string> config = {}) const
    {
        return { manifest, folder, pin, std::move(config), {} };
    }
};

Starter create(const TempDir& dir, MailPluginStarterTemplate starter)
{
    auto [manifest, folder]
        = MailPluginPackageManager::createStarterPlugin(starter, std::nullopt, std::nullopt, dir.path() / "plugins");
    std::string pin = MailPluginScriptRunner::scriptSHA256(manifest, folder);
    return { std::move(manifest), std::move(folder), std::move(pin) };
}

MailMessage urgentMessage()
{
    MailMessage message;
    message.id = *reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555");
    message.from = MailAddress("Ayşe", "ayse@Example.org");
    message.subject = "URGENT: contract renewal";
    message.plainTextBody = "Please sign.";
    return message;
}

TEST(MailPluginStarters, CrmLoggerAnswersEveryDeclaredHook)
{
    TempDir dir;
    const auto crm = create(dir, MailPluginStarterTemplate::openTrackerPython);
    EXPECT_EQ(crm.manifest.id, "custom-crm-open-logger");
    const auto plugin = crm.invocation({ { "crmTag", "Deals" } });

    const auto before = MailPluginScriptRunner::runBeforeSend(plugin, MailDraft {}, {}, "");
    EXPECT_EQ(before.extraHeaders.at("X-ZeveZazi-CRM-Tag"), "Deals");
    ASSERT_EQ(before.badges.size(), 1u);
    EXPECT_EQ(before.badges[0].id, "crm-deals");
    EXPECT_EQ(before.badges[0].tooltip, "Tagged for Deals pipeline");

    // Its ledger lands in the data folder and the plugin stays trusted for the next hook.
    MailPluginScriptRunner::runAfterSend(plugin, urgentMessage(), "tok-1");
    const auto ledger = reruvaz::test::readAll(crm.folder / "data" / "crm-log.jsonl");
    EXPECT_NE(ledger.find(R"("trackingToken": "tok-1")"), std::string::npos) << ledger;
    EXPECT_NE(ledger.find("+00:00"), std::string::npos) << ledger;

    MailTrackedEmailRecord record;
    record.token = "tok-1";
    record.events = { MailOpenEvent {} };
    const auto cards = MailPluginScriptRunner::runOnMessageOpen(plugin, urgentMessage(), record);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].id, "crm-card-11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(cards[0].title, "CRM Ledger (Deals)");
    EXPECT_EQ(cards[0].subtitle, "Opens recorded: 1");
    EXPECT_EQ(cards[0].tone, MailPluginTone::success);
    ASSERT_EQ(cards[0].actions.size(), 1u);
    EXPECT_EQ(cards[0].actions[0].actionKey, "log_touchpoint");

    const auto action = MailPluginScriptRunner::runOnAction(plugin, "log_touchpoint", urgentMessage());
    EXPECT_EQ(action, (MailPluginActionResult { true, "CRM action 'log_touchpoint' recorded for Deals.", true }));
    const auto test = MailPluginScriptRunner::runTest(crm.invocation());
    EXPECT_TRUE(test.success);
    EXPECT_TRUE(test.summary.starts_with("CRM Logger ready (tag=Sales) (")) << test.summary;
}

TEST(MailPluginStarters, EnricherFindsKeywords)
{
    TempDir dir;
    const auto enricher = create(dir, MailPluginStarterTemplate::incomingEnricherPython);
    const auto received = MailPluginScriptRunner::runOnReceive(enricher.invocation(), urgentMessage(), false);
    ASSERT_EQ(received.badges.size(), 1u);
    EXPECT_EQ(received.badges[0].text, "Priority (urgent)");
    EXPECT_EQ(received.addLabels, std::vector<std::string> { "Acil" });
    EXPECT_TRUE(received.markStarred);

    const auto cards = MailPluginScriptRunner::runOnMessageOpen(
        enricher.invocation({ { "priorityKeywords", " Contract , ,sign" } }), urgentMessage(), std::nullopt);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].subtitle, "Sender domain: example.org");
    EXPECT_EQ(cards[0].body, "Matched priority keywords: contract, sign");
    EXPECT_EQ(
        cards[0].metadata, (std::vector<MailPluginCardField> { { "Domain", "example.org" }, { "Matches", "2" } }));
    EXPECT_TRUE(
        MailPluginScriptRunner::runTest(enricher.invocation()).summary.starts_with("Enricher active (2 keywords)"));
}

TEST(MailPluginStarters, NodeHookAddsHeaderAndEscapedFooter)
{
    TempDir dir;
    const auto hook = create(dir, MailPluginStarterTemplate::sendHookNode);
    const auto result = MailPluginScriptRunner::runBeforeSend(
        hook.invocation({ { "department", "Sales\r\nX-Evil: 1" }, { "footerNote", "A & <b>\"B\"</b>" } }), MailDraft {},
        {}, "");
    EXPECT_EQ(result.extraHeaders.at("X-ZeveZazi-Department"), "Sales  X-Evil: 1");
    EXPECT_EQ(result.appendHTML,
        "<p style=\"margin-top:16px;padding-top:10px;border-top:1px solid #E2E8F0;font-size:11px;color:#64748B;\">"
        "A &amp; &lt;b&gt;&quot;B&quot;&lt;/b&gt;</p>");
    EXPECT_EQ(MailPluginScriptRunner::runBeforeSend(hook.invocation({ { "footerNote", "  " } }), MailDraft {}, {}, "")
                  .appendHTML,
        std::nullopt);
    EXPECT_TRUE(MailPluginScriptRunner::runTest(hook.invocation())
                    .summary.starts_with("Node.js hook active (dept=Engineering)"));
}

TEST(MailPluginStarters, ShellNotifierLogsEvents)
{
    TempDir dir;
    const auto notifier = create(dir, MailPluginStarterTemplate::webhookShell);
    MailPluginScriptRunner::runAfterSend(notifier.invocation(), urgentMessage(), std::nullopt);
    const auto received = MailPluginScriptRunner::runOnReceive(notifier.invocation(), urgentMessage(), true);
    EXPECT_EQ(received, MailPluginReceiveResult {});
    const auto log = reruvaz::test::readAll(notifier.folder / "data" / "mail-events.log");
    EXPECT_NE(log.find(" | hook=afterSend | plugin=shell-mail-notifier\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" | hook=onReceive | plugin=shell-mail-notifier\n"), std::string::npos) << log;
    EXPECT_TRUE(MailPluginScriptRunner::runTest(notifier.invocation()).summary.starts_with("Bash notifier ready ("));
}

TEST(MailPluginStarters, SlugsNamesAndFolders)
{
    struct Row {
        std::optional<std::string> requested;
        std::string slug;
    };
    const Row rows[] = {
        { "  My_Cool Plugin  ", "my-cool-plugin" },
        { "--a__b--", "a-b" },
        { "x", "shell-mail-notifier" },
        { "!!!", "shell-mail-notifier" },
        { std::nullopt, "shell-mail-notifier" },
        { std::string(60, 'a'), std::string(48, 'a') },
    };
    for (const auto& row : rows)
        EXPECT_EQ(MailPluginStarters::sanitizeSlug(row.requested, "shell-mail-notifier"), row.slug);

    TempDir dir;
    const auto plugins = dir.path() / "plugins";
    try {
        (void)MailPluginPackageManager::createStarterPlugin(
            MailPluginStarterTemplate::webhookShell, std::nullopt, "html-signature-card", plugins);
        ADD_FAILURE() << "took a built-in id";
    } catch (const MailPluginSDKError& error) {
        EXPECT_EQ(error.errorCase(), MailPluginSDKError::Case::reservedPluginID);
    }
    dir.write("plugins/my-notes/keep.txt", "mine");
    const auto [manifest, folder] = MailPluginPackageManager::createStarterPlugin(
        MailPluginStarterTemplate::webhookShell, "   ", " My Notes ", plugins);
    EXPECT_EQ(manifest.name, "Lightweight Shell Event Notifier (Bash)");
    EXPECT_EQ(reruvaz::test::readAll(folder / "keep.txt"), "mine");
    EXPECT_EQ(fs::status(folder / "notify.sh").permissions(), fs::perms(0755));
    EXPECT_EQ(reruvaz::test::readAll(folder / "README.md"),
        "# Lightweight Shell Event Notifier (Bash) (`my-notes`)\n\nGenerated with the **ZeveZazi Plugin SDK v1**.\n\n"
        "- **Version:** 1.0.0\n- **Category:** `automation`\n- **Hooks:** afterSend, onReceive, test\n"
        "- **Entry Script:** `notify.sh`\n\n## How It Works\nZeveZazi invokes `notify.sh` directly (zero shell "
        "interpolation) with a Protocol v1 JSON payload on `stdin` and reads structured JSON from `stdout`.\n\n"
        "## Security\nBefore running any external script, approve its pinned SHA-256 digest inside **ZeveZazi → "
        "Plugins Hub**. Editing `notify.sh` hot-reloads the plugin and requires quick re-approval.");
    EXPECT_EQ(ExternalMailPluginManifest::fromJSONText(reruvaz::test::readAll(folder / "plugin.json")), manifest);
}

} // namespace
} // namespace zevezazi
