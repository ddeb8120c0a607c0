#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

const MailMessage* MailThread::latestMessage() const { return messages.empty() ? nullptr : &messages.back(); }

std::string MailThread::snippet() const
{
    const auto* latest = latestMessage();
    return latest ? latest->snippet : std::string();
}

} // namespace zevezazi
