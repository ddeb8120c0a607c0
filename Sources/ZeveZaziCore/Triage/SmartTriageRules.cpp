#include "ZeveZaziCore/Triage/SmartTriageRules.h"

#include <optional>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi::SmartTriageEngine {

namespace {

// The folded texts a rule compares, each folded at most once per message.
class FoldedFields {
public:
    explicit FoldedFields(const MailMessage& message)
        : m_message(message)
    {
    }

    const std::string& sender()
    {
        if (!m_sender)
            m_sender = reruvaz::text::foldForSearch(m_message.from.displayFormatted());
        return *m_sender;
    }
    const std::string& subject()
    {
        if (!m_subject)
            m_subject = reruvaz::text::foldForSearch(m_message.subject);
        return *m_subject;
    }
    const std::string& domain()
    {
        if (!m_domain)
            m_domain = reruvaz::text::foldForSearch(m_message.from.domain());
        return *m_domain;
    }

private:
    const MailMessage& m_message;
    std::optional<std::string> m_sender;
    std::optional<std::string> m_subject;
    std::optional<std::string> m_domain;
};

bool ruleMatches(MailRuleMatchField field, const std::string& query, const MailMessage& message, FoldedFields& texts)
{
    switch (field) {
    case MailRuleMatchField::sender:
        return texts.sender().find(query) != std::string::npos;
    case MailRuleMatchField::subject:
        return texts.subject().find(query) != std::string::npos;
    case MailRuleMatchField::domain:
        return texts.domain().find(query) != std::string::npos;
    case MailRuleMatchField::category:
        // The folded query against the raw name: "Receipts" finds receipts, "receipt" nothing.
        return toRaw(message.category) == query;
    }
    return false;
}

void applyAction(MailRuleAction action, MailMessage& message)
{
    switch (action) {
    case MailRuleAction::archive:
        message.mailbox = MailMailboxKind::archive;
        break;
    case MailRuleAction::star:
        message.isStarred = true;
        break;
    case MailRuleAction::markRead:
        message.isRead = true;
        break;
    case MailRuleAction::trash:
        message.mailbox = MailMailboxKind::trash;
        break;
    }
}

} // namespace

MailMessage applyRules(const std::vector<MailRule>& rules, MailMessage message,
    const std::unordered_set<std::string>& blockedSenders, const std::unordered_set<std::string>& mutedThreadIDs)
{
    if (!blockedSenders.empty()) {
        const std::string sender
            = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(message.from.email));
        for (const std::string& blocked : blockedSenders) {
            if (reruvaz::text::lowercased(blocked) == sender) {
                message.mailbox = MailMailboxKind::trash;
                message.isRead = true;
                return message;
            }
        }
    }

    const std::string threadKey = message.threadID.empty() ? computeThreadID(message) : message.threadID;
    if (message.isMuted || mutedThreadIDs.contains(threadKey) || mutedThreadIDs.contains(message.messageIDHeader)) {
        message.isMuted = true;
        if (message.mailbox == MailMailboxKind::inbox) {
            message.mailbox = MailMailboxKind::archive;
            message.isRead = true;
        }
    }

    FoldedFields texts(message);
    for (const MailRule& rule : rules) {
        if (!rule.isEnabled)
            continue;
        const std::string query
            = reruvaz::text::foldForSearch(reruvaz::text::trimWhitespaceAndNewlines(rule.matchQuery));
        if (query.empty())
            continue;
        if (ruleMatches(rule.matchField, query, message, texts))
            applyAction(rule.action, message);
    }
    return message;
}

} // namespace zevezazi::SmartTriageEngine
