#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/ViewModels/PendingSendPluginWarning.h"
#include "ZeveZaziApp/ViewModels/Published.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailContact.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailFollowUpReminder.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailRule.h"
#include "ZeveZaziCore/Models/MailSettings.h"
#include "ZeveZaziCore/Models/MailTemplate.h"
#include "ZeveZaziCore/Models/PendingOutgoingMail.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"
#include "ZeveZaziCore/Plugins/MailPluginCard.h"
#include "ZeveZaziCore/Plugins/MailPluginSnapshot.h"
#include "ZeveZaziCore/Plugins/MailPluginTrustReview.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"
#include "ZeveZaziCore/Plugins/MailTrackerServerStatus.h"

namespace zevezazi {

// The published properties of the view model, which DuruVuvezoViewModel inherits: what the
// screens read (`viewModel.messages`) and whose change signals they connect to. Declared apart
// from the operations so that the facade's header stays readable; only the view model makes one.
struct DuruVuvezoViewModelPublished {
    // ---- persisted collections and the interface language ----
    Published<std::vector<MailAccount>> accounts;
    Published<std::vector<SharedMailMessage>> messages; // never null
    Published<std::vector<MailDraft>> drafts;
    Published<std::vector<MailRule>> rules;
    Published<MailSettings> settings;
    Published<reruvaz::ZirnLanguage> language;
    Published<std::vector<MailLabel>> labels;
    Published<std::vector<MailTemplate>> templates;
    Published<std::vector<MailContact>> contacts;
    Published<std::set<std::string>> vipEmails; // lower case
    Published<std::set<std::string>> blockedSenders; // lower case
    Published<std::set<std::string>> mutedThreadIDs;
    Published<std::vector<MailDraft>> scheduledDrafts;
    Published<std::vector<MailFollowUpReminder>> followUps;

    // ---- navigation, selection and reader ----
    Published<MailMailboxKind> selectedMailbox { MailMailboxKind::inbox };
    Published<SmartSplitCategory> selectedCategory { SmartSplitCategory::all };
    Published<std::optional<reruvaz::Uuid>> selectedAccountID;
    Published<std::optional<reruvaz::Uuid>> selectedLabelID;
    Published<std::optional<reruvaz::Uuid>> selectedRemoteFolderAccountID;
    Published<std::optional<std::string>> selectedRemoteFolderName;
    Published<std::optional<std::string>> selectedThreadID;
    Published<std::set<std::string>> selectedThreadIDs;
    Published<bool> isMultiSelectMode { false };
    Published<std::string> searchQuery;
    Published<bool> showPlainTextOnly { false };
    Published<std::set<reruvaz::Uuid>> remoteImagesAllowedMessageIDs;
    Published<std::set<reruvaz::Uuid>> expandedMessageIDs;
    Published<std::string> quickReplyText;
    // A smart reply that arrived after its conversation was left, as (thread id, text): it belongs
    // to that conversation's quick reply (the reader keeps it there), never to the one shown now.
    reruvaz::Signal<std::string, std::string> smartReplyForOtherThread;

    // ---- AI and popover requests ----
    // True while any AI request runs (a summary, a smart reply, a polish).
    Published<bool> isGeneratingAI { false };
    Published<std::optional<std::string>> aiStatusMessage;
    Published<std::string> aiSuggestedReply;
    Published<std::int64_t> labelPopoverTriggerCount { 0 };
    Published<std::int64_t> snoozePopoverTriggerCount { 0 };

    // While the messages file is read in the background: how many of its messages are in
    // `messages` so far. None once it is read (or when it is read before construction ends).
    Published<std::optional<std::size_t>> messagesLoading;

    // ---- sync and send ----
    Published<bool> isSyncing { false };
    Published<std::string> syncStatusText;
    Published<std::vector<PendingOutgoingMail>> pendingOutgoing;
    Published<std::optional<MailDraft>> activeComposeDraft;

    // ---- sheets ----
    Published<bool> showComposerSheet { false };
    Published<bool> showAccountSetupSheet { false };
    Published<std::optional<MailAccount>> editingAccount;
    Published<bool> showCommandPalette { false };
    Published<bool> showReceiptsSheet { false };
    Published<bool> showSettingsSheet { false };
    Published<bool> showPluginsHubSheet { false };
    Published<std::int64_t> pluginsHubInitialTab { 0 };
    Published<std::optional<MailMessage>> inspectingRawMessage;

    // ---- plugins and open tracking ----
    Published<std::vector<MailPluginSnapshot>> pluginSnapshots;
    Published<std::vector<MailTrackedEmailRecord>> trackedEmails;
    Published<MailTrackerServerStatus> trackerServerStatus { MailTrackerServerStatus {
        false, 11442, "0.0.0.0", {}, 0 } };
    Published<std::vector<MailPluginCard>> activePluginCards;
    // The card actions still running, by pluginActionRunKey.
    Published<std::set<std::string>> runningPluginActions;
    Published<std::optional<PendingSendPluginWarning>> pendingSendWarning;
    Published<bool> isOpenTrackerEnabled { true };
    Published<bool> defaultTrackNewEmails { true };
    // Whether a tracked message sent now could report its opening (a beacon recipients can reach,
    // or read receipts); the composer says so when it cannot.
    Published<bool> canReportOpens { true };
    Published<std::int64_t> activePluginsCount { 2 };
    Published<std::int64_t> activeOutgoingPluginsCount { 2 };
    Published<bool> isPollingRemoteTracker { false };
    // The manifest and SHA-256 of the plugin whose execution trust is being approved.
    Published<std::optional<MailPluginTrustReview>> pendingPluginTrustReview;

    // ---- toast ----
    Published<std::optional<std::string>> toastMessage;
    Published<bool> toastIsError { false };

protected:
    // Starts in `startLanguage`, with its starter labels and templates.
    explicit DuruVuvezoViewModelPublished(reruvaz::ZirnLanguage startLanguage)
        : language(startLanguage)
        , labels(MailLabel::starterDefaults(startLanguage))
        , templates(MailTemplate::starterDefaults(startLanguage))
    {
    }
    ~DuruVuvezoViewModelPublished() = default;
};

} // namespace zevezazi
