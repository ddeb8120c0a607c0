#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailContact.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailRule.h"
#include "ZeveZaziCore/Models/MailSenderInsight.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace reruvaz {
class ZirnSuiteCommandBus;
}

namespace zevezazi {

class DuruVuvezoViewModel;

// The view model's people: the contacts harvested from the stored mail, on the main thread or on a
// worker, and when they are out of date (…Contacts); the VIP and blocked senders, muted
// conversations, rules made from a sender and the statistics about one (…Senders); and the
// hand-off of a newsletter's article link to the reading sibling (…Newsletter). The contacts, the
// sender lists and the muted conversations are the view model's published properties. Owned by
// the view model and living exactly as long; main thread only.
class DuruVuvezoViewModelPeople {
public:
    // `suiteBus`: where the newsletter hand-off goes.
    DuruVuvezoViewModelPeople(DuruVuvezoViewModel& owner, const reruvaz::ZirnSuiteCommandBus& suiteBus);
    DuruVuvezoViewModelPeople(const DuruVuvezoViewModelPeople&) = delete;
    DuruVuvezoViewModelPeople& operator=(const DuruVuvezoViewModelPeople&) = delete;

    // ---- see the view model's operations of the same names ----
    void reharvestContacts();
    // The same harvest on a worker, over a snapshot of what it reads (the messages copied a slice
    // per turn); the result is published and saved on the main thread unless a newer harvest was
    // started or the contacts changed meanwhile (then it is harvested again). For a save, a load
    // and the end of a sync, whose mailbox may be large.
    void harvestContactsInBackground();
    // The same over `list`, a copy of the messages as they stand.
    void harvestContactsInBackground(std::shared_ptr<const std::vector<SharedMailMessage>> list);
    bool isVIP(const std::string& email) const;
    bool isBlocked(const std::string& email) const;
    void toggleVIP(const std::string& email);
    void toggleBlockSender(const std::string& email);
    void toggleMuteThread(const MailThread& thread);
    void createRuleFromSender(const std::string& email, const std::string& name, MailRuleAction action);
    MailSenderInsight senderInsights(const std::string& email) const;
    void sendNewsletterToZozoVoru(SharedMailMessage message);

    // The contact list the messages give, beside the stored one; reads only what it is given.
    static std::vector<MailContact> harvestContacts(const std::vector<MailAccount>& accounts,
        const std::vector<SharedMailMessage>& messages, const std::vector<MailContact>& contacts,
        const std::set<std::string>& vipEmails, const std::set<std::string>& blockedSenders);

    // ---- whether the contacts are out of date ----
    // What the contacts are harvested from changed (the accounts' addresses, the sender lists).
    void markContactsStale() { m_contactsStale = true; }
    // The messages changed: the contacts are out of date unless the change is one that cannot
    // touch an address (see suppressContactStaleness).
    void messagesChanged()
    {
        if (!m_suppressContactStaleness)
            m_contactsStale = true;
    }
    // True when the contacts were out of date; they count as current from here on (the caller
    // harvests them, or a harvest that covers them has run).
    bool takeStaleness() { return std::exchange(m_contactsStale, false); }
    // While true, changes of the messages leave the contacts as they are: for edits that touch no
    // address (flags, folders, labels) and for a sync's windows, which are harvested once at its
    // end. Returns the setting before, for the caller to put back.
    bool suppressContactStaleness(bool suppress) { return std::exchange(m_suppressContactStaleness, suppress); }
    // The contacts changed: a harvest that read them before is stale.
    void contactsChanged() { ++m_contactsRevision; }

private:
    DuruVuvezoViewModel& m_viewModel;
    const reruvaz::ZirnSuiteCommandBus& m_suiteBus;
    // Every harvest started takes the next number; only the latest one's result is published.
    std::uint64_t m_contactHarvestGeneration = 0;
    // Moves with every change of the contacts.
    std::uint64_t m_contactsRevision = 0;
    bool m_contactsStale = false;
    bool m_suppressContactStaleness = false;
};

} // namespace zevezazi
