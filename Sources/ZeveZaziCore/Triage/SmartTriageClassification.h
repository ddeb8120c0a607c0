#pragma once

#include <map>
#include <string>

#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"
#include "ZeveZaziCore/Triage/SmartTriageBodyStarts.h"

namespace zevezazi::SmartTriageEngine {

// The split-inbox tab of a received message: a fixed sequence of field, header and keyword tests
// (extracted invoice, receipt words, one-time code or security words, list headers, newsletter
// words, Auto-Submitted, automated senders), never `all`. Call it after the message's one-time
// code and invoice are filled in: both decide before any keyword does.
// `headers` maps lower-case header names to their value, one value per name.
SmartSplitCategory classify(const MailMessage& message, const std::map<std::string, std::string>& headers);
// The same with the start of the message's plain-text body already measured.
SmartSplitCategory classify(
    const MailMessage& message, const std::map<std::string, std::string>& headers, const BodyStarts& body);

} // namespace zevezazi::SmartTriageEngine
