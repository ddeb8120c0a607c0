// The three doors for commands from outside the view model's own controls: links ("mailto:" and
// "zevezazi:"), commands of sibling applications over the suite bus, and single-key shortcuts of
// the studio window. Each only translates into other operations; none of them sends mail.

#include <array>
#include <string>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"

namespace zevezazi {

namespace {

constexpr std::string_view unreadQuery = "is:unread";

} // namespace

void DuruVuvezoViewModel::handleURLCommand(const MailURLCommand& command)
{
    if (onOpenStudioRequested)
        onOpenStudioRequested();
    if (const auto* compose = std::get_if<MailURLCommand::Compose>(&command.action)) {
        // Only a composer: whatever the link says, the person reads it and decides to send.
        openNewComposer(compose->to, compose->cc, compose->bcc, compose->subject, compose->body);
    } else if (std::holds_alternative<MailURLCommand::Sync>(command.action)) {
        // The sync holds the view model until it ends; this returns at once.
        syncAllAccounts();
    } else {
        selectedMailbox.set(MailMailboxKind::inbox);
        selectedCategory.set(SmartSplitCategory::all);
        searchQuery.set(std::string(unreadQuery));
    }
}

void DuruVuvezoViewModel::handleSuiteCommand(const reruvaz::ZirnSuiteCommandEnvelope& envelope)
{
    // Any local program can drop a command, so the sender is only named here; the effects are a
    // composer, a sync and a view, never a sent message.
    m_logger->log(reruvaz::ZirnLogLevel::info, "ipc",
        "Received Suite IPC command: " + std::string(reruvaz::toRaw(envelope.kind)) + " from "
            + std::string(reruvaz::toRaw(envelope.sourceApp)));
    using K = reruvaz::ZirnSuiteCommandKind;
    switch (envelope.kind) {
    case K::mailCompose: {
        if (onOpenStudioRequested)
            onOpenStudioRequested();
        const std::string payload = envelope.payload.value_or("");
        if (const auto command = MailURLCommand::parse(payload)) {
            handleURLCommand(*command);
            return;
        }
        openNewComposer(envelope.targetName.value_or(""), "", "", "", payload);
        return;
    }
    case K::mailSyncNow:
        syncAllAccounts();
        return;
    case K::mailOpenUnread:
        if (onOpenStudioRequested)
            onOpenStudioRequested();
        selectedMailbox.set(MailMailboxKind::inbox);
        selectedCategory.set(SmartSplitCategory::all);
        searchQuery.set(std::string(unreadQuery));
        return;
    default:
        return;
    }
}

bool DuruVuvezoViewModel::handleSingleKeyShortcut(std::string_view key, bool isShiftPressed)
{
    const bool isDelete = key == "Delete";
    if (!settings->singleKeyShortcutsEnabled && !isDelete)
        return false;
    // A sheet or the raw source has the keyboard.
    for (const bool open : { *showComposerSheet, *showAccountSetupSheet, *showSettingsSheet, *showReceiptsSheet,
             *showCommandPalette, *showPluginsHubSheet }) {
        if (open)
            return false;
    }
    if (inspectingRawMessage->has_value())
        return false;
    if (isDelete) {
        const std::optional<MailThread> thread = selectedThread();
        if (thread)
            moveToTrash(*thread);
        return thread.has_value();
    }
    const std::string lowered = reruvaz::text::lowercased(key);
    if (lowered.size() != 1)
        return false;
    const std::optional<MailThread> thread = selectedThread();
    switch (lowered.front()) {
    case 'c':
        openNewComposer("", "", "", "", "");
        return true;
    case 'e':
        if (thread)
            archiveThread(*thread);
        return true;
    case 'r':
        if (thread)
            openReply(*thread, false, isShiftPressed);
        return true;
    case 'f':
        if (thread)
            openReply(*thread, true, false);
        return true;
    case 's':
        if (thread)
            toggleStar(*thread);
        return true;
    case 'h':
        if (thread)
            snoozePopoverTriggerCount.set(*snoozePopoverTriggerCount + 1);
        return true;
    case 'l':
        if (thread)
            labelPopoverTriggerCount.set(*labelPopoverTriggerCount + 1);
        return true;
    case 'm':
        if (thread)
            toggleMuteThread(*thread);
        return true;
    case 'u':
        if (thread)
            markThreadRead(*thread, thread->hasUnread);
        return true;
    case 'j':
        selectAdjacentThread(1);
        return true;
    case 'k':
        selectAdjacentThread(-1);
        return true;
    default:
        return false;
    }
}

} // namespace zevezazi
