#include "ZeveZaziCore/Models/PendingOutgoingMail.h"

#include <algorithm>
#include <utility>

namespace zevezazi {

PendingOutgoingMail::PendingOutgoingMail(
    reruvaz::Uuid id, MailDraft draft, reruvaz::TimePoint sendAt, std::int64_t remainingSeconds)
    : id(id)
    , draft(std::move(draft))
    , sendAt(sendAt)
    , remainingSeconds(std::max<std::int64_t>(remainingSeconds, 0))
{
}

} // namespace zevezazi
