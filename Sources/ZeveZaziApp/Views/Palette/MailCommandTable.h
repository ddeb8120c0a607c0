#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// What a command of the palette does; the palette maps each to one view-model operation.
enum class MailCommandAction {
    compose,
    syncAllAccounts,
    openVIPInbox,
    openScheduledOutbox,
    markAllVisibleAsRead,
    toggleListDensity,
    toggleReaderDarkPaper,
    showUnreadOnly,
    showOTPMails,
    openPluginsHub,
    openLiveOpenDashboard,
    pollRemoteTrackerEvents,
    openReceipts,
    importMailFiles,
    addAccount,
    connectLocalAI,
    openSettings,
    switchLanguage,
    archiveThread,
    replyAll,
    assignLabels,
    toggleMuteThread,
    summarizeThread,
    snoozeThread,
    remindIn3Days,
    viewRawSource,
    exportMessageEML,
};

// One row of the palette, its texts already in the interface language. The shortcut is a hint
// only; no key is bound to it.
struct MailCommandItem {
    std::string title;
    std::string subtitle;
    std::string symbol;
    std::string shortcut;
    MailCommandAction action;
};

// What the table is built from: the interface language, two settings and the selected thread.
struct MailCommandContext {
    reruvaz::ZirnLanguage language = reruvaz::ZirnLanguage::en;
    bool compactListDensity = false;
    bool readerDarkMode = false;
    // The selected thread's subject; none without a selection.
    std::optional<std::string> selectedThreadSubject;
    // The subject of the selected thread's latest message; none when it has no messages.
    std::optional<std::string> latestMessageSubject;
};

// The 18 global commands, with the selected thread's 7 (or 9 when it has a latest message)
// inserted as one block after the first.
std::vector<MailCommandItem> buildMailCommands(const MailCommandContext& context);

// The rows for a query: all of them for a blank query; otherwise, in table order, each whose
// lower-cased title holds the lower-cased trimmed query, or failing that whose subtitle does.
// Lower-casing is Unicode's locale-independent mapping; diacritics are not folded.
std::vector<MailCommandItem> filterMailCommands(const std::vector<MailCommandItem>& items, const QString& query);

} // namespace zevezazi
