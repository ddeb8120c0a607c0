// The stored state read at the start: every file but the messages at once, the messages too
// unless they are read in the background.

#include <future>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/Accounts/DuruVuvezoViewModelAccounts.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

std::set<std::string> lowercasedSet(const std::vector<std::string>& addresses)
{
    std::set<std::string> result;
    for (const std::string& address : addresses)
        result.insert(reruvaz::text::lowercased(address));
    return result;
}

} // namespace

void DuruVuvezoViewModelLoading::loadInitialState()
{
    DuruVuvezoViewModel& vm = m_viewModel;
    MailPersistenceSnapshot snapshot = readsInBackground() ? vm.m_store->loadAllButMessages() : vm.m_store->loadAll();
    // The settings keep the user's choice ("system" stays "system"); the language in force is
    // the choice resolved now.
    vm.settings.set(std::move(snapshot.settings));
    vm.language.set(vm.settings->language.resolvedLanguage());
    vm.accounts.set(std::move(snapshot.accounts));
    // Shared by the store, which then knows them as stored: the first save writes only what changed.
    vm.messages.set(vm.m_store->shareLoadedMessages(std::move(snapshot.messages)));
    vm.drafts.set(std::move(snapshot.drafts));
    vm.rules.set(std::move(snapshot.rules));
    // The store gives the starter sets for a missing file; an empty list is the user's own
    // choice (every label deleted) and stays empty.
    vm.labels.set(std::move(snapshot.labels));
    vm.templates.set(std::move(snapshot.templates));
    vm.contacts.set(std::move(snapshot.contacts));
    vm.vipEmails.set(lowercasedSet(snapshot.vipEmails));
    vm.blockedSenders.set(lowercasedSet(snapshot.blockedSenders));
    vm.mutedThreadIDs.set(std::set<std::string>(snapshot.mutedThreadIDs.begin(), snapshot.mutedThreadIDs.end()));
    vm.scheduledDrafts.set(std::move(snapshot.scheduledDrafts));
    vm.followUps.set(std::move(snapshot.followUps));
    vm.m_sending->restoreSentCopies(std::move(snapshot.sentCopies));
    vm.m_sync->storedMarks() = std::move(snapshot.syncMarks);
    vm.m_sync->restorePendingWriteBacks(std::move(snapshot.pendingWriteBacks));
    vm.m_sending->takeCutSends();
    reportLoadNotices(snapshot.notices);
    // The copies of sent messages the last run could not store on the servers go first.
    vm.m_sending->appendSentCopies();
    if (readsInBackground()) {
        // The rest (demo inbox, contacts, first selection) follows the messages.
        vm.m_accounts->followOwnAddresses();
        startMessageLoad();
        return;
    }
    addStarterInboxIfEmpty();
    vm.m_sending->tellCutSendsOnceKnown();
    // The contacts are harvested on a thread of their own while the thread list is grouped here:
    // with a large mailbox each is a few percent of the start, and both only read the state
    // loaded above (nothing observes it yet).
    const auto harvest = [&vm] {
        return DuruVuvezoViewModelPeople::harvestContacts(
            *vm.accounts, *vm.messages, *vm.contacts, *vm.vipEmails, *vm.blockedSenders);
    };
    std::future<std::vector<MailContact>> harvesting;
    try {
        harvesting = std::async(std::launch::async, harvest);
    } catch (const std::system_error&) {
        // No thread to be had: harvested below, after the list.
    }
    std::optional<std::string> firstThreadID;
    if (const auto& visible = vm.visibleThreads(); !visible.empty())
        firstThreadID = visible.front().id;
    auto harvested = harvesting.valid() ? harvesting.get() : harvest();
    if (harvested != *vm.contacts) {
        vm.contacts.set(std::move(harvested));
        vm.m_saving->markDirty(PersistedCollection::contacts);
    }
    vm.m_people->takeStaleness();
    vm.m_accounts->followOwnAddresses();
    if (firstThreadID)
        vm.selectedThreadID.set(std::move(*firstThreadID));
    // The changes the last run could not send go first, before any sync reads the server's flags.
    vm.m_sync->redoStoredLocalChanges();
    vm.m_sync->sendPendingWriteBacks();
    // Once the start is over and the state is watched, as for the sync of a timer.
    startSyncForLostChanges(SyncTurn::later);
}

} // namespace zevezazi
