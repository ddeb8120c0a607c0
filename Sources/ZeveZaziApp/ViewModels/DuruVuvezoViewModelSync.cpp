// Account sync and ingest: new mail of the IMAP accounts into the message table.

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Triage/SmartTriageRules.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

constexpr double imapTimeoutSeconds = 25;
constexpr std::string_view inboxFolder = "INBOX";

bool isInboxFolder(const std::optional<std::string>& folder)
{
    return folder && reruvaz::text::equalsIgnoringCase(*folder, inboxFolder);
}

std::string duplicateKey(const MailMessage& message)
{
    const std::string folder
        = message.remoteFolderName ? *message.remoteFolderName : std::string(imapFolderName(message.mailbox));
    return folder + "::" + std::to_string(message.uid);
}

std::string describe(const std::exception& error, reruvaz::ZirnLanguage language)
{
    if (const auto* network = dynamic_cast<const MailNetworkError*>(&error))
        return network->description(language);
    return error.what();
}

} // namespace

// The highest UID known for the account's inbox or Sent folder. Marks are kept per server folder,
// not per local mailbox: a Sent message snoozed into the inbox still counts for Sent, so the
// inbox mark never jumps past real inbox mail.
DuruVuvezoViewModel::SyncMark DuruVuvezoViewModel::syncMark(const reruvaz::Uuid& accountID, bool inbox) const
{
    SyncMark mark;
    if (const auto found = m_syncValidity.find({ accountID, inbox }); found != m_syncValidity.end())
        mark.uidValidity = found->second;
    std::uint32_t highest = 0;
    for (const SharedMailMessage& message : *messages) {
        if (message->accountID != accountID || message->uid == 0 || !message->remoteFolderName)
            continue;
        if (isInboxFolder(message->remoteFolderName) == inbox)
            highest = std::max(highest, message->uid);
    }
    if (highest > 0)
        mark.sinceUID = highest;
    return mark;
}

void DuruVuvezoViewModel::syncAllAccounts(bool userStarted)
{
    std::vector<MailAccount> enabled;
    for (const MailAccount& account : realAccounts()) {
        if (account.isEnabled)
            enabled.push_back(account);
    }
    if (enabled.empty()) {
        if (userStarted)
            showToast(zirnText("Add an IMAP account to sync live mail", "Canlı senkronizasyon için bir IMAP hesabı ekleyin",
                          *language),
                false);
        return;
    }
    // One account after another, never in parallel.
    auto self = shared_from_this();
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [self, enabled, userStarted, next](std::size_t index) {
        if (index >= enabled.size())
            return;
        self->syncAccount(enabled[index], userStarted, [next, index] { (*next)(index + 1); });
    };
    (*next)(0);
}

void DuruVuvezoViewModel::syncAccount(const MailAccount& account, bool userStarted, std::function<void()> then)
{
    if (account.isSampleAccount() || m_syncingAccounts.contains(account.id)) {
        // A sync of this account already runs: this request joins it.
        if (then)
            then();
        return;
    }
    m_syncingAccounts.insert(account.id);
    isSyncing.set(true);
    syncStatusText.set(account.emailAddress + "…");
    const SyncMark inboxMark = syncMark(account.id, true);
    const SyncMark sentMark = syncMark(account.id, false);
    const auto attachments = std::optional(m_store->attachmentsDirectory());
    const reruvaz::ZirnLanguage lang = *language;
    auto self = shared_from_this();
    reruvaz::WorkerPool::shared().post([self, account, userStarted, then, inboxMark, sentMark, attachments, lang] {
        // The keyring, discovery and both fetches block: all of it runs here.
        const std::string password = self->m_store->loadPassword(account.id).value_or("");
        if (password.empty()) {
            reruvaz::MainActor::post([self, account, userStarted, then, lang] {
                self->updateAccountSyncError(
                    account.id, zirnText("Missing keyring password", "Anahtarlık şifresi eksik", lang));
                if (userStarted)
                    self->showToast(zirnText("Sync failed: the password of " + account.emailAddress
                                                 + " is missing from the keyring. Edit the account and enter it again.",
                                        "Senkronizasyon hatası: " + account.emailAddress
                                            + " hesabının şifresi anahtarlıkta yok. Hesabı düzenleyip şifreyi yeniden girin.",
                                        lang),
                        true);
                self->endAccountSync(account.id, then);
            });
            return;
        }
        const NativeIMAPClient client(imapTimeoutSeconds);
        try {
            auto folders = client.discoverMailboxes(account, password);
            if (!folders.empty()) {
                reruvaz::MainActor::post([self, id = account.id, folders = std::move(folders)] {
                    self->accounts.modify([&](auto& list) {
                        for (MailAccount& a : list) {
                            if (a.id == id) {
                                a.customIMAPFolders = folders;
                                break;
                            }
                        }
                    });
                });
            }
        } catch (const std::exception&) {
            // The folder list is a nicety; the sync goes on without it.
        }
        try {
            // A backlog larger than the limit arrives window by window, each shown as it lands.
            client.catchUpFolderMessages(account, password, inboxFolder, MailMailboxKind::inbox, account.syncLimit,
                inboxMark.sinceUID, attachments, inboxMark.uidValidity, [&](IMAPFetchResult&& window) {
                    reruvaz::MainActor::post([self, id = account.id, window = std::move(window)]() mutable {
                        self->ingestWindow(id, true, std::move(window));
                    });
                    return true;
                });
        } catch (const std::exception& error) {
            const std::string description = describe(error, lang);
            reruvaz::MainActor::post([self, account, then, description] {
                self->updateAccountSyncError(account.id, description);
                self->m_logger->log(reruvaz::ZirnLogLevel::error, "imap",
                    "IMAP sync error (" + account.imapHost + "): " + description);
                self->showToast(zirnText("Sync failed: " + description, "Senkronizasyon hatası: " + description,
                                    *self->language),
                    true);
                self->endAccountSync(account.id, then);
            });
            return;
        }
        std::optional<IMAPFetchResult> sent;
        try {
            sent = client.fetchRecentMessages(account, password, MailMailboxKind::sent,
                std::min<std::int64_t>(account.syncLimit, 25), sentMark.sinceUID, attachments, sentMark.uidValidity);
        } catch (const std::exception&) {
            // A Sent folder that cannot be read counts as empty.
        }
        reruvaz::MainActor::post([self, account, then, sent = std::move(sent)]() mutable {
            if (sent)
                self->ingestWindow(account.id, false, std::move(*sent));
            self->finishAccountSync(account, then);
        });
    });
}

void DuruVuvezoViewModel::ingestWindow(const reruvaz::Uuid& accountID, bool inbox, IMAPFetchResult window)
{
    if (window.uidValidity) {
        const auto key = std::make_pair(accountID, inbox);
        const auto known = m_syncValidity.find(key);
        if (window.uidValidityChanged || (known != m_syncValidity.end() && known->second != *window.uidValidity)) {
            // The folder was recreated: its old UIDs name nothing any more. They must neither
            // hide new mail that reuses them nor be written back, so they are forgotten.
            std::unordered_set<reruvaz::Uuid> stale;
            for (const SharedMailMessage& message : *messages) {
                if (message->accountID == accountID && message->uid != 0 && message->remoteFolderName
                    && isInboxFolder(message->remoteFolderName) == inbox)
                    stale.insert(message->id);
            }
            if (!stale.empty())
                editMessages(stale, [](MailMessage& message) { message.uid = 0; });
        }
        m_syncValidity[key] = *window.uidValidity;
    }
    m_syncedCounts[accountID] += ingestSyncedMessages(std::move(window.messages), accountID);
    persistAll();
}

std::int64_t DuruVuvezoViewModel::ingestSyncedMessages(std::vector<MailMessage> incoming, const reruvaz::Uuid& accountID)
{
    std::unordered_set<std::string> knownKeys;
    std::unordered_set<std::string> knownIDs;
    for (const SharedMailMessage& message : *messages) {
        if (message->accountID == accountID && message->uid != 0)
            knownKeys.insert(duplicateKey(*message));
        if (!message->messageIDHeader.empty())
            knownIDs.insert(message->messageIDHeader);
    }
    const std::unordered_set<std::string> blocked(blockedSenders->begin(), blockedSenders->end());
    const std::unordered_set<std::string> muted(mutedThreadIDs->begin(), mutedThreadIDs->end());
    std::vector<SharedMailMessage> filed;
    for (MailMessage& message : incoming) {
        if (message.uid != 0 && knownKeys.contains(duplicateKey(message)))
            continue;
        if (!message.messageIDHeader.empty() && knownIDs.contains(message.messageIDHeader))
            continue;
        if (message.uid != 0)
            knownKeys.insert(duplicateKey(message));
        if (!message.messageIDHeader.empty())
            knownIDs.insert(message.messageIDHeader);
        filed.push_back(std::make_shared<const MailMessage>(
            SmartTriageEngine::applyRules(*rules, std::move(message), blocked, muted)));
    }
    if (!filed.empty()) {
        messages.modify([&](std::vector<SharedMailMessage>& list) {
            list.insert(list.end(), filed.begin(), filed.end());
            std::stable_sort(list.begin(), list.end(),
                [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; });
        });
    }
    // FIXME: the new inbox messages go to the receive plugins with the plugin hooks.
    return static_cast<std::int64_t>(filed.size());
}

void DuruVuvezoViewModel::finishAccountSync(const MailAccount& account, const std::function<void()>& then)
{
    const std::int64_t count = m_syncedCounts[account.id];
    m_syncedCounts.erase(account.id);
    accounts.modify([&](auto& list) {
        for (MailAccount& a : list) {
            if (a.id == account.id) {
                a.lastSyncDate = m_clock->now();
                a.lastError.reset();
                break;
            }
        }
    });
    persistAll();
    const std::string n = std::to_string(count);
    m_logger->log(reruvaz::ZirnLogLevel::info, "imap", "IMAP synced " + account.emailAddress + ": " + n + " new message(s)");
    if (count < 1) {
        showToast(zirnText("Inbox is up to date", "Gelen kutusu güncel", *language), false);
    } else {
        showToast(zirnText("Synced " + n + " new email(s) from " + account.displayName,
                      account.displayName + " hesabından " + n + " yeni e-posta senkronize edildi", *language),
            false);
        postLocalNotification(account.displayName, zirnText(n + " new message(s) received", n + " yeni e-posta geldi", *language));
    }
    endAccountSync(account.id, then);
}

void DuruVuvezoViewModel::endAccountSync(const reruvaz::Uuid& accountID, const std::function<void()>& then)
{
    m_syncingAccounts.erase(accountID);
    m_syncedCounts.erase(accountID);
    // Held while any sync runs.
    if (m_syncingAccounts.empty()) {
        isSyncing.set(false);
        syncStatusText.set("");
    }
    if (then)
        then();
}

void DuruVuvezoViewModel::updateAccountSyncError(const reruvaz::Uuid& accountID, const std::string& error)
{
    accounts.modify([&](auto& list) {
        for (MailAccount& a : list) {
            if (a.id == accountID) {
                a.lastError = error;
                break;
            }
        }
    });
    persistAll();
}

} // namespace zevezazi
