#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZeveZaziApp/Controllers/ZeveZaziMainMenu.h"
#include "ZeveZaziApp/Views/Palette/MailCommandTable.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

std::vector<std::string> titles(const std::vector<MailCommandItem>& items)
{
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item.title);
    return result;
}

MailCommandContext withThread(std::optional<std::string> latest)
{
    MailCommandContext context;
    context.selectedThreadSubject = "Quarterly report";
    context.latestMessageSubject = std::move(latest);
    return context;
}

TEST(MailCommandTable, HoldsEighteenGlobalCommandsAndTheThreadBlockAfterTheFirst)
{
    struct Row {
        const char* name;
        MailCommandContext context;
        std::size_t count;
        std::size_t syncPosition; // 0-based
    };
    const Row rows[] = {
        { "no selection", {}, 18, 1 },
        { "a thread without messages", withThread(std::nullopt), 25, 8 },
        { "a thread with messages", withThread("Re: Quarterly report"), 27, 10 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto items = buildMailCommands(row.context);
        ASSERT_EQ(items.size(), row.count);
        EXPECT_EQ(items.front().action, MailCommandAction::compose);
        EXPECT_EQ(items[row.syncPosition].title, "Sync All IMAP Accounts");
        EXPECT_EQ(items.back().action, MailCommandAction::switchLanguage);
        if (row.count > 18) {
            EXPECT_EQ(items[1].title, "Archive Current Thread");
            EXPECT_EQ(items[1].subtitle, "Quarterly report");
            EXPECT_EQ(items[1].shortcut, "E");
        }
        if (row.count == 27) {
            EXPECT_EQ(items[8].action, MailCommandAction::viewRawSource);
            EXPECT_EQ(items[9].subtitle, "Re: Quarterly report");
        }
    }
}

TEST(MailCommandTable, TextsFollowTheLanguageAndTheSettings)
{
    struct Row {
        const char* name;
        ZirnLanguage language;
        bool compact;
        bool dark;
        const char* densitySubtitle;
        const char* paperSymbol;
        const char* languageSubtitle;
    };
    const Row rows[] = {
        { "English, comfortable, light", ZirnLanguage::en, false, false, "Comfortable", "moon.stars.fill",
            "Türkçe'ye geç" },
        { "English, compact, dark", ZirnLanguage::en, true, true, "Compact", "sun.max.fill", "Türkçe'ye geç" },
        { "Turkish, compact", ZirnLanguage::tr, true, false, "Kompakt", "moon.stars.fill", "Switch to English" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MailCommandContext context;
        context.language = row.language;
        context.compactListDensity = row.compact;
        context.readerDarkMode = row.dark;
        const auto items = buildMailCommands(context);
        EXPECT_EQ(items[5].subtitle, row.densitySubtitle);
        EXPECT_EQ(items[6].symbol, row.paperSymbol);
        EXPECT_EQ(items[17].subtitle, row.languageSubtitle);
    }
    MailCommandContext context;
    context.language = ZirnLanguage::tr;
    EXPECT_EQ(buildMailCommands(context)[1].title, "Tüm IMAP Hesaplarını Senkronize Et");
    // A thread with an empty subject gives its commands an empty subtitle.
    context.selectedThreadSubject = "";
    EXPECT_EQ(buildMailCommands(context)[1].subtitle, "");
    EXPECT_EQ(buildMailCommands({})[15].subtitle, "http://127.0.0.1:11439/v1/chat/completions");
}

// Each key a command shows is written the way this desktop names keys, and is the key that runs
// it: the main menu's binding, or a letter of the single-key monitor.
TEST(MailCommandTable, KeyTextsNameTheKeysThatRunTheCommands)
{
    std::map<MainMenuCommand, std::string> menuKeys;
    for (const auto& entry : mainMenuEntries(ZirnLanguage::en))
        if (!entry.isSeparator())
            menuKeys[entry.command] = entry.shortcut.toString(QKeySequence::PortableText).toStdString();
    using A = MailCommandAction;
    using M = MainMenuCommand;
    struct Row {
        MailCommandAction action;
        const char* text;
        std::optional<MainMenuCommand> menu; // none: a single key
    };
    const Row rows[] = {
        { A::compose, "C / Ctrl+N", M::compose },
        { A::syncAllAccounts, "Ctrl+R", M::syncAll },
        { A::openPluginsHub, "Ctrl+Shift+P", M::pluginsHub },
        { A::openReceipts, "Ctrl+Shift+R", M::receiptsAnalytics },
        { A::importMailFiles, "Ctrl+I", M::importMailFiles },
        { A::openSettings, "Ctrl+,", M::openSettings },
        { A::archiveThread, "E", std::nullopt },
        { A::replyAll, "Shift+R", std::nullopt },
        { A::assignLabels, "L", std::nullopt },
        { A::toggleMuteThread, "M", std::nullopt },
        { A::snoozeThread, "H", std::nullopt },
    };
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        auto context = withThread("Re: Quarterly report");
        context.language = language;
        std::size_t withKeys = 0;
        for (const auto& item : buildMailCommands(context)) {
            if (item.shortcut.empty())
                continue;
            ++withKeys;
            SCOPED_TRACE(item.shortcut);
            const auto row
                = std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) { return r.action == item.action; });
            ASSERT_NE(row, std::end(rows)) << "a key no row expects";
            EXPECT_EQ(item.shortcut, row->text);
            if (row->menu) {
                // "C / Ctrl+N": the letter first, then the menu's key.
                const auto slash = item.shortcut.rfind(" / ");
                EXPECT_EQ(
                    slash == std::string::npos ? item.shortcut : item.shortcut.substr(slash + 3), menuKeys[*row->menu]);
            }
        }
        EXPECT_EQ(withKeys, std::size(rows));
    }
}

TEST(MailCommandPaletteFilter, MatchesTitlesThenSubtitlesWithoutFoldingDiacritics)
{
    MailCommandContext turkish;
    turkish.language = ZirnLanguage::tr;
    struct Row {
        const char* query;
        MailCommandContext context;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        { "  SYNC \n", {}, { "Sync All IMAP Accounts" } },
        { "csv", {}, { "Open Receipts & Invoices Analytics" } },
        { "is:", {}, { "Open VIP Senders Inbox", "Show Unread Only" } },
        { "mark all", {}, { "Mark All Visible as Read" } },
        { "markall", {}, {} },
        { "kağıt", turkish, { "Okuyucu Koyu / Açık Kağıt Modu" } },
        { "kagit", turkish, {} },
        // The capital I lower-cases to a dotted i, which is not the title's dotless ı.
        { "KAĞIT", turkish, {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(
            titles(filterMailCommands(buildMailCommands(row.context), QString::fromUtf8(row.query))), row.expected);
    }
    EXPECT_EQ(filterMailCommands(buildMailCommands({}), QStringLiteral(" \n\t ")).size(), 18u);

    // The selected thread's subject finds all its thread commands, with any global match.
    const auto items = filterMailCommands(buildMailCommands(withThread(std::nullopt)), QStringLiteral("quarterly"));
    EXPECT_EQ(items.size(), 7u);
}

} // namespace
