#pragma once

// What the reader pane writes, worked out without widgets so that tables can test it.

#include <cstdint>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailAuthBadge.h"
#include "ZeveZaziCore/Models/MailPrivacyReport.h"

namespace zevezazi::readerpane {

// The colour role of the sender authentication pill.
enum class AuthTone { success, danger, muted };

// "SPF·DKIM·DMARC ✓" when all three pass, else "SPF:PASS DKIM:FAIL DMARC:—".
std::string authBadgeText(const MailAuthBadge& badge);
AuthTone authBadgeTone(const MailAuthBadge& badge);

// Every participant as "Name <address>" (or the bare address), joined with ", ".
std::string participantsLine(const std::vector<MailAddress>& participants);

std::string emptyStateTitle(reruvaz::ZirnLanguage language);
// The keyboard hint of the empty pane, with this desktop's Ctrl+K for the palette.
std::string emptyStateHint(reruvaz::ZirnLanguage language);

// "Zero Trackers Detected" below 1, else "<n> Tracker(s) Blocked".
std::string trackersPillText(std::int64_t blockedTrackers, reruvaz::ZirnLanguage language);
// "Blocked pixels: <n> · UTM params cleaned: <m>".
std::string shieldReportLine(const MailPrivacyReport& report, reruvaz::ZirnLanguage language);
std::string remoteImagesPillText(bool allowed, std::int64_t externalImageCount, reruvaz::ZirnLanguage language);
std::string plainTextPillText(bool showPlainTextOnly, reruvaz::ZirnLanguage language);

// The body a message card shows as HTML: none when the message has no HTML body or the reader
// shows plain text only.
bool showsHTML(bool hasHTMLBody, bool showPlainTextOnly);

} // namespace zevezazi::readerpane
