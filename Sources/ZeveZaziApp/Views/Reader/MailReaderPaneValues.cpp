#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"

#include <algorithm>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"
#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace zevezazi::readerpane {

std::string authBadgeText(const MailAuthBadge& badge)
{
    if (badge.isFullyVerified())
        return "SPF\u00b7DKIM\u00b7DMARC \u2713";
    return "SPF:" + std::string(label(badge.spf)) + " DKIM:" + std::string(label(badge.dkim))
        + " DMARC:" + std::string(label(badge.dmarc));
}

AuthTone authBadgeTone(const MailAuthBadge& badge)
{
    if (badge.isFullyVerified())
        return AuthTone::success;
    return badge.hasFailure() ? AuthTone::danger : AuthTone::muted;
}

std::string emptyStateTitle(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText(
        "Select a conversation to read", "Okumak i\u00e7in bir yaz\u0131\u015fma se\u00e7in", language);
}

std::string emptyStateHint(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText(
        "Shortcuts: C Compose \u00b7 E Archive \u00b7 R Reply \u00b7 Shift+R Reply All \u00b7 S Star \u00b7 "
        "L Label \u00b7 H Snooze \u00b7 M Mute \u00b7 J/K Navigate \u00b7 Ctrl+K Palette",
        "K\u0131sayollar: C Yeni \u00b7 E Ar\u015fivle \u00b7 R Yan\u0131tla \u00b7 Shift+R T\u00fcm\u00fcn\u00fc "
        "Yan\u0131tla \u00b7 "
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
    return reruvaz::zirnText("Blocked pixels: ", "Engellenen piksel: ", language)
        + std::to_string(report.blockedPixelCount)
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

std::string readerPaperPillText(bool readerDarkMode, reruvaz::ZirnLanguage language)
{
    return readerDarkMode ? reruvaz::zirnText("Light Paper", "A\u00e7\u0131k Ka\u011f\u0131t", language)
                          : reruvaz::zirnText("Dark Paper", "Koyu Ka\u011f\u0131t", language);
}

std::string unsubscribePillText(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("1-Click Unsubscribe", "Tek T\u0131kla Abonelikten \u00c7\u0131k", language);
}

std::string zozoVoruPillText(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("Send to ZozoVoru", "B\u00fclteni ZozoVoru'e G\u00f6nder", language);
}

std::string shieldReportTitle(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("Zero-Pixel Shield Report", "S\u0131f\u0131r Piksel Kalkan Raporu", language);
}

std::string shieldReportNoDomains(reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText(
        "No known spy-pixel domains found.", "Bilinen casus piksel alan ad\u0131 bulunmad\u0131.", language);
}

PrivacyPills privacyPills(const MailMessage& latest, bool threadHasHTML, bool hasArticle, bool isNewsletter,
    bool blockExternalImagesByDefault, bool showPlainTextOnly)
{
    PrivacyPills pills;
    pills.remoteImages = latest.privacyReport.externalImageCount >= 1 && blockExternalImagesByDefault;
    pills.readerPaper = threadHasHTML && !showPlainTextOnly;
    pills.unsubscribe = latest.listUnsubscribeURL.has_value() || latest.listUnsubscribeMailto.has_value();
    pills.zozoVoru = hasArticle || isNewsletter;
    return pills;
}

bool showsHTML(bool hasHTMLBody, bool showPlainTextOnly) { return hasHTMLBody && !showPlainTextOnly; }

} // namespace zevezazi::readerpane

namespace zevezazi::readerpane {

namespace {

using reruvaz::zirnText;

std::string lowerTrimmed(std::string_view text)
{
    const auto isBlank
        = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string joined(const std::vector<MailAddress>& addresses)
{
    std::string line;
    for (const auto& address : addresses) {
        if (!line.empty())
            line += ", ";
        line += address.displayFormatted();
    }
    return line;
}

std::string extensionOf(std::string_view filename)
{
    const auto dot = filename.rfind('.');
    return dot == std::string_view::npos ? std::string() : lowerTrimmed(filename.substr(dot + 1));
}

} // namespace

std::string participantsLine(const std::vector<MailAddress>& participants) { return joined(participants); }

bool isListed(const std::set<std::string>& lowerCaseList, std::string_view email)
{
    return lowerCaseList.contains(lowerTrimmed(email));
}

std::vector<MoreActionEntry> moreActionEntries(
    bool isMuted, bool senderIsVIP, bool senderIsBlocked, reruvaz::ZirnLanguage language)
{
    return {
        { MoreAction::viewRawSource,
            zirnText("View Raw Headers & Source", "Ham Ba\u015fl\u0131klar & Kayna\u011f\u0131 G\u00f6r", language),
            "doc.text.magnifyingglass" },
        { MoreAction::exportEML, zirnText("Export as .eml", ".eml Olarak D\u0131\u015fa Aktar", language),
            "square.and.arrow.up" },
        { MoreAction::print, zirnText("Print / Save PDF\u2026", "Yazd\u0131r / PDF Kaydet\u2026", language),
            "printer" },
        { MoreAction::separator, {}, {} },
        { MoreAction::toggleMute,
            isMuted ? zirnText("Unmute Thread", "Sesini A\u00e7", language)
                    : zirnText("Mute Thread (M)", "Sessize Al (M)", language),
            isMuted ? "speaker.wave.2" : "speaker.slash" },
        { MoreAction::toggleVIP,
            senderIsVIP ? zirnText("Remove VIP Sender", "VIP Kald\u0131r", language)
                        : zirnText("Mark Sender VIP", "G\u00f6ndereni VIP Yap", language),
            "crown" },
        { MoreAction::createRule, zirnText("Create Rule from Sender", "G\u00f6nderenden Kural Olu\u015ftur", language),
            "line.3.horizontal.decrease.circle" },
        { MoreAction::separator, {}, {} },
        { MoreAction::toggleBlock,
            senderIsBlocked ? zirnText("Unblock Sender", "Engeli Kald\u0131r", language)
                            : zirnText("Block Sender", "G\u00f6ndereni Engelle", language),
            "hand.raised.fill", true },
    };
}

bool isMessageCollapsible(std::size_t messageCount, bool isLast) { return !isLast && messageCount > 1; }

std::optional<double> heightToStore(std::optional<double> stored, double measured)
{
    const double old = stored.value_or(0);
    if (measured - old > 8 || old - measured > 8)
        return measured;
    return std::nullopt;
}

std::optional<double> webFrameHeight(double measured)
{
    if (!(measured > 40))
        return std::nullopt;
    return std::clamp(measured + 24, 180.0, 1600.0);
}

std::optional<std::string> recipientsLine(const std::vector<MailAddress>& to, reruvaz::ZirnLanguage language)
{
    if (to.empty())
        return std::nullopt;
    return zirnText("To", "Kime", language) + ": " + joined(to);
}

std::optional<std::string> copiesLine(const std::vector<MailAddress>& cc)
{
    if (cc.empty())
        return std::nullopt;
    return "CC: " + joined(cc);
}

std::string invoiceLine(const MailInvoiceInfo& invoice)
{
    return invoice.vendor + " \u00b7 " + invoice.formattedAmount;
}

std::string plainBodyOrError(const MailStoredText& plainTextBody, reruvaz::ZirnLanguage language)
{
    try {
        return plainTextBody.value();
    } catch (const MailStoredTextError& error) {
        return zirnText("The content of this message could not be read from the mail store (",
                   "Bu iletinin i\u00e7eri\u011fi posta deposundan okunamad\u0131 (", language)
            + error.what() + ").";
    }
}

std::string plainBodyText(const MailStoredText& plainTextBody, reruvaz::ZirnLanguage language)
{
    return plainTextBody.empty() ? zirnText("(Empty body)", "(Bo\u015f i\u00e7erik)", language)
                                 : plainBodyOrError(plainTextBody, language);
}

bool usesHTMLBody(const MailStoredText& htmlBody, bool showPlainTextOnly)
{
    return htmlBody && !htmlBody.empty() && !showPlainTextOnly;
}

std::string unreadableBodyText(
    std::string_view reason, const MailStoredText& plainTextBody, reruvaz::ZirnLanguage language)
{
    return zirnText("The formatted content of this message could not be read from the mail store (",
               "Bu iletinin bi\u00e7imli i\u00e7eri\u011fi posta deposundan okunamad\u0131 (", language)
        + std::string(reason) + ").\n\n" + plainBodyText(plainTextBody, language);
}

bool remoteImagesAllowed(bool blockByDefault, bool allowedForMessage) { return !blockByDefault || allowedForMessage; }

std::string attachmentsTitle(std::size_t count, reruvaz::ZirnLanguage language)
{
    return zirnText("Attachments (", "Ekler (", language) + std::to_string(count) + ")";
}

bool attachmentNeedsConfirmation(std::string_view filename, std::string_view mimeType)
{
    static const std::set<std::string, std::less<>> risky = { "desktop", "sh", "bash", "zsh", "csh", "ksh", "fish",
        "py", "pl", "rb", "php", "js", "mjs", "jar", "exe", "msi", "bat", "cmd", "com", "scr", "vbs", "ps1", "run",
        "bin", "appimage", "elf", "so", "out", "deb", "rpm", "command", "lnk", "reg", "apk" };
    static const std::set<std::string, std::less<>> riskyTypes = { "application/x-desktop", "application/x-executable",
        "application/x-elf", "application/x-sharedlib", "application/x-shellscript", "application/x-sh",
        "application/java-archive", "application/x-java-archive", "application/x-msdownload",
        "application/x-ms-dos-executable", "application/vnd.microsoft.portable-executable", "text/x-python",
        "text/x-shellscript", "application/x-perl", "application/x-ruby" };
    return risky.contains(extensionOf(filename)) || riskyTypes.contains(lowerTrimmed(mimeType));
}

bool attachmentIsHTML(std::string_view filename, std::string_view mimeType)
{
    const auto extension = extensionOf(filename);
    const auto type = lowerTrimmed(mimeType);
    return extension == "html" || extension == "htm" || extension == "xhtml" || type == "text/html"
        || type == "application/xhtml+xml";
}

bool canSendQuickReply(std::string_view text) { return !lowerTrimmed(text).empty(); }

std::string followUpRecipient(const MailThread& thread)
{
    if (const auto* latest = thread.latestMessage())
        return latest->from.email;
    return thread.participants.empty() ? std::string() : thread.participants.front().email;
}

reruvaz::TimePoint nextDayAtNine(TriageCalendar& calendar, reruvaz::TimePoint now, std::int32_t daysAhead)
{
    const auto base = calendar.addingDays(now, daysAhead).value_or(now + std::chrono::seconds(86400));
    return calendar.atTimeOfDay(base, 9, 0).value_or(base);
}

reruvaz::TimePoint nextWeekdayAtNine(TriageCalendar& calendar, reruvaz::TimePoint now, std::int32_t weekday)
{
    // Today and the next seven days hold the first 09:00 on that weekday after now.
    for (std::int32_t ahead = 0; ahead <= 7; ++ahead) {
        const auto day = calendar.addingDays(now, ahead);
        if (!day)
            break;
        const auto number = calendar.dayNumber(*day);
        if (!number)
            break;
        // Julian day numbers: (n + 1) mod 7 is 0 on a Sunday.
        if ((*number + 1) % 7 + 1 != weekday)
            continue;
        const auto nine = calendar.atTimeOfDay(*day, 9, 0);
        if (nine && *nine > now)
            return *nine;
    }
    return nextDayAtNine(calendar, now, 2);
}

std::vector<SnoozePreset> snoozePresets(
    TriageCalendar& calendar, reruvaz::TimePoint now, reruvaz::ZirnLanguage language)
{
    return {
        { zirnText("In 1 Hour", "1 Saat Sonra", language), now + std::chrono::seconds(3600) },
        { zirnText("In 3 Hours", "3 Saat Sonra", language), now + std::chrono::seconds(10800) },
        { zirnText("Tomorrow 09:00", "Yar\u0131n 09:00", language), nextDayAtNine(calendar, now, 1) },
        { zirnText("This Weekend (Sat 09:00)", "Hafta Sonu (Cmt 09:00)", language),
            nextWeekdayAtNine(calendar, now, 7) },
        { zirnText("Next Monday 09:00", "Gelecek Pazartesi 09:00", language), nextWeekdayAtNine(calendar, now, 2) },
    };
}

std::vector<std::pair<std::string, std::string>> rawHeaderRows(
    const MailMessage& message, reruvaz::ZirnLanguage language)
{
    const auto& badge = message.privacyReport.authBadge;
    std::vector<std::pair<std::string, std::string>> rows = {
        { "SPF", std::string(label(badge.spf)) },
        { "DKIM", std::string(label(badge.dkim)) },
        { "DMARC", std::string(label(badge.dmarc)) },
        { "Message-ID", message.messageIDHeader.empty() ? "\u2014" : message.messageIDHeader },
        { "In-Reply-To", message.inReplyTo.value_or("\u2014") },
        { "Thread-ID", message.threadID },
        { "IMAP UID",
            message.uid == 0 ? zirnText("Local / Imported", "Yerel / \u0130\u00e7e Aktar\u0131lm\u0131\u015f", language)
                             : std::to_string(message.uid) },
    };
    if (message.remoteFolderName)
        rows.emplace_back("IMAP Folder", *message.remoteFolderName);
    return rows;
}

RawSource rawSourceText(const MailMessage& message, reruvaz::ZirnLanguage language)
{
    try {
        if (message.rawSourcePreview && !message.rawSourcePreview.empty()) {
            // A cut preview ends at most three bytes short of the limit (it never splits a character).
            const bool truncated = message.rawSourcePreview.size() + 3 >= MIMEParserEngine::rawSourcePreviewByteLimit;
            return { message.rawSourcePreview.value(), truncated };
        }
        const auto bytes = MIMEComposer::exportMessageAsEML(message);
        std::string text(bytes.begin(), bytes.end());
        if (!reruvaz::text::isValidUtf8(text))
            text.clear();
        return { std::move(text), false };
    } catch (const MailStoredTextError& error) {
        return { zirnText("The source of this message could not be read from the mail store (",
                     "Bu iletinin kayna\u011f\u0131 posta deposundan okunamad\u0131 (", language)
                + error.what() + ").",
            false };
    }
}

std::string rawSourceTruncatedNote(reruvaz::ZirnLanguage language)
{
    return zirnText(
        "Only the first 24,576 bytes of this message's source were kept when it was received; the rest is not "
        "shown. Export .eml writes the message rebuilt from its stored parts.",
        "Bu iletinin kayna\u011f\u0131n\u0131n yaln\u0131zca ilk 24.576 bayt\u0131 al\u0131nd\u0131\u011f\u0131nda "
        "saklan\u0131r; "
        "kalan\u0131 g\u00f6sterilmez. .eml D\u0131\u015fa Aktar, iletiyi saklanan par\u00e7alar\u0131ndan yeniden "
        "olu\u015fturur.",
        language);
}

std::vector<std::string> billingChips(const std::map<std::string, double>& totalsByCurrency)
{
    std::vector<std::string> chips;
    for (const auto& [code, total] : totalsByCurrency)
        chips.push_back(SmartTriageEngine::formatCurrency(total, code));
    return chips;
}

} // namespace zevezazi::readerpane
