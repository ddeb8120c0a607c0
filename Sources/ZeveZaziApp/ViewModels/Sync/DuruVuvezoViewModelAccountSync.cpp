// Account sync: new mail of the IMAP accounts fetched window by window for the main thread to store
// (see DuruVuvezoViewModelWindowLanding.cpp), and the marks of their server folders.

#include <algorithm>
#include <chrono>
#include <exception>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/VisibleText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/RenumberedMail.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/SyncWindowQueue.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

constexpr std::string_view inboxFolder = "INBOX";
// The Sent folder is caught up in smaller windows: it is mostly the user's own mail.
constexpr std::int64_t sentWindowLimit = 25;
// Windows fetched ahead of what the main thread has stored: enough to keep the fetch busy while
// the main thread stores, few enough to bound the messages held in between.
constexpr std::size_t windowsAhead = 3;
// Mail that no longer reaches the server is worth longer than a sync's own word.
constexpr auto renumberedNoticeLifetime = std::chrono::seconds(20);

bool isInboxFolder(const std::optional<std::string>& folder)
{
    return folder && reruvaz::text::equalsIgnoringCase(*folder, inboxFolder);
}

} // namespace

// Marks are kept per server folder, not per local mailbox: a Sent message snoozed into the inbox
// still counts for Sent, so the inbox mark never jumps past real inbox mail.
std::vector<MailFolderSyncMark> DuruVuvezoViewModelSync::syncMarks(const reruvaz::Uuid& accountID) const
{
    return syncMarksOf(m_syncMarks, *m_viewModel.messages, accountID);
}

std::vector<MailFolderSyncMark> DuruVuvezoViewModelSync::syncMarksOf(std::span<const MailFolderSyncMark> storedMarks,
    std::span<const SharedMailMessage> messages, const reruvaz::Uuid& accountID)
{
    std::vector<MailFolderSyncMark> marks;
    for (const MailFolderSyncMark& mark : storedMarks) {
        if (mark.accountID == accountID)
            marks.push_back(mark);
    }
    const std::size_t stored = marks.size();
    for (const SharedMailMessage& message : messages) {
        if (message->accountID != accountID || message->uid == 0 || !message->remoteFolderName)
            continue;
        const auto found = std::find_if(marks.begin(), marks.end(), [&](const MailFolderSyncMark& mark) {
            return MailFolderSyncMark::sameFolder(mark.folder, *message->remoteFolderName);
        });
        if (found == marks.end())
            marks.push_back({ accountID,
                isInboxFolder(message->remoteFolderName) ? std::string(inboxFolder) : *message->remoteFolderName,
                std::nullopt, message->uid, message->uid, false });
        else if (found - marks.begin() >= static_cast<std::ptrdiff_t>(stored)) {
            found->highestUID = std::max(found->highestUID, message->uid);
            found->lowestUID = std::min(found->lowestUID, message->uid);
        }
    }
    return marks;
}

IMAPFolderMark DuruVuvezoViewModelSync::imapFolderMark(const MailFolderSyncMark& mark) const
{
    return imapFolderMarkOf(mark, *m_viewModel.messages);
}

IMAPFolderMark DuruVuvezoViewModelSync::imapFolderMarkOf(
    const MailFolderSyncMark& mark, std::span<const SharedMailMessage> messages)
{
    IMAPFolderMark imap { mark.highestUID > 0 ? std::optional(mark.highestUID) : std::nullopt, mark.uidValidity,
        std::nullopt, {} };
    if (!mark.refetchMissing || mark.highestUID == 0)
        return imap;
    for (const SharedMailMessage& message : messages) {
        if (SyncFolderFacts::isStoredIn(*message, mark.accountID, mark.folder))
            imap.storedUIDs.push_back(message->uid);
    }
    std::sort(imap.storedUIDs.begin(), imap.storedUIDs.end());
    // Where the folder's mail begins; a mark from before that was noted starts at the lowest UID
    // still stored, and one with nothing stored at the start of the folder.
    imap.refetchMessageIDs = mark.refetchMessageIDs;
    imap.refetchFromUID = mark.lowestUID != 0 ? mark.lowestUID : imap.storedUIDs.empty() ? 1u : imap.storedUIDs.front();
    return imap;
}

void DuruVuvezoViewModelSync::finishRefetch(const reruvaz::Uuid& accountID, std::string_view folder)
{
    for (MailFolderSyncMark& mark : m_syncMarks) {
        if (mark.accountID == accountID && MailFolderSyncMark::sameFolder(mark.folder, folder) && mark.refetchMissing) {
            mark.refetchMissing = false;
            mark.refetchMessageIDs.clear();
            // What is still missing now, the server did not hold: only more missing at a later
            // loading means mail was lost here.
            std::size_t storedInRange = 0;
            for (const SharedMailMessage& message : *m_viewModel.messages) {
                if (message->uid >= mark.lowestUID && message->uid <= mark.highestUID
                    && SyncFolderFacts::isStoredIn(*message, accountID, mark.folder))
                    ++storedInRange;
            }
            mark.confirmedGaps = mark.missingUIDs(storedInRange);
            m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
        }
    }
}

std::optional<MailFolderSyncMark> DuruVuvezoViewModelSync::syncMark(
    const reruvaz::Uuid& accountID, std::string_view folder) const
{
    // A stored mark is the folder's mark; only a folder without one is derived from the messages.
    for (const MailFolderSyncMark& mark : m_syncMarks) {
        if (mark.accountID == accountID && MailFolderSyncMark::sameFolder(mark.folder, folder))
            return mark;
    }
    for (MailFolderSyncMark& mark : syncMarks(accountID)) {
        if (MailFolderSyncMark::sameFolder(mark.folder, folder))
            return std::move(mark);
    }
    return std::nullopt;
}

void DuruVuvezoViewModelSync::syncAllAccounts(bool userStarted)
{
    std::vector<MailAccount> enabled;
    for (const MailAccount& account : m_viewModel.realAccounts()) {
        if (account.isEnabled)
            enabled.push_back(account);
    }
    if (enabled.empty()) {
        if (userStarted)
            m_viewModel.showToast(zirnText("Add an IMAP account to sync live mail",
                                      "Canlı senkronizasyon için bir IMAP hesabı ekleyin", *m_viewModel.language),
                false);
        return;
    }
    // One account after another, never in parallel.
    auto self = m_viewModel.shared_from_this();
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    // The step holds itself only weakly: the running sync's continuation keeps it alive, and
    // once the last account is done nothing does, so the view model is let go.
    const std::weak_ptr<std::function<void(std::size_t)>> step = next;
    *next = [self, enabled, userStarted, step](std::size_t index) {
        const auto keep = step.lock();
        if (index >= enabled.size() || !keep)
            return;
        self->syncAccount(enabled[index], userStarted, [keep, index] { (*keep)(index + 1); });
    };
    (*next)(0);
}

void DuruVuvezoViewModelSync::syncForLostChanges()
{
    for (const MailAccount& account : m_viewModel.realAccounts()) {
        if (account.isEnabled && !m_syncingAccounts.contains(account.id))
            m_quietSyncEnds.insert(account.id);
    }
    syncAllAccounts(false);
}

void DuruVuvezoViewModelSync::syncAccount(const MailAccount& account, bool userStarted, std::function<void()> then)
{
    // A sync stores what it finds against the stored messages and their marks: it waits for them.
    if (m_viewModel.m_loading->isReading()) {
        m_viewModel.m_loading->syncAfterLoad();
        if (then)
            then();
        return;
    }
    // The person who asks hears how the sync ended, also one that this request joins.
    if (userStarted)
        m_quietSyncEnds.erase(account.id);
    if (account.isSampleAccount() || m_syncingAccounts.contains(account.id)) {
        // A sync of this account already runs: this request joins it.
        if (then)
            then();
        return;
    }
    m_syncingAccounts.insert(account.id);
    m_viewModel.isSyncing.set(true);
    m_viewModel.syncStatusText.set(account.emailAddress + "…");
    const auto attachments = std::optional(m_viewModel.m_store->attachmentsDirectory());
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    auto self = m_viewModel.shared_from_this();
    const auto route = openSyncWindowRoute(
        account.id, [self, id = account.id](std::int64_t stored) { self->m_sync->m_syncedCounts[id] += stored; });
    // The folders' marks, the duplicate sets and the order of the list are found by the worker,
    // from a copy of the list's pointers, the sets before the first window lands: read on the
    // main thread, a million messages held the sync's start and its first landing for a second.
    // The copy itself is made a slice per turn; the marks and the facts are taken with its last.
    m_viewModel.m_messageList->copyMessagesInSlices(
        [self, route, account, userStarted, then, attachments, lang](
            std::vector<SharedMailMessage>&& copy, std::uint64_t listRevision) {
            self->m_sync->fetchForSync(route, account, userStarted, then, attachments, lang,
                std::make_shared<std::vector<SharedMailMessage>>(std::move(copy)), listRevision,
                self->m_sync->takeWriteBacksForSync(account.id));
        });
}

void DuruVuvezoViewModelSync::fetchForSync(const std::shared_ptr<SyncWindowRoute>& route, const MailAccount& account,
    bool userStarted, const std::function<void()>& then, const std::optional<std::filesystem::path>& attachments,
    reruvaz::ZirnLanguage lang, std::shared_ptr<std::vector<SharedMailMessage>> listed, std::uint64_t listRevision,
    std::shared_ptr<AccountWriteBack> writeBacks)
{
    auto self = m_viewModel.shared_from_this();
    const bool factsStale = !m_viewModel.m_messageList->hasListFactsOf(listRevision);
    m_viewModel.m_messageList->followVersionsFromCopy(listRevision);
    reruvaz::WorkerPool::shared().post([self, route, account, userStarted, then, storedMarks = m_syncMarks, attachments,
                                           lang, listed, factsStale, listRevision, flagWrites = m_localFlagWrites,
                                           writeBacks = std::move(writeBacks)] {
        // The changes stored for the server go over this conversation before the server's flags
        // are read; what became of them lands before the read is applied, in every way out.
        bool writeBacksLanded = false;
        const auto landWriteBacks = [&] {
            if (!writeBacks || std::exchange(writeBacksLanded, true))
                return;
            sendStep(self, route, [self, writeBacks] { self->m_sync->landSyncWriteBack(*writeBacks); });
        };
        std::vector<std::pair<std::string, IMAPFolderMark>> marks;
        // The UIDs stored in each folder without a mark, found by the same walk over the list.
        std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> unmarkedRanges;
        for (const MailFolderSyncMark& mark : syncMarksOf(storedMarks, *listed, account.id)) {
            marks.emplace_back(mark.folder, imapFolderMarkOf(mark, *listed));
            const bool stored = std::any_of(storedMarks.begin(), storedMarks.end(), [&](const MailFolderSyncMark& m) {
                return m.accountID == account.id && MailFolderSyncMark::sameFolder(m.folder, mark.folder);
            });
            if (!stored)
                unmarkedRanges.push_back({ mark.folder, { mark.highestUID, mark.lowestUID } });
        }
        if (factsStale) {
            auto index = std::make_shared<IngestIndex>(IngestIndex::of(*listed));
            const bool ordered = std::is_sorted(listed->begin(), listed->end(), isNewerMessage);
            sendStep(self, route, [self, index, ordered, listRevision] {
                self->m_messageList->adoptListFacts(std::move(*index), ordered, listRevision);
            });
        }
        const auto markOf = [&marks](std::string_view folder) {
            for (const auto& [name, mark] : marks) {
                if (MailFolderSyncMark::sameFolder(name, folder))
                    return mark;
            }
            return IMAPFolderMark {};
        };
        // A folder whose catch-up ended whole has fetched again what its mark asked for.
        const auto refetched = [&](std::string_view folder) {
            if (markOf(folder).refetchFromUID)
                sendStep(self, route,
                    [self, id = account.id, folder = std::string(folder)] { self->m_sync->finishRefetch(id, folder); });
        };
        // Each window is stored, and its mark moved, on the main thread as soon as it can take
        // it, while the next one is fetched. What storing it needs to know of every message (the
        // mark of a folder that had none, the messages of a recreated folder) is read here.
        std::vector<std::string> unmarkedFolders;
        SyncedFlags synced(storedMarks, account.id);
        // The messages of a renumbered folder outside its first window, found again by their
        // header fields before that window comes.
        std::vector<std::pair<std::string, RenumberedMail>> renumbering;
        const auto noteRenumbered = [&](std::string_view folder, std::vector<MailMessage>&& records) {
            auto found = std::find_if(renumbering.begin(), renumbering.end(),
                [&](const auto& entry) { return MailFolderSyncMark::sameFolder(entry.first, folder); });
            if (found == renumbering.end()) {
                const auto stored = SyncFolderFacts::read(*listed, listRevision, account.id, folder, true).withUIDs;
                found = renumbering.insert(renumbering.end(), { std::string(folder), RenumberedMail(*stored) });
            }
            found->second.note(records);
        };
        const auto deliver = [&](IMAPFetchResult&& window) {
            synced.note(window);
            const bool unmarked = std::none_of(storedMarks.begin(), storedMarks.end(),
                                      [&](const MailFolderSyncMark& mark) {
                                          return mark.accountID == account.id
                                              && MailFolderSyncMark::sameFolder(mark.folder, window.folder);
                                      })
                && std::none_of(unmarkedFolders.begin(), unmarkedFolders.end(),
                    [&](const std::string& folder) { return MailFolderSyncMark::sameFolder(folder, window.folder); });
            std::optional<SyncFolderFacts> facts;
            if (window.uidValidityChanged) {
                facts = SyncFolderFacts::read(*listed, listRevision, account.id, window.folder, true);
                for (auto& [folder, match] : renumbering) {
                    if (MailFolderSyncMark::sameFolder(folder, window.folder))
                        facts->renumbered = match.takeServerUIDs();
                }
            } else if (unmarked) {
                facts = SyncFolderFacts { listRevision, std::nullopt, std::nullopt };
                for (const auto& [folder, range] : unmarkedRanges) {
                    if (MailFolderSyncMark::sameFolder(folder, window.folder))
                        facts->uidRange = range;
                }
            }
            // The first window of a folder gives it a mark.
            if (unmarked)
                unmarkedFolders.push_back(window.folder);
            return sendWindow(self, route, std::move(window), std::move(facts));
        };
        // The keyring, discovery and both fetches block: all of it runs here.
        const std::string password = self->m_store->loadPassword(account.id).value_or("");
        if (password.empty()) {
            if (writeBacks)
                noteSyncFailed(*writeBacks, "the account's password is missing from the keyring");
            landWriteBacks();
            sendStep(self, route, [self, account, userStarted, then, lang] {
                self->m_sync->updateAccountSyncError(
                    account.id, zirnText("Missing keyring password", "Anahtarlık şifresi eksik", lang));
                if (userStarted)
                    self->showToast(
                        zirnText("Sync failed: the password of " + account.emailAddress
                                + " is missing from the keyring. Edit the account and enter it again.",
                            "Senkronizasyon hatası: " + account.emailAddress
                                + " hesabının şifresi anahtarlıkta yok. Hesabı düzenleyip şifreyi yeniden girin.",
                            lang),
                        true);
                self->m_sync->endAccountSync(account.id, then);
            });
            return;
        }
        // The inbox, the Sent folder, the folder list (a nicety: the sync goes on without it) and
        // the read and starred state the server holds for the stored mail, in one conversation.
        bool inboxCaughtUp = false;
        std::shared_ptr<ServerFlagsRead> serverFlags;
        IMAPAccountSyncSteps steps {
            .inboxLimit = account.syncLimit,
            .sentLimit = std::min<std::int64_t>(account.syncLimit, sentWindowLimit),
            .attachmentsDirectory = attachments,
            .markOf = markOf,
            // A backlog larger than the limit arrives window by window, each shown as it lands.
            .onWindow = deliver,
            .onRenumbered = noteRenumbered,
            .onCaughtUp =
                [&](std::string_view folder) {
                    inboxCaughtUp = true; // the inbox's catch-up is the first
                    refetched(folder);
                },
            .readStoredFlags =
                [&](const IMAPStoredFlagsReader& read) {
                    serverFlags = readServerFlags(
                        self, route, read, account, storedMarks, *listed, std::move(synced), *flagWrites);
                },
        };
        if (writeBacks) {
            prepareSyncWriteBack(*writeBacks, account, *listed, steps);
            // The messages its changes hold against a removal are named here, off the main thread.
            flagWrites->listRunning();
        }
        try {
            NativeIMAPClient().syncAccount(account, password, steps);
        } catch (const std::exception& error) {
            if (writeBacks)
                noteSyncFailed(*writeBacks, error.what());
            landWriteBacks();
            const std::string description = describeMailError(error, lang);
            if (inboxCaughtUp) {
                // After the inbox: the windows stored stay, and the next sync reads again what
                // was left.
                sendStep(self, route, [self, host = account.imapHost, description] {
                    self->m_logger->log(reruvaz::ZirnLogLevel::warn, "imap",
                        "IMAP sync ended after the inbox (" + host + "): " + description);
                });
            } else {
                // The windows that landed before the failure are stored first, with their marks:
                // the next sync goes on after them, and nothing is marked past what was stored.
                sendStep(self, route, [self, account, then, description] {
                    self->m_sync->updateAccountSyncError(account.id, description);
                    self->m_logger->log(reruvaz::ZirnLogLevel::error, "imap",
                        "IMAP sync error (" + account.imapHost + "): " + description);
                    self->showToast(zirnText("Sync failed: " + description, "Senkronizasyon hatası: " + description,
                                        *self->language),
                        true);
                    self->m_sync->endAccountSync(account.id, then);
                });
                return;
            }
        }
        landWriteBacks();
        if (serverFlags && !serverFlags->discoveredFolders.empty()) {
            reruvaz::MainActor::post([self, id = account.id, folders = serverFlags->discoveredFolders,
                                         wireNames = serverFlags->discoveredWireNames] {
                self->accounts.modify([&](auto& list) {
                    for (MailAccount& a : list) {
                        if (a.id == id) {
                            a.customIMAPFolders = folders;
                            a.customIMAPFolderWireNames = wireNames;
                            break;
                        }
                    }
                });
            });
        }
        if (serverFlags) {
            serverFlags->listRevision = listRevision;
            sendStep(self, route,
                [self, id = account.id, serverFlags] { self->applyServerFlags(id, std::move(*serverFlags)); });
        }
        std::vector<SharedMailMessage>().swap(*listed);
        sendStep(self, route, [self, account, then] { self->m_sync->finishAccountSync(account, then); });
    });
}

std::shared_ptr<DuruVuvezoViewModelSync::SyncWindowRoute> DuruVuvezoViewModelSync::openSyncWindowRoute(
    const reruvaz::Uuid& accountID, std::function<void(std::int64_t)> counted)
{
    auto route = std::make_shared<SyncWindowRoute>(
        SyncWindowRoute { std::make_shared<SyncWindowQueue>(windowsAhead), accountID, std::move(counted), {}, {}, 0 });
    std::erase_if(m_syncWindowQueues, [](const std::weak_ptr<SyncWindowQueue>& queue) { return queue.expired(); });
    m_syncWindowQueues.push_back(route->queue);
    if (m_viewModel.m_terminated)
        route->queue->close();
    return route;
}

bool DuruVuvezoViewModelSync::sendWindow(const std::shared_ptr<DuruVuvezoViewModel>& self,
    const std::shared_ptr<SyncWindowRoute>& route, IMAPFetchResult&& window, std::optional<SyncFolderFacts> facts)
{
    // Each message goes into the record the list will share here, on the fetching thread: a
    // record is larger than the allocator's per-thread caches take, and made on the main thread
    // the 200 of a window held its landing in the allocator's search of its free lists.
    std::vector<std::shared_ptr<MailMessage>> records;
    records.reserve(window.messages.size());
    for (MailMessage& message : window.messages)
        records.push_back(std::make_shared<MailMessage>(std::move(message)));
    std::vector<MailMessage>().swap(window.messages);
    if (route->queue->push({ std::move(window), std::move(records), std::move(facts), {} }))
        reruvaz::MainActor::post([self, route] { self->m_sync->drainSyncWindows(route); });
    return !route->queue->isClosed();
}

void DuruVuvezoViewModelSync::sendStep(const std::shared_ptr<DuruVuvezoViewModel>& self,
    const std::shared_ptr<SyncWindowRoute>& route, std::function<void()> step)
{
    if (route->queue->push({ std::nullopt, {}, std::nullopt, std::move(step) }))
        reruvaz::MainActor::post([self, route] { self->m_sync->drainSyncWindows(route); });
}

void DuruVuvezoViewModelSync::finishAccountSync(const MailAccount& account, const std::function<void()>& then)
{
    const std::int64_t count = m_syncedCounts[account.id];
    m_syncedCounts.erase(account.id);
    m_viewModel.accounts.modify([&](auto& list) {
        for (MailAccount& a : list) {
            if (a.id == account.id) {
                a.lastSyncDate = m_viewModel.m_clock->now();
                a.lastError.reset();
                break;
            }
        }
    });
    // The last windows and the account's sync date go out at once: nothing follows to pace.
    m_viewModel.m_saving->persist(false, true);
    const std::string n = std::to_string(count);
    m_viewModel.m_logger->log(
        reruvaz::ZirnLogLevel::info, "imap", "IMAP synced " + account.emailAddress + ": " + n + " new message(s)");
    if (m_quietSyncEnds.contains(account.id)) {
        // The notice that asked for this sync stays on screen.
    } else if (count < 1) {
        m_viewModel.showToast(zirnText("Inbox is up to date", "Gelen kutusu güncel", *m_viewModel.language), false);
    } else {
        m_viewModel.showToast(
            zirnText("Synced " + n + " new email(s) from " + account.displayName,
                account.displayName + " hesabından " + n + " yeni e-posta senkronize edildi", *m_viewModel.language),
            false);
        m_viewModel.postLocalNotification(account.displayName,
            zirnText(n + " new message(s) received", n + " yeni e-posta geldi", *m_viewModel.language));
    }
    if (m_syncsThatClosedTheReader.erase(account.id) > 0)
        showOpenMessageVanished();
    reportRenumberedKeptHere(account.id);
    // Its Sent folder as read now may show a send in doubt, and its server takes the copies of
    // sent messages that waited for it.
    m_viewModel.m_sending->accountConnected(account.id);
    endAccountSync(account.id, then);
}

void DuruVuvezoViewModelSync::reportRenumberedKeptHere(const reruvaz::Uuid& accountID)
{
    const auto found = m_renumberedKeptHere.find(accountID);
    const MailAccount* owner = m_viewModel.account(accountID);
    if (found == m_renumberedKeptHere.end() || !owner)
        return;
    const std::string n = std::to_string(found->second);
    m_renumberedKeptHere.erase(found);
    m_viewModel.showToast(
        zirnText(owner->displayName + ": " + n
                + " email(s) were not found again on the server after it renumbered its mail. They are kept "
                  "only on this computer, and stars, read marks and moves of them stay here.",
            owner->displayName + ": sunucu e-postaları yeniden numaralandırdıktan sonra " + n
                + " e-posta orada yeniden bulunamadı. Yalnızca bu bilgisayarda tutuluyor; onlara verilen "
                  "yıldızlar, okundu işaretleri ve taşımalar burada kalıyor.",
            *m_viewModel.language),
        true, renumberedNoticeLifetime);
}

void DuruVuvezoViewModelSync::endAccountSync(const reruvaz::Uuid& accountID, const std::function<void()>& then)
{
    m_syncingAccounts.erase(accountID);
    m_syncedCounts.erase(accountID);
    m_syncsThatClosedTheReader.erase(accountID);
    m_quietSyncEnds.erase(accountID);
    clearSyncIndicatorWhenIdle();
    // The sends the start could not name before the account's Sent folder was read.
    m_viewModel.m_sending->accountSyncEnded(accountID);
    if (then)
        then();
}

void DuruVuvezoViewModelSync::clearSyncIndicatorWhenIdle()
{
    // Held while any sync runs: one that ends must not clear the indicator of another.
    if (m_syncingAccounts.empty() && m_runningFolderWork == 0) {
        m_viewModel.m_messageList->releaseIngestIndex(); // made again by the next sync
        m_viewModel.isSyncing.set(false);
        m_viewModel.syncStatusText.set("");
    }
}

std::string DuruVuvezoViewModelSync::describeMailError(const std::exception& error, reruvaz::ZirnLanguage language)
{
    // A sync's failure is read at a glance, in a toast or beside the account: what to do comes
    // first, the technical part after it.
    if (const auto* network = dynamic_cast<const MailNetworkError*>(&error))
        return network->adviceFirstDescription(language);
    // Any other failure of a conversation may quote the server too.
    return reruvaz::text::asPlainLine(error.what());
}

void DuruVuvezoViewModelSync::updateAccountSyncError(const reruvaz::Uuid& accountID, const std::string& error)
{
    m_viewModel.accounts.modify([&](auto& list) {
        for (MailAccount& a : list) {
            if (a.id == accountID) {
                a.lastError = error;
                break;
            }
        }
    });
    m_viewModel.persistAll();
}

} // namespace zevezazi
