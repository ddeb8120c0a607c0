#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailAuthBadge.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldResult.h"

// The privacy shield: turns a received HTML body into HTML that is safe for the reader view and
// reports the tracking pixels, remote images and link tracking parameters it found.
namespace zevezazi::PrivacyShieldEngine {

// Runs at ingestion (pixels blocked, images allowed, to fill the stored report) and again in the
// reader pane with the user's settings. `authBadge` is copied into the report unchanged.
// With `blockExternalImages` set the result also loads nothing remote by any other route (srcset,
// <source>, background, poster, CSS url() and @import, <link>, SVG references, object data).
PrivacyShieldResult analyzeAndSanitize(std::optional<std::string_view> html, bool blockTrackingPixels,
    bool blockExternalImages, const MailAuthBadge& authBadge);

// The report of analyzeAndSanitize(html, true, false, authBadge), as the message is stored, without
// building the sanitised text: the same passes over the same text, each copying it only when it
// has something to take out.
MailPrivacyReport ingestionReport(std::optional<std::string_view> html, const MailAuthBadge& authBadge);

// The tracker label for an image URL: the first known tracker domain it contains, else for a URL
// carrying an open-tracking marker its host (or "tracking-beacon" when it has none).
std::optional<std::string> matchTrackerDomain(std::string_view url);

inline constexpr const std::array<std::string_view, 55>& knownTrackerDomains
    = engineconstants::privacyShieldTrackerDomains;

// The SVG "Image Blocked" badge as a data URL, put in place of a blocked image's source.
const std::string& blockedImagePlaceholderDataURI();
// The document with each such badge saying so in `language`: the sanitised text keeps the English
// one, whichever language shows it.
std::string withBlockedImagePlaceholdersIn(std::string document, reruvaz::ZirnLanguage language);

// Helpers of the image pass, exposed for their own tests.
bool isTrackingPixelTag(std::string_view tag, std::string_view src);
// A whole decimal number after removing "px" and surrounding blanks; "50%", "1.0", "auto" give none.
std::optional<std::int64_t> parseDimensionNumber(std::string_view value);
// The first `name=value` in the tag, quoted or bare; a longer name ending in `name` (data-src)
// counts too, which is why a data-src written before src is the one read.
std::optional<std::string> extractAttribute(std::string_view name, std::string_view tag);
std::string replaceAttribute(std::string_view name, std::string_view tag, std::string_view value);
std::optional<std::string> hostLabel(std::string_view url);

} // namespace zevezazi::PrivacyShieldEngine
