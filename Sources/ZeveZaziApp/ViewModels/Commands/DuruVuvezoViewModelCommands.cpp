// The three doors for commands from outside the view model's own controls: links ("mailto:" and
// "zevezazi:"), commands of sibling applications over the suite bus, and single-key shortcuts of
// the studio window. Each only translates into other operations; none of them sends mail. The
// view model's operations of the same names, forwarded to them.

#include "ZeveZaziApp/ViewModels/Commands/DuruVuvezoViewModelCommands.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"

namespace zevezazi {

namespace {

constexpr std::string_view unreadQuery = "is:unread";

} // namespace

DuruVuvezoViewModelCommands::DuruVuvezoViewModelCommands(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

void DuruVuvezoViewModelCommands::handleURLCommand(const MailURLCommand& command)
{
    if (m_viewModel.onOpenStudioRequested)
        m_viewModel.onOpenStudioRequested();
    if (const auto* compose = std::get_if<MailURLCommand::Compose>(&command.action)) {
        // Only a composer: whatever the link says, the person reads it and decides to send.
        m_viewModel.openNewComposer(compose->to, compose->cc, compose->bcc, compose->subject, compose->body);
    } else if (std::holds_alternative<MailURLCommand::Sync>(command.action)) {
        // The sync holds the view model until it ends; this returns at once.
        m_viewModel.syncAllAccounts();
    } else {
        m_viewModel.selectedMailbox.set(MailMailboxKind::inbox);
        m_viewModel.selectedCategory.set(SmartSplitCategory::all);
        m_viewModel.searchQuery.set(std::string(unreadQuery));
    }
}

void DuruVuvezoViewModelCommands::handleSuiteCommand(const reruvaz::ZirnSuiteCommandEnvelope& envelope)
{
    // Any local program can drop a command, so the sender is only named here; the effects are a
    // composer, a sync and a view, never a sent message.
    m_viewModel.logger().log(reruvaz::ZirnLogLevel::info, "ipc",
        "Received Suite IPC command: " + std::string(reruvaz::toRaw(envelope.kind)) + " from "
            + std::string(reruvaz::toRaw(envelope.sourceApp)));
    using K = reruvaz::ZirnSuiteCommandKind;
    switch (envelope.kind) {
    case K::mailCompose: {
        if (m_viewModel.onOpenStudioRequested)
            m_viewModel.onOpenStudioRequested();
        const std::string payload = envelope.payload.value_or("");
        if (const auto command = MailURLCommand::parse(payload)) {
            handleURLCommand(*command);
            return;
        }
        m_viewModel.openNewComposer(envelope.targetName.value_or(""), "", "", "", payload);
        return;
    }
    case K::mailSyncNow:
        m_viewModel.syncAllAccounts();
        return;
    case K::mailOpenUnread:
        if (m_viewModel.onOpenStudioRequested)
            m_viewModel.onOpenStudioRequested();
        m_viewModel.selectedMailbox.set(MailMailboxKind::inbox);
        m_viewModel.selectedCategory.set(SmartSplitCategory::all);
        m_viewModel.searchQuery.set(std::string(unreadQuery));
        return;
    default:
        return;
    }
}

bool DuruVuvezoViewModelCommands::handleSingleKeyShortcut(std::string_view key, bool isShiftPressed)
{
    const bool isDelete = key == "Delete";
    if (!m_viewModel.settings->singleKeyShortcutsEnabled && !isDelete)
        return false;
    // A sheet or the raw source has the keyboard.
    for (const bool open :
        { *m_viewModel.showComposerSheet, *m_viewModel.showAccountSetupSheet, *m_viewModel.showSettingsSheet,
            *m_viewModel.showReceiptsSheet, *m_viewModel.showCommandPalette, *m_viewModel.showPluginsHubSheet }) {
        if (open)
            return false;
    }
    if (m_viewModel.inspectingRawMessage->has_value())
        return false;
    if (isDelete) {
        const std::optional<MailThread> thread = m_viewModel.selectedThread();
        if (thread)
            m_viewModel.moveToTrash(*thread);
        return thread.has_value();
    }
    const std::string lowered = reruvaz::text::lowercased(key);
    if (lowered.size() != 1)
        return false;
    const std::optional<MailThread> thread = m_viewModel.selectedThread();
    switch (lowered.front()) {
    case 'c':
        m_viewModel.openNewComposer("", "", "", "", "");
        return true;
    case 'e':
        if (thread)
            m_viewModel.archiveThread(*thread);
        return true;
    case 'r':
        if (thread)
            m_viewModel.openReply(*thread, false, isShiftPressed);
        return true;
    case 'f':
        if (thread)
            m_viewModel.openReply(*thread, true, false);
        return true;
    case 's':
        if (thread)
            m_viewModel.toggleStar(*thread);
        return true;
    case 'h':
        if (thread)
            m_viewModel.snoozePopoverTriggerCount.set(*m_viewModel.snoozePopoverTriggerCount + 1);
        return true;
    case 'l':
        if (thread)
            m_viewModel.labelPopoverTriggerCount.set(*m_viewModel.labelPopoverTriggerCount + 1);
        return true;
    case 'm':
        if (thread)
            m_viewModel.toggleMuteThread(*thread);
        return true;
    case 'u':
        if (thread)
            m_viewModel.markThreadRead(*thread, thread->hasUnread);
        return true;
    case 'j':
        m_viewModel.selectAdjacentThread(1);
        return true;
    case 'k':
        m_viewModel.selectAdjacentThread(-1);
        return true;
    default:
        return false;
    }
}

// ---- the view model's operations, forwarded ----

void DuruVuvezoViewModel::handleURLCommand(const MailURLCommand& command) { m_commands->handleURLCommand(command); }
void DuruVuvezoViewModel::handleSuiteCommand(const reruvaz::ZirnSuiteCommandEnvelope& envelope)
{
    m_commands->handleSuiteCommand(envelope);
}
bool DuruVuvezoViewModel::handleSingleKeyShortcut(std::string_view key, bool isShiftPressed)
{
    return m_commands->handleSingleKeyShortcut(key, isShiftPressed);
}

} // namespace zevezazi
