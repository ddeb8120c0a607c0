#include "ZeveZaziApp/Views/MailReaderPaneValues.h"

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi::readerpane {

std::string authBadgeText(const MailAuthBadge& badge)
{
    if (badge.isFullyVerified())
        return "SPF\u00b7DKIM\u00b7DMARC \u2713";
    return "SPF:" + std::string(label(badge.spf)) + " DKIM:" + std::string(label(badge.dkim)) + " DMARC:"
        + std::string(label(badge.dmarc));
}

AuthTone authBadgeTone(const MailAuthBadge& badge)
{
    if (badge.isFullyVerified())
        return AuthTone::success;
    return badge.hasFailure() ? AuthTone::danger : AuthTone::muted;
}

std::string participantsLine(const std::vector<MailAddress>& participants)
{
    std::string line;
    for (const auto& participant : participants) {
        if (!line.empty())
            line += ", ";
        line += participant.displayFormatted();
    }
    return line;
}

std::string emptyStateTitle(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("Select a conversation to read", "Okumak i\u00e7in bir yaz\u0131\u015fma se\u00e7in", language);
}

std::string emptyStateHint(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("Shortcuts: C Compose \u00b7 E Archive \u00b7 R Reply \u00b7 \u21e7R Reply All \u00b7 S Star \u00b7 "
                             "L Label \u00b7 H Snooze \u00b7 M Mute \u00b7 J/K Navigate \u00b7 Ctrl+K Palette",
        "K\u0131sayollar: C Yeni \u00b7 E Ar\u015fivle \u00b7 R Yan\u0131tla \u00b7 \u21e7R T\u00fcm\u00fcn\u00fc Yan\u0131tla \u00b7 "
        "S Y\u0131ld\u0131z \u00b7 L Etiket \u00b7 H Ertele \u00b7 M Sessiz \u00b7 J/K Gezin \u00b7 Ctrl+K Komutlar",
        language);
}

std::string trackersPillText(std::int64_t blockedTrackers, reruvaz::ZirnLanguage language)
{
    if (blockedTrackers < 1)
        return reruvaz::zirnText("Zero Trackers Detected", "\u0130zleyici Tespit Edilmedi", language);
    const auto count = std::to_string(blockedTrackers);
    return count + reruvaz::zirnText(" Tracker(s) Blocked", " \u0130zleyici Engellendi", language);
}

std::string shieldReportLine(const MailPrivacyReport& report, reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("Blocked pixels: ", "Engellenen piksel: ", language) + std::to_string(report.blockedPixelCount)
        + reruvaz::zirnText(" \u00b7 UTM params cleaned: ", " \u00b7 Temizlenen UTM: ", language)
        + std::to_string(report.strippedUTMCount);
}

std::string remoteImagesPillText(bool allowed, std::int64_t externalImageCount, reruvaz::ZirnLanguage language)
{
    if (allowed)
        return reruvaz::zirnText("Hide Remote Images", "Uzak G\u00f6rselleri Gizle", language);
    return reruvaz::zirnText("Load Remote Images (", "Uzak G\u00f6rselleri Y\u00fckle (", language)
        + std::to_string(externalImageCount) + ")";
}

std::string plainTextPillText(bool showPlainTextOnly, reruvaz::ZirnLanguage language)
{
    return showPlainTextOnly ? reruvaz::zirnText("Show HTML", "HTML G\u00f6ster", language)
                             : reruvaz::zirnText("Plain Text", "D\u00fcz Metin", language);
}

bool showsHTML(bool hasHTMLBody, bool showPlainTextOnly) { return hasHTMLBody && !showPlainTextOnly; }

} // namespace zevezazi::readerpane
