#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

// The demo inbox shown on a first start: eight messages of our own making that go through the
// same parser and engines as fetched mail, so that every feature has something to show. The
// MailStore statics call these with the wall clock and the system's time zone; tests pass their
// own instant and zone.
namespace zevezazi {

// The demo account and its eight sample messages, in sample order.
struct MailStarterInbox {
    MailAccount account;
    std::vector<MailMessage> messages;
};

} // namespace zevezazi

namespace zevezazi::starter {

// The demo account's fixed identity, so that restoring the demo inbox finds the same account.
inline constexpr std::string_view sampleAccountID = "A10C7011-0000-4000-8000-000000000001";
inline constexpr std::string_view sampleAccountEmail = "demo@zevezazi.local";

// One sample as stored in the program.
struct StarterSample {
    std::string_view raw; // RFC 5322 text, header lines ending in LF
    bool isRead = false;
    bool isStarred = false;
    std::int64_t ageSeconds = 0; // the message is dated this long before the build instant
};

// The eight samples in inbox order.
std::span<const StarterSample> starterSamples();

// The demo's VIP: the sender of sample 0.
const std::vector<std::string>& starterVIPEmails();

// The demo account (last synced at `now`) and the eight messages, dated relative to `now`;
// message and attachment ids come from `newID`.
MailStarterInbox makeStarterSampleInbox(reruvaz::TimePoint now, const reruvaz::UuidSource& newID);

// 09:00:00 on the calendar day after `now` in the zone `timeZoneID` (an IANA id; an unknown id
// keeps UTC). A 09:00 skipped by a daylight-saving change gives the first moment after the gap, a
// repeated one its first occurrence. Falls back to `now` + 24 hours when the calendar fails.
reruvaz::TimePoint starterScheduledSendDate(reruvaz::TimePoint now, std::string_view timeZoneID);

MailDraft makeStarterScheduledDraft(const reruvaz::Uuid& accountID, reruvaz::ZirnLanguage language,
    reruvaz::TimePoint now, std::string_view timeZoneID);

// The IANA id of the system's time zone as ICU sees it (TZ, then /etc/localtime).
std::string systemTimeZoneID();

} // namespace zevezazi::starter
