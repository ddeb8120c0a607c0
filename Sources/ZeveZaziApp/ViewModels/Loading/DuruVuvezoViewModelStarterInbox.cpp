// The demo inbox: made on a first start, removed for the first real account, restored on request.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

using reruvaz::zirnText;

namespace {

// Calls `visit` with each address a message names, keyed as contacts are.
template <class Visit> void forEachAddressKey(const MailMessage& message, Visit visit)
{
    visit(ContactHarvesterEngine::addressKey(message.from.email));
    for (const auto* list : { &message.to, &message.cc })
        for (const MailAddress& address : *list)
            visit(ContactHarvesterEngine::addressKey(address.email));
    if (message.replyTo)
        visit(ContactHarvesterEngine::addressKey(message.replyTo->email));
}

} // namespace

void DuruVuvezoViewModelLoading::addStarterInboxIfEmpty(const std::function<MailStarterInbox()>& made)
{
    if (m_viewModel.accounts->empty() && m_viewModel.messages->empty() && !m_viewModel.settings->dismissedSampleInbox) {
        const reruvaz::TimePoint now = m_viewModel.m_clock->now();
        MailStarterInbox inbox = made ? made() : starter::makeStarterSampleInbox(now, reruvaz::randomUuidSource());
        const reruvaz::Uuid demoID = inbox.account.id;
        m_viewModel.accounts.set({ std::move(inbox.account) });
        std::vector<SharedMailMessage> samples;
        for (MailMessage& message : inbox.messages)
            samples.push_back(std::make_shared<const MailMessage>(std::move(message)));
        m_viewModel.messages.set(std::move(samples));
        if (m_viewModel.vipEmails->empty()) {
            std::set<std::string> vips;
            for (const std::string& vip : MailStore::starterVIPEmails())
                vips.insert(reruvaz::text::lowercased(vip));
            m_viewModel.vipEmails.set(std::move(vips));
        }
        if (m_viewModel.scheduledDrafts->empty())
            m_viewModel.scheduledDrafts.set({ starter::makeStarterScheduledDraft(
                demoID, *m_viewModel.language, now, starter::systemTimeZoneID()) });
        // Written by the first save, like any other change.
        m_viewModel.m_saving->markDirty(PersistedCollection::accounts);
        m_viewModel.m_saving->markDirty(PersistedCollection::messages);
        m_viewModel.m_saving->markDirty(PersistedCollection::vipEmails);
        m_viewModel.m_saving->markDirty(PersistedCollection::scheduledDrafts);
    }
}

void DuruVuvezoViewModelLoading::removeDemoInbox()
{
    // The demo's people go with it, whichever way it is left, or the composer would go on
    // offering them; read from its messages, so before they go.
    forgetDemoPeople();
    std::vector<reruvaz::Uuid> demoIDs;
    for (const MailAccount& account : *m_viewModel.accounts) {
        if (account.isSampleAccount())
            demoIDs.push_back(account.id);
    }
    m_viewModel.accounts.modify(
        [](auto& list) { std::erase_if(list, [](const MailAccount& a) { return a.isSampleAccount(); }); });
    m_viewModel.messages.modify(
        [](auto& list) { std::erase_if(list, [](const SharedMailMessage& m) { return m->isSample; }); });
    // The demo account's drafts leave with it: nothing may send them from another account.
    const auto ofDemo = [&](const MailDraft& draft) {
        return draft.accountID && std::find(demoIDs.begin(), demoIDs.end(), *draft.accountID) != demoIDs.end();
    };
    if (std::any_of(m_viewModel.drafts->begin(), m_viewModel.drafts->end(), ofDemo))
        m_viewModel.drafts.modify([&](auto& list) { std::erase_if(list, ofDemo); });
    if (std::any_of(m_viewModel.scheduledDrafts->begin(), m_viewModel.scheduledDrafts->end(), ofDemo))
        m_viewModel.scheduledDrafts.modify([&](auto& list) { std::erase_if(list, ofDemo); });
    m_viewModel.settings.modify([](MailSettings& value) { value.dismissedSampleInbox = true; });
}

void DuruVuvezoViewModelLoading::forgetDemoPeople()
{
    std::set<std::string> demo;
    for (const std::string& vip : MailStore::starterVIPEmails())
        demo.insert(ContactHarvesterEngine::addressKey(vip));
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (message->isSample)
            forEachAddressKey(*message, [&](std::string key) { demo.insert(std::move(key)); });
    }
    // Someone the person's own mail names too is theirs to keep, with the mark they gave.
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (demo.empty())
            return;
        if (!message->isSample)
            forEachAddressKey(*message, [&](const std::string& key) { demo.erase(key); });
    }
    const auto ofDemo
        = [&](const std::string& address) { return demo.contains(ContactHarvesterEngine::addressKey(address)); };
    if (std::any_of(m_viewModel.contacts->begin(), m_viewModel.contacts->end(),
            [&](const MailContact& contact) { return ofDemo(contact.email); }))
        m_viewModel.contacts.modify(
            [&](auto& list) { std::erase_if(list, [&](const MailContact& c) { return ofDemo(c.email); }); });
    if (std::any_of(m_viewModel.vipEmails->begin(), m_viewModel.vipEmails->end(), ofDemo))
        m_viewModel.vipEmails.modify([&](auto& set) { std::erase_if(set, ofDemo); });
}

void DuruVuvezoViewModelLoading::clearSampleInboxAndOpenSetup()
{
    removeDemoInbox();
    m_viewModel.m_threadCaches->selectFirstVisibleThread();
    m_viewModel.persistAll();
    m_viewModel.editingAccount.set(std::nullopt);
    m_viewModel.showAccountSetupSheet.set(true);
}

void DuruVuvezoViewModelLoading::restoreSampleInbox()
{
    const reruvaz::TimePoint now = m_viewModel.m_clock->now();
    MailStarterInbox inbox = starter::makeStarterSampleInbox(now, reruvaz::randomUuidSource());
    const reruvaz::Uuid demoID = inbox.account.id;
    if (std::none_of(m_viewModel.accounts->begin(), m_viewModel.accounts->end(),
            [](const MailAccount& a) { return a.isSampleAccount(); }))
        m_viewModel.accounts.modify([&](auto& list) { list.push_back(inbox.account); });
    m_viewModel.messages.modify([&](auto& list) {
        std::erase_if(list, [](const SharedMailMessage& m) { return m->isSample; });
        std::vector<SharedMailMessage> samples;
        for (MailMessage& message : inbox.messages)
            samples.push_back(std::make_shared<const MailMessage>(std::move(message)));
        list.insert(list.begin(), samples.begin(), samples.end());
    });
    m_viewModel.vipEmails.modify([](auto& set) {
        for (const std::string& vip : MailStore::starterVIPEmails())
            set.insert(reruvaz::text::lowercased(vip));
    });
    if (m_viewModel.scheduledDrafts->empty())
        m_viewModel.scheduledDrafts.set(
            { starter::makeStarterScheduledDraft(demoID, *m_viewModel.language, now, starter::systemTimeZoneID()) });
    m_viewModel.settings.modify([](MailSettings& value) { value.dismissedSampleInbox = false; });
    m_viewModel.selectedLabelID.set(std::nullopt);
    m_viewModel.selectedRemoteFolderName.set(std::nullopt);
    m_viewModel.selectedRemoteFolderAccountID.set(std::nullopt);
    m_viewModel.selectedMailbox.set(MailMailboxKind::inbox);
    m_viewModel.selectedCategory.set(SmartSplitCategory::all);
    m_viewModel.m_threadCaches->selectFirstVisibleThread();
    m_viewModel.persistAll();
    m_viewModel.showToast(
        zirnText("Sample inbox restored", "Örnek gelen kutusu yüklendi", *m_viewModel.language), false);
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::clearSampleInboxAndOpenSetup() { m_loading->clearSampleInboxAndOpenSetup(); }
void DuruVuvezoViewModel::restoreSampleInbox() { m_loading->restoreSampleInbox(); }

} // namespace zevezazi
