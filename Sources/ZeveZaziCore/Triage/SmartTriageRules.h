#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailRule.h"

namespace zevezazi::SmartTriageEngine {

// The message as the user's blocked senders, muted conversations and filter rules leave it.
// A blocked sender (compared without case or surrounding blanks) goes to the trash, read, and
// nothing else is applied. A message of a muted conversation is marked muted and, when in the
// inbox, archived and read. Then every enabled rule whose query matches applies its action, in
// list order, so a later rule may undo an earlier one. Only mailbox, isRead, isStarred and
// isMuted change; the caller stores the result.
MailMessage applyRules(const std::vector<MailRule>& rules, MailMessage message,
    const std::unordered_set<std::string>& blockedSenders, const std::unordered_set<std::string>& mutedThreadIDs);

} // namespace zevezazi::SmartTriageEngine
