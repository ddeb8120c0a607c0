// Per-sender and per-conversation preferences: the VIP and blocked senders, muted conversations,
// rules made from a sender and the statistics about one, with their one-off effect on the stored
// mail, which goes to the server like the user's own change.

#include <algorithm>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"
#include "ZeveZaziCore/Triage/SmartTriageRules.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

std::string normalizedAddress(std::string_view email)
{
    return reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(email));
}

bool isAddress(std::string_view text) { return text.find('@') != std::string_view::npos; }

// A sender list's form of an address: trimmed and lower-cased; none without an "@".
std::optional<std::string> senderKey(const std::string& email)
{
    std::string address = normalizedAddress(email);
    if (!isAddress(address))
        return std::nullopt;
    return address;
}

// Mail the user received, as opposed to mail written here.
bool isReceived(const MailMessage& message)
{
    return message.mailbox != MailMailboxKind::sent && message.mailbox != MailMailboxKind::drafts
        && message.mailbox != MailMailboxKind::scheduled;
}

} // namespace

bool DuruVuvezoViewModelPeople::isVIP(const std::string& email) const
{
    return m_viewModel.vipEmails->contains(normalizedAddress(email));
}

bool DuruVuvezoViewModelPeople::isBlocked(const std::string& email) const
{
    return m_viewModel.blockedSenders->contains(normalizedAddress(email));
}

void DuruVuvezoViewModelPeople::toggleVIP(const std::string& email)
{
    const std::optional<std::string> address = senderKey(email);
    if (!address)
        return;
    DuruVuvezoViewModel& vm = m_viewModel;
    if (vm.vipEmails->contains(*address)) {
        vm.vipEmails.modify([&](auto& set) { set.erase(*address); });
        vm.showToast(
            zirnText("Removed " + *address + " from VIP", *address + " VIP listesinden çıkarıldı", *vm.language),
            false);
    } else {
        vm.vipEmails.modify([&](auto& set) { set.insert(*address); });
        vm.showToast(
            zirnText("Marked " + *address + " as VIP", *address + " VIP gönderen olarak işaretlendi", *vm.language),
            false);
    }
    vm.persistAll();
}

void DuruVuvezoViewModelPeople::toggleBlockSender(const std::string& email)
{
    const std::optional<std::string> address = senderKey(email);
    if (!address)
        return;
    DuruVuvezoViewModel& vm = m_viewModel;
    if (vm.blockedSenders->contains(*address)) {
        vm.blockedSenders.modify([&](auto& set) { set.erase(*address); });
        vm.showToast(zirnText("Unblocked " + *address, *address + " engeli kaldırıldı", *vm.language), false);
    } else {
        vm.blockedSenders.modify([&](auto& set) { set.insert(*address); });
        std::unordered_set<reruvaz::Uuid> fromSender;
        for (const SharedMailMessage& message : *vm.messages) {
            if (reruvaz::text::lowercased(message->from.email) == *address)
                fromSender.insert(message->id);
        }
        if (!fromSender.empty()) {
            vm.m_sync->syncFilingToServer(
                FilingWriteBack::ofEdits(vm.m_messageList->editMessages(fromSender, [](MailMessage& message) {
                    message.mailbox = MailMailboxKind::trash;
                    message.isRead = true;
                })));
        }
        const auto& visible = vm.visibleThreads();
        if (*vm.selectedThreadID && std::none_of(visible.begin(), visible.end(), [&](const MailThread& t) {
                return t.id == **vm.selectedThreadID;
            }))
            vm.m_threadCaches->selectFirstVisibleThread();
        vm.showToast(zirnText("Blocked " + *address + " — future mail auto-trashed",
                         *address + " engellendi — yeni mailler otomatik çöpe gider", *vm.language),
            false);
    }
    vm.persistAll();
}

void DuruVuvezoViewModelPeople::toggleMuteThread(const MailThread& thread)
{
    DuruVuvezoViewModel& vm = m_viewModel;
    const MailThread target = thread; // the caller's thread may be an element of the visible list
    const bool muting = !target.isMuted;
    // A reply that arrives later is keyed by what it answers ("rfc:" and the Message-ID it
    // refers to), not by the conversation's id: without these keys a muted conversation's
    // replies landed in the inbox, unread, after "future replies auto-archived".
    std::vector<std::string> replyKeys;
    for (const SharedMailMessage& message : target.messages) {
        if (message->messageIDHeader.empty())
            continue;
        MailMessage reply;
        reply.inReplyTo = message->messageIDHeader;
        replyKeys.push_back(SmartTriageEngine::computeThreadID(reply));
    }
    vm.mutedThreadIDs.modify([&](std::set<std::string>& muted) {
        if (muting) {
            muted.insert(target.id);
            for (const SharedMailMessage& message : target.messages) {
                if (!message->threadID.empty())
                    muted.insert(message->threadID);
            }
            muted.insert(replyKeys.begin(), replyKeys.end());
        } else {
            muted.erase(target.id);
            for (const SharedMailMessage& message : target.messages)
                muted.erase(message->threadID);
            for (const std::string& key : replyKeys)
                muted.erase(key);
        }
    });
    const auto edited = vm.m_messageList->editMessages(
        DuruVuvezoViewModelMessages::messageIDs(target), [muting](MailMessage& message) {
            message.isMuted = muting;
            if (muting && message.mailbox == MailMailboxKind::inbox) {
                message.mailbox = MailMailboxKind::archive;
                message.isRead = true;
            }
        });
    vm.m_sync->syncFilingToServer(FilingWriteBack::ofEdits(edited));
    if (muting) {
        if (*vm.selectedThreadID == target.id)
            vm.m_threadCaches->selectFirstVisibleThread();
        vm.showToast(zirnText("Thread muted — future replies auto-archived",
                         "Yazışma sessize alındı — yeni yanıtlar otomatik arşivlenir", *vm.language),
            false);
    } else {
        vm.showToast(zirnText("Thread unmuted", "Yazışma sesi açıldı", *vm.language), false);
    }
    vm.persistAll();
}

void DuruVuvezoViewModelPeople::createRuleFromSender(
    const std::string& email, const std::string& name, MailRuleAction action)
{
    DuruVuvezoViewModel& vm = m_viewModel;
    const std::string addr = reruvaz::text::trimWhitespaceAndNewlines(email);
    // A rule made from a sender names a whole address: a bare word would match, as a part of
    // every sender text, far more mail than the user pointed at.
    if (!isAddress(addr))
        return;
    const std::string displayName = name.empty() ? addr : name;
    MailRule rule;
    rule.id = reruvaz::Uuid::random();
    rule.name = title(action, *vm.language) + ": " + displayName;
    rule.isEnabled = true;
    rule.matchField = MailRuleMatchField::sender;
    rule.matchQuery = addr;
    rule.action = action;
    vm.rules.modify([&](std::vector<MailRule>& list) { list.push_back(rule); });

    // At once only to mail received from exactly that address: not to mail the user sent, and
    // not to another address that merely contains this one.
    const std::string key = reruvaz::text::lowercased(addr);
    std::unordered_set<reruvaz::Uuid> matching;
    for (const SharedMailMessage& message : *vm.messages) {
        if (isReceived(*message) && reruvaz::text::lowercased(message->from.email) == key)
            matching.insert(message->id);
    }
    const std::vector<MailRule> only { rule };
    const auto edited = vm.m_messageList->editMessages(
        matching, [&](MailMessage& message) { message = SmartTriageEngine::applyRules(only, message, {}, {}); });
    vm.m_sync->syncFilingToServer(FilingWriteBack::ofEdits(edited));
    vm.persistAll();
    vm.showToast(
        zirnText("Rule created for " + displayName, displayName + " için otomatik kural oluşturuldu", *vm.language),
        false);
}

MailSenderInsight DuruVuvezoViewModelPeople::senderInsights(const std::string& email) const
{
    return ContactHarvesterEngine::senderInsights(email, std::span<const SharedMailMessage>(*m_viewModel.messages),
        *m_viewModel.vipEmails, *m_viewModel.blockedSenders);
}

// ---- the view model's operations ----

bool DuruVuvezoViewModel::isVIP(const std::string& email) const { return m_people->isVIP(email); }
bool DuruVuvezoViewModel::isBlocked(const std::string& email) const { return m_people->isBlocked(email); }
void DuruVuvezoViewModel::toggleVIP(const std::string& email) { m_people->toggleVIP(email); }
void DuruVuvezoViewModel::toggleBlockSender(const std::string& email) { m_people->toggleBlockSender(email); }
void DuruVuvezoViewModel::toggleMuteThread(const MailThread& thread) { m_people->toggleMuteThread(thread); }
void DuruVuvezoViewModel::createRuleFromSender(const std::string& email, const std::string& name, MailRuleAction action)
{
    m_people->createRuleFromSender(email, name, action);
}
MailSenderInsight DuruVuvezoViewModel::senderInsights(const std::string& email) const
{
    return m_people->senderInsights(email);
}

} // namespace zevezazi
