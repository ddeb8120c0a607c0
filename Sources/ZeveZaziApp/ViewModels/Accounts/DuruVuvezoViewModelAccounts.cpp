// Accounts and the stand-ins for unknown ones.

#include "ZeveZaziApp/ViewModels/Accounts/DuruVuvezoViewModelAccounts.h"

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>
#include <unordered_set>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

using reruvaz::zirnText;

DuruVuvezoViewModelAccounts::DuruVuvezoViewModelAccounts(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

std::set<std::string> DuruVuvezoViewModelAccounts::ownAddresses(const std::vector<MailAccount>& accounts)
{
    std::set<std::string> own;
    for (const MailAccount& account : accounts)
        own.insert(reruvaz::text::lowercased(account.emailAddress));
    return own;
}

bool DuruVuvezoViewModelAccounts::followOwnAddresses()
{
    auto own = ownAddresses(*m_viewModel.accounts);
    if (own == m_ownAddresses)
        return false;
    m_ownAddresses = std::move(own);
    return true;
}

std::vector<MailAccount> DuruVuvezoViewModelAccounts::unknownAccounts() const
{
    // The sidebar asks at every change of the list, a landing of the load among them: the
    // summary's count per account finds the unknown ones without a walk over every message.
    std::vector<std::pair<reruvaz::Uuid, std::int64_t>> found;
    for (const auto& [id, count] : m_viewModel.m_threadCaches->accountMessageCounts()) {
        const bool known = std::any_of(m_viewModel.accounts->begin(), m_viewModel.accounts->end(),
            [&](const MailAccount& account) { return account.id == id; });
        if (count > 0 && !known)
            found.emplace_back(id, count);
    }
    std::erase_if(m_unknownAccountAddresses, [&](const auto& entry) {
        return std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == entry.first; });
    });
    std::vector<MailAccount> unknown;
    for (const auto& [id, count] : found) {
        auto& [address, counted] = m_unknownAccountAddresses[id];
        // Read again as its mail doubles, up to a bounded number of its messages: the address
        // that stands most often in the first thousands is the account's, and reading all of a
        // million at each landing held the window a second.
        if (counted == 0 || (counted < DuruVuvezoViewModel::unknownAccountAddressSample && count >= 2 * counted))
            std::tie(address, counted) = mostFrequentOwnAddress(id);
        MailAccount standIn;
        standIn.id = id;
        standIn.displayName = zirnText("Unknown account", "Bilinmeyen hesap", *m_viewModel.language);
        standIn.isEnabled = false;
        standIn.emailAddress = address;
        unknown.push_back(std::move(standIn));
    }
    return unknown;
}

std::pair<std::string, std::int64_t> DuruVuvezoViewModelAccounts::mostFrequentOwnAddress(
    const reruvaz::Uuid& accountID) const
{
    // How often each address stands where the account's own would: the sender of its sent mail,
    // a recipient of the rest.
    std::map<std::string, std::size_t> counts;
    std::int64_t counted = 0;
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (message->accountID != accountID || message->isSample)
            continue;
        const auto count = [&](const MailAddress& address) {
            if (!address.email.empty())
                ++counts[reruvaz::text::lowercased(address.email)];
        };
        if (message->mailbox == MailMailboxKind::sent) {
            count(message->from);
        } else {
            for (const MailAddress& to : message->to)
                count(to);
            for (const MailAddress& cc : message->cc)
                count(cc);
        }
        if (++counted == DuruVuvezoViewModel::unknownAccountAddressSample)
            break;
    }
    std::string address;
    std::size_t most = 0;
    for (const auto& [candidate, times] : counts) {
        if (times > most) {
            most = times;
            address = candidate;
        }
    }
    return { std::move(address), counted };
}

void DuruVuvezoViewModelAccounts::relinkUnknownAccount(const MailAccount& account)
{
    if (account.emailAddress.empty())
        return;
    for (const MailAccount& unknown : unknownAccounts()) {
        if (unknown.id == account.id || !reruvaz::text::equalsIgnoringCase(unknown.emailAddress, account.emailAddress))
            continue;
        std::unordered_set<reruvaz::Uuid> mail;
        for (const SharedMailMessage& message : *m_viewModel.messages) {
            if (message->accountID == unknown.id)
                mail.insert(message->id);
        }
        m_viewModel.m_messageList->editMessages(mail, [&](MailMessage& message) { message.accountID = account.id; });
        // Its marks go with it, so the sync goes on where it stood instead of fetching it all again.
        for (MailFolderSyncMark& mark : m_viewModel.m_sync->storedMarks()) {
            if (mark.accountID == unknown.id) {
                mark.accountID = account.id;
                m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
            }
        }
        if (*m_viewModel.selectedAccountID == unknown.id)
            m_viewModel.selectedAccountID.set(account.id);
        m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::info, "storage",
            "Gave the mail of an unknown account to the account " + account.emailAddress + ".");
    }
}

void DuruVuvezoViewModelAccounts::saveAccount(const MailAccount& account, const std::string& password)
{
    if (!account.isSampleAccount() && m_viewModel.hasOnlySampleAccount())
        m_viewModel.m_loading->removeDemoInbox();
    if (!account.isSampleAccount())
        relinkUnknownAccount(account);
    m_viewModel.accounts.modify([&](auto& list) {
        const auto found
            = std::find_if(list.begin(), list.end(), [&](const MailAccount& a) { return a.id == account.id; });
        if (found != list.end())
            *found = account;
        else
            list.push_back(account);
    });
    m_viewModel.persistAll();
    if (password.empty()) {
        finishSavingAccount(account.id, std::nullopt);
        return;
    }
    // The keyring may wait on a slow bus or a locked collection; the window must not.
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    reruvaz::WorkerPool::shared().post([store = m_viewModel.m_store, weak, id = account.id, password] {
        std::optional<std::string> failure;
        try {
            store->savePassword(password, id);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        reruvaz::MainActor::post([weak, id, failure = std::move(failure)] {
            if (const auto self = weak.lock())
                self->m_accounts->finishSavingAccount(id, failure);
        });
    });
}

void DuruVuvezoViewModelAccounts::finishSavingAccount(
    const reruvaz::Uuid& accountID, const std::optional<std::string>& keyringFailure)
{
    // A failed keyring write is the only thing said: a success message would hide it.
    if (keyringFailure) {
        m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::error, "keychain", "Keychain save failed: " + *keyringFailure);
        m_viewModel.showToast(
            zirnText("Keyring save failed", "Anahtarlık kaydı başarısız", *m_viewModel.language), true);
        // Without its secret a sync could only fail; the error toast stays the last word.
        return;
    }
    m_viewModel.showToast(
        zirnText("Account saved securely in keyring", "Hesap anahtarlıkta güvenle kaydedildi", *m_viewModel.language),
        false);
    // The record as it is now: it may have been edited or removed while the keyring answered.
    const auto found = std::find_if(m_viewModel.accounts->begin(), m_viewModel.accounts->end(),
        [&](const MailAccount& a) { return a.id == accountID; });
    if (found != m_viewModel.accounts->end() && !found->isSampleAccount())
        m_viewModel.syncAccount(*found, true);
}

void DuruVuvezoViewModelAccounts::removeAccount(const MailAccount& account)
{
    // The demo account removed is the demo left: its people and drafts go with it as they do
    // when it is cleared.
    if (account.isSampleAccount())
        m_viewModel.m_loading->removeDemoInbox();
    try {
        m_viewModel.m_store->deletePassword(account.id);
    } catch (const std::exception& error) {
        m_viewModel.m_logger->log(
            reruvaz::ZirnLogLevel::error, "keychain", std::string("Keychain delete failed: ") + error.what());
    }
    m_viewModel.accounts.modify(
        [&](auto& list) { std::erase_if(list, [&](const MailAccount& a) { return a.id == account.id; }); });
    m_viewModel.messages.modify([&](auto& list) {
        std::erase_if(list, [&](const SharedMailMessage& m) { return m->accountID == account.id; });
    });
    if (*m_viewModel.selectedAccountID == account.id)
        m_viewModel.selectedAccountID.set(std::nullopt);
    if (std::erase_if(m_viewModel.m_sync->storedMarks(),
            [&](const MailFolderSyncMark& mark) { return mark.accountID == account.id; })
        > 0)
        m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
    m_viewModel.persistAll();
    m_viewModel.showToast(zirnText("Account removed", "Hesap kaldırıldı", *m_viewModel.language), false);
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::saveAccount(const MailAccount& account, const std::string& password)
{
    m_accounts->saveAccount(account, password);
}
void DuruVuvezoViewModel::removeAccount(const MailAccount& account) { m_accounts->removeAccount(account); }
std::vector<MailAccount> DuruVuvezoViewModel::unknownAccounts() const { return m_accounts->unknownAccounts(); }

} // namespace zevezazi
