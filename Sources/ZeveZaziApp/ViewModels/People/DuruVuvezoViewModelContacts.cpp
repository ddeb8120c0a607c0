// The contacts harvested from the stored mail: at once, or on a worker over a snapshot, whose
// result lands only while no newer harvest started and the contacts did not change meanwhile.

#include <exception>
#include <stdexcept>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/Accounts/DuruVuvezoViewModelAccounts.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"

namespace zevezazi {

DuruVuvezoViewModelPeople::DuruVuvezoViewModelPeople(
    DuruVuvezoViewModel& owner, const reruvaz::ZirnSuiteCommandBus& suiteBus)
    : m_viewModel(owner)
    , m_suiteBus(suiteBus)
{
}

std::vector<MailContact> DuruVuvezoViewModelPeople::harvestContacts(const std::vector<MailAccount>& accounts,
    const std::vector<SharedMailMessage>& messages, const std::vector<MailContact>& contacts,
    const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders)
{
    return ContactHarvesterEngine::harvestSharedContacts(std::span<const SharedMailMessage>(messages), contacts,
        vipEmails, blockedSenders, DuruVuvezoViewModelAccounts::ownAddresses(accounts));
}

void DuruVuvezoViewModelPeople::reharvestContacts()
{
    ++m_contactHarvestGeneration; // newer than any harvest still running
    DuruVuvezoViewModel& vm = m_viewModel;
    auto harvested = harvestContacts(*vm.accounts, *vm.messages, *vm.contacts, *vm.vipEmails, *vm.blockedSenders);
    if (harvested != *vm.contacts)
        vm.contacts.set(std::move(harvested));
}

void DuruVuvezoViewModelPeople::harvestContactsInBackground()
{
    // Stored messages never change, so the snapshot shares them.
    m_viewModel.m_messageList->copyMessagesInSlices(
        [weak = m_viewModel.weak_from_this()](std::vector<SharedMailMessage>&& copy, std::uint64_t) {
            if (const auto self = weak.lock())
                self->m_people->harvestContactsInBackground(
                    std::make_shared<const std::vector<SharedMailMessage>>(std::move(copy)));
        });
}

void DuruVuvezoViewModelPeople::harvestContactsInBackground(std::shared_ptr<const std::vector<SharedMailMessage>> list)
{
    const std::uint64_t generation = ++m_contactHarvestGeneration;
    const std::uint64_t revision = m_contactsRevision;
    const DuruVuvezoViewModel& vm = m_viewModel;
    reruvaz::WorkerPool::shared().post(
        [weak = m_viewModel.weak_from_this(), accounts = *vm.accounts, messages = std::move(list),
            contacts = *vm.contacts, vip = *vm.vipEmails, blocked = *vm.blockedSenders, generation, revision] {
            auto harvested = harvestContacts(accounts, *messages, contacts, vip, blocked);
            if (!reruvaz::MainActor::isInstalled())
                return;
            try {
                reruvaz::MainActor::post([weak, harvested = std::move(harvested), generation, revision]() mutable {
                    const auto self = weak.lock();
                    if (!self || self->m_terminated || generation != self->m_people->m_contactHarvestGeneration)
                        return; // a newer harvest has run or is running
                    if (revision != self->m_people->m_contactsRevision) {
                        // Edited meanwhile: merged over the stale list, the edit would be lost.
                        self->m_people->harvestContactsInBackground();
                        return;
                    }
                    if (harvested != *self->contacts) {
                        self->contacts.set(std::move(harvested));
                        self->persistAll();
                    }
                });
            } catch (const std::logic_error&) {
                // The main loop went away between the check and the post.
            }
        });
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::reharvestContacts() { m_people->reharvestContacts(); }

} // namespace zevezazi
