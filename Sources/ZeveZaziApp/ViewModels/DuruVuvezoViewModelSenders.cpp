// Per-sender and per-conversation preferences: the sender-list questions, muted conversations and
// rules made from a sender, with their one-off effect on the stored mail, which goes to the server
// like the user's own change.

#include <algorithm>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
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

// Mail the user received, as opposed to mail written here.
bool isReceived(const MailMessage& message)
{
    return message.mailbox != MailMailboxKind::sent && message.mailbox != MailMailboxKind::drafts
        && message.mailbox != MailMailboxKind::scheduled;
}

} // namespace

bool DuruVuvezoViewModel::isVIP(const std::string& email) const
{
    return vipEmails->contains(normalizedAddress(email));
}

bool DuruVuvezoViewModel::isBlocked(const std::string& email) const
{
    return blockedSenders->contains(normalizedAddress(email));
}

void DuruVuvezoViewModel::toggleMuteThread(const MailThread& thread)
{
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
    mutedThreadIDs.modify([&](std::set<std::string>& muted) {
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
    const auto edited = editMessages(messageIDs(target), [muting](MailMessage& message) {
        message.isMuted = muting;
        if (muting && message.mailbox == MailMailboxKind::inbox) {
            message.mailbox = MailMailboxKind::archive;
            message.isRead = true;
        }
    });
    m_sync->syncFilingToServer(FilingWriteBack::ofEdits(edited));
    if (muting) {
        if (*selectedThreadID == target.id)
            selectFirstVisibleThread();
        showToast(zirnText("Thread muted — future replies auto-archived",
                      "Yazışma sessize alındı — yeni yanıtlar otomatik arşivlenir", *language),
            false);
    } else {
        showToast(zirnText("Thread unmuted", "Yazışma sesi açıldı", *language), false);
    }
    persistAll();
}

void DuruVuvezoViewModel::createRuleFromSender(const std::string& email, const std::string& name, MailRuleAction action)
{
    const std::string addr = reruvaz::text::trimWhitespaceAndNewlines(email);
    // A rule made from a sender names a whole address: a bare word would match, as a part of
    // every sender text, far more mail than the user pointed at.
    if (!isAddress(addr))
        return;
    const std::string displayName = name.empty() ? addr : name;
    MailRule rule;
    rule.id = reruvaz::Uuid::random();
    rule.name = title(action, *language) + ": " + displayName;
    rule.isEnabled = true;
    rule.matchField = MailRuleMatchField::sender;
    rule.matchQuery = addr;
    rule.action = action;
    rules.modify([&](std::vector<MailRule>& list) { list.push_back(rule); });

    // At once only to mail received from exactly that address: not to mail the user sent, and
    // not to another address that merely contains this one.
    const std::string key = reruvaz::text::lowercased(addr);
    std::unordered_set<reruvaz::Uuid> matching;
    for (const SharedMailMessage& message : *messages) {
        if (isReceived(*message) && reruvaz::text::lowercased(message->from.email) == key)
            matching.insert(message->id);
    }
    const std::vector<MailRule> only { rule };
    const auto edited = editMessages(
        matching, [&](MailMessage& message) { message = SmartTriageEngine::applyRules(only, message, {}, {}); });
    m_sync->syncFilingToServer(FilingWriteBack::ofEdits(edited));
    persistAll();
    showToast(zirnText("Rule created for " + displayName, displayName + " için otomatik kural oluşturuldu", *language),
        false);
}

} // namespace zevezazi
