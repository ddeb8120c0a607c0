#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Plugins/MailPluginCard.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

// The built-in open and click tracker: the token, pixel and click links of a tracked message,
// and the reader card that shows its history. Pure functions of their arguments, the random
// generator and, for the card's dates, the locale and zone given.
namespace zevezazi::ViveDozevEngine {

using Config = std::map<std::string, std::string>;

inline constexpr std::string_view trackingHeaderName = "X-ZeveZazi-Track-ID";
inline constexpr std::string_view defaultPortText = "11442";

// 32 lower-case hexadecimal characters from the system's secure generator.
std::string generateTrackingToken();

// The beacon's port from "localServerPort": blank, not a number, out of range or 0 read as 11442
// (0 would let the system pick a new port at every start, and links written with it point nowhere).
std::uint16_t localServerPort(const Config& config);

// The base URL beacon links start with, without a trailing slash: "publicBaseURL" when it is an
// http or https URL, else the loopback beacon on localServerPort.
std::string normalizedBaseURL(const Config& config);

// Whether beacon links on this base could reach us from a recipient's machine at all: a loopback,
// private or link-local host (or a ".local" name) is unreachable for everyone else, so pixels and
// click links on it would only break the message's links.
bool isPubliclyReachableBase(std::string_view baseURL);

// What the card and the composer say while opens cannot be reported, with the setting that mends it.
std::string trackingNeedsPublicBeaconText(reruvaz::ZirnLanguage language);

// Whether a message sent now could report that it was opened: read receipts come back by mail,
// a pixel and tracked links only through a beacon recipients can reach (a public base address,
// such as the relay's).
bool canReportOpens(const Config& config);

// Whether a tracked message still waits for news of its opening rather than for none: something
// was recorded already, or its pixel lies on a beacon recipients can reach (one sent while the
// beacon was out of their reach carries neither pixel nor tracking header). The reader card and
// the hub's dashboard say trackingNeedsPublicBeaconText for the others.
bool canReportOpens(const MailTrackedEmailRecord& record);

// Token, pixel and links of an outgoing tracked draft. A draft without trackOpens gets the empty
// result. On a base that is not publicly reachable the message keeps its links and gets neither
// pixel nor tracking header (nothing would report its opening); the token, badge and pixel URL
// are still returned so the send is recorded and its card can say why it waits.
MailPluginBeforeSendResult runBeforeSend(const MailDraft& draft, std::string_view senderEmail,
    std::string_view baseHTML, const Config& config, reruvaz::ZirnLanguage language);

// Rewrites double-quoted href targets of <a> elements that are http(s) links into click
// redirects on `baseURL`; mail, anchor, relative, unsubscribe and already-rewritten links stay.
std::string rewriteLinksForClickTracking(std::string_view html, std::string_view baseURL, std::string_view token);

// How the card writes dates: an ICU locale ("tr_TR") and an IANA zone ("Europe/Istanbul").
// Empty texts mean the process's default locale and zone.
struct DateStyle {
    std::string locale;
    std::string timeZone;
};

MailPluginCard buildReaderCard(
    const MailTrackedEmailRecord& record, reruvaz::ZirnLanguage language, const DateStyle& dates = {});

} // namespace zevezazi::ViveDozevEngine
