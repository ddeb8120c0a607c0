#include "ZeveZaziCore/Store/MailStore.h"

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"

namespace zevezazi {

const std::vector<std::string>& MailStore::starterVIPEmails() { return starter::starterVIPEmails(); }

MailDraft MailStore::makeStarterScheduledDraft(const reruvaz::Uuid& accountID, reruvaz::ZirnLanguage language)
{
    return starter::makeStarterScheduledDraft(
        accountID, language, reruvaz::Clock::system().now(), starter::systemTimeZoneID());
}

MailStarterInbox MailStore::makeStarterSampleInbox()
{
    return starter::makeStarterSampleInbox(reruvaz::Clock::system().now(), reruvaz::randomUuidSource());
}

} // namespace zevezazi
