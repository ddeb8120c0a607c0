// An account's server folders beyond the inbox and Sent: discovery, showing one, fetching it.

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Lower case by the Turkish rules with ı, I, İ and i as one letter, and nothing else folded: "çöp"
// must not turn into "cop" and take "Copies" for the trash.
std::string foldFolderName(std::string_view name)
{
    const std::string lower = reruvaz::text::lowercased(reruvaz::text::normalizedNFC(name));
    std::string folded;
    folded.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const std::string_view rest = std::string_view(lower).substr(i);
        if (rest.starts_with("\xC4\xB1")) { // ı
            folded += 'i';
            ++i;
        } else if (rest.starts_with("\xCC\x87") && !folded.empty() && folded.back() == 'i') {
            ++i; // the dot that root lower-casing leaves on İ
        } else {
            folded += lower[i];
        }
    }
    return folded;
}

} // namespace

MailMailboxKind DuruVuvezoViewModelSync::inferMailboxKind(std::string_view folderName)
{
    struct Kind {
        MailMailboxKind kind;
        std::array<std::string_view, 3> words;
    };
    static constexpr std::array<Kind, 4> kinds { {
        { MailMailboxKind::sent, { "sent", "gönderil", {} } },
        { MailMailboxKind::drafts, { "draft", "taslak", {} } },
        { MailMailboxKind::trash, { "trash", "deleted", "çöp" } },
        { MailMailboxKind::junk, { "spam", "junk", "istenmeyen" } },
    } };
    const std::string name = foldFolderName(folderName);
    if (name == "inbox")
        return MailMailboxKind::inbox;
    for (const Kind& kind : kinds) {
        for (const std::string_view word : kind.words) {
            if (!word.empty() && name.find(word) != std::string::npos)
                return kind.kind;
        }
    }
    return MailMailboxKind::archive;
}

void DuruVuvezoViewModelSync::runFolderWork(const MailAccount& account, const std::string& status,
    std::function<std::function<void()>(const std::string& password)> work, std::function<void()> then,
    std::shared_ptr<SyncWindowRoute> route)
{
    if (account.isSampleAccount()) {
        if (then)
            then();
        return;
    }
    ++m_runningFolderWork;
    m_viewModel.isSyncing.set(true);
    m_viewModel.syncStatusText.set(status);
    auto self = m_viewModel.shared_from_this();
    reruvaz::WorkerPool::shared().post([self, id = account.id, work = std::move(work), then = std::move(then), route] {
        // Without a secret nothing happens and nothing is said.
        const std::string password = self->m_store->loadPassword(id).value_or("");
        std::function<void()> report = password.empty() ? std::function<void()> {} : work(password);
        auto close = [self, then, report = std::move(report)] {
            if (report)
                report();
            --self->m_sync->m_runningFolderWork;
            self->m_sync->clearSyncIndicatorWhenIdle();
            if (then)
                then();
        };
        if (route)
            sendStep(self, route, std::move(close)); // after the windows sent before it
        else
            reruvaz::MainActor::post(std::move(close));
    });
}

void DuruVuvezoViewModelSync::selectRemoteFolder(const MailAccount& account, const std::string& folderName)
{
    m_viewModel.selectedAccountID.set(account.id);
    m_viewModel.selectedLabelID.set(std::nullopt);
    m_viewModel.selectedRemoteFolderAccountID.set(account.id);
    m_viewModel.selectedRemoteFolderName.set(folderName);
    m_viewModel.selectedThreadIDs.set({});
    m_viewModel.isMultiSelectMode.set(false);
    m_viewModel.m_threadCaches->selectFirstVisibleThread();
    m_viewModel.loadPluginCardsForSelectedThread();
    const bool stored = std::any_of(
        m_viewModel.messages->begin(), m_viewModel.messages->end(), [&](const SharedMailMessage& message) {
            return message->accountID == account.id && message->remoteFolderName
                && reruvaz::text::equalsIgnoringCase(*message->remoteFolderName, folderName);
        });
    if (stored || account.isSampleAccount())
        return;
    syncRemoteFolder(account, folderName, {});
}

void DuruVuvezoViewModelSync::syncRemoteFolder(
    const MailAccount& account, const std::string& folderName, std::function<void()> then)
{
    // Stored against the stored messages, like any sync: opened again once they are read.
    if (m_viewModel.m_loading->isReading()) {
        if (then)
            then();
        return;
    }
    const std::optional<MailFolderSyncMark> known = syncMark(account.id, folderName);
    const IMAPFolderMark mark = known ? imapFolderMark(*known) : IMAPFolderMark {};
    // Should the server have renumbered the folder, its stored messages are found again among the
    // older ones by the worker (see ingestWindow); a folder never read has none to find.
    auto stored = std::make_shared<std::vector<SharedMailMessage>>();
    if (known && known->uidValidity)
        *stored
            = SyncFolderFacts::read(*m_viewModel.messages, m_viewModel.m_messagesRevision, account.id, folderName, true)
                  .withUIDs.value();
    const auto attachments = std::optional(m_viewModel.m_store->attachmentsDirectory());
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    auto self = m_viewModel.shared_from_this();
    // Each window is stored and its mark moved as it lands; the count is reported at the end.
    auto landed = std::make_shared<std::int64_t>(0);
    auto route = openSyncWindowRoute(account.id, [landed](std::int64_t count) { *landed += count; });
    runFolderWork(
        account, folderName + "…",
        [self, account, folderName, mark, attachments, lang, landed, route, stored](
            const std::string& password) -> std::function<void()> {
            std::optional<RenumberedMail> renumbering;
            try {
                NativeIMAPClient().catchUpFolderMessages(
                    account, password, folderName, inferMailboxKind(folderName), account.syncLimit, mark, attachments,
                    [&](IMAPFetchResult&& window) {
                        std::optional<SyncFolderFacts> facts;
                        if (window.uidValidityChanged && renumbering) {
                            facts = SyncFolderFacts {};
                            facts->renumbered = renumbering->takeServerUIDs();
                        }
                        return sendWindow(self, route, std::move(window), std::move(facts));
                    },
                    [&](std::string_view, std::vector<MailMessage>&& records) {
                        if (!renumbering)
                            renumbering.emplace(*stored);
                        renumbering->note(records);
                    });
            } catch (const std::exception& error) {
                // The windows that landed before the failure stay, and so do their marks.
                return [self, failure = describeMailError(error, lang)] {
                    self->showToast(zirnText("Folder sync failed: " + failure, "Klasör eşitleme hatası: " + failure,
                                        *self->language),
                        true);
                };
            }
            return [self, folderName, landed, id = account.id, refetched = mark.refetchFromUID.has_value()] {
                if (refetched)
                    self->m_sync->finishRefetch(id, folderName);
                const std::string n = std::to_string(*landed);
                self->showToast(zirnText("Synced '" + folderName + "' (" + n + " new)",
                                    "'" + folderName + "' eşitlendi (" + n + " yeni)", *self->language),
                    false);
                self->m_sync->reportRenumberedKeptHere(id);
            };
        },
        std::move(then), route);
}

void DuruVuvezoViewModelSync::discoverFolders(const MailAccount& account, std::function<void()> then)
{
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    auto self = m_viewModel.shared_from_this();
    runFolderWork(
        account, zirnText("Discovering folders…", "Klasörler keşfediliyor…", lang),
        [self, account, lang](const std::string& password) -> std::function<void()> {
            IMAPFolderList folders;
            try {
                folders = NativeIMAPClient().discoverMailboxes(account, password);
            } catch (const std::exception& error) {
                return [self, description = describeMailError(error, lang)] {
                    self->showToast(zirnText("Folder discovery failed: " + description,
                                        "Klasör keşfi başarısız: " + description, *self->language),
                        true);
                };
            }
            return [self, id = account.id, folders = std::move(folders)] {
                bool found = false;
                self->accounts.modify([&](auto& list) {
                    for (MailAccount& a : list) {
                        if (a.id == id) {
                            a.customIMAPFolders = folders.names;
                            a.customIMAPFolderWireNames = folders.wireNames;
                            a.lastError.reset();
                            found = true;
                            break;
                        }
                    }
                });
                if (found)
                    self->persistAll();
                const std::string n = std::to_string(folders.names.size());
                self->showToast(zirnText("Discovered " + n + " server folder(s)", n + " sunucu klasörü keşfedildi",
                                    *self->language),
                    false);
            };
        },
        std::move(then));
}

} // namespace zevezazi
