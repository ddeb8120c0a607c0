#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// What is known about one sender, computed by the contact harvester for the reader's sender
// popover. Never stored, so it has no JSON form.
struct MailSenderInsight {
    std::string email;
    std::string displayName;
    std::int64_t totalMessages = 0; // every stored message exchanged with the address
    std::int64_t receivedCount = 0;
    std::int64_t sentCount = 0;
    std::int64_t totalAttachments = 0;
    std::optional<reruvaz::TimePoint> firstContactDate; // none without messages
    std::optional<reruvaz::TimePoint> lastContactDate;
    // Currency code ("EUR") to the sum of its invoice amounts; ordered so the popover lists the
    // currencies the same way every time.
    std::map<std::string, double> invoiceTotalsByCurrency;
    bool isVIP = false;
    bool isBlocked = false;
    std::vector<MailMessage> recentMessages; // most recent first

    friend bool operator==(const MailSenderInsight&, const MailSenderInsight&) = default;
};

} // namespace zevezazi
