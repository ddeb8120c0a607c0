#pragma once

#include <cstdint>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {

// A send waiting out the undo delay; held in memory only, counted down once a second.
struct PendingOutgoingMail {
    reruvaz::Uuid id;
    MailDraft draft;
    reruvaz::TimePoint sendAt {};
    // Whole seconds left until sendAt as last counted. Built at least 0; later assignments are
    // kept as they are.
    std::int64_t remainingSeconds = 0;

    PendingOutgoingMail(reruvaz::Uuid id, MailDraft draft, reruvaz::TimePoint sendAt, std::int64_t remainingSeconds);

    friend bool operator==(const PendingOutgoingMail&, const PendingOutgoingMail&) = default;
};

} // namespace zevezazi
