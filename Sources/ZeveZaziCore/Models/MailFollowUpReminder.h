#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// A reminder to follow up a sent message whose thread has had no reply by `remindAt`.
struct MailFollowUpReminder {
    reruvaz::Uuid id;
    std::string threadID; // the thread identity the thread grouping computes
    std::string subject;
    std::string recipientEmail;
    reruvaz::TimePoint remindAt;
    reruvaz::TimePoint createdAt;
    bool isTriggered = false; // came due and shows among the triggered reminders

    // All seven keys, always written.
    nlohmann::json toJSON() const;
    // "threadID", "subject", "recipientEmail" and "remindAt" are required. A missing "id" gets a
    // new one from the context, a missing "createdAt" the context's current time, a missing
    // "isTriggered" false.
    static MailFollowUpReminder fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailFollowUpReminder&, const MailFollowUpReminder&) = default;
};

} // namespace zevezazi
