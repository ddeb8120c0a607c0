#include "ZeveZaziCore/Triage/SmartTriageClassification.h"

#include <array>
#include <string_view>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"
#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

namespace zevezazi::SmartTriageEngine {

namespace {

using detail::containsAny;
using detail::startsWithAny;
using Headers = std::map<std::string, std::string>;

// Turkish entries are written in the folded form: without marks and with the dotless ı as i.
constexpr std::array<std::string_view, 17> receiptSubjectWords {
    "invoice",
    "receipt",
    "fatura",
    "e-fatura",
    "e-arsiv",
    "odeme makbuzu",
    "payment confirmation",
    "odeme onayi",
    "siparis ozeti",
    "order confirmation",
    "billing statement",
    "subscription renewed",
    "abonelik yenilendi",
    "dekont",
    "tahsilat",
    "fisiniz",
    "makbuz",
};

constexpr std::array<std::string_view, 7> billingSenderPrefixes {
    "billing@",
    "invoice@",
    "invoices@",
    "receipts@",
    "fatura@",
    "muhasebe@",
    "payments@",
};

constexpr std::array<std::string_view, 6> receiptBodyPhrases {
    "fatura no",
    "invoice #",
    "invoice number",
    "total paid",
    "toplam tutar",
    "kdv dahil",
};

constexpr std::array<std::string_view, 17> notificationSubjectWords {
    "verification code",
    "dogrulama kodu",
    "onay kodu",
    "giris kodu",
    "otp",
    "one-time",
    "tek kullanimlik",
    "security alert",
    "guvenlik uyarisi",
    "new sign-in",
    "yeni oturum",
    "password reset",
    "sifre sifirlama",
    "2fa",
    "two-factor",
    "iki adimli",
    "login attempt",
};

constexpr std::array<std::string_view, 6> securitySenderPrefixes {
    "security@",
    "verify@",
    "auth@",
    "account-security@",
    "guvenlik@",
    "support-noreply@",
};

constexpr std::array<std::string_view, 2> codeHostHeaders { "x-github-reason", "x-gitlab-project" };

constexpr std::array<std::string_view, 4> newsletterSenderWords {
    "newsletter@",
    "digest@",
    "weekly@",
    "bulten@",
};

constexpr std::array<std::string_view, 7> newsletterSubjectWords {
    "weekly digest",
    "haftalik bulten",
    "newsletter",
    "issue #",
    "edition #",
    "abonelikten cik",
    "unsubscribe",
};

constexpr std::array<std::string_view, 3> newsletterBodyPhrases {
    "unsubscribe",
    "abonelikten cik",
    "bulten listesinden",
};

constexpr std::array<std::string_view, 5> automatedSenderPrefixes {
    "no-reply@",
    "noreply@",
    "donotreply@",
    "notifications@",
    "alerts@",
};

bool hasHeader(const Headers& headers, std::string_view name)
{
    return headers.find(std::string(name)) != headers.end();
}

// Lower-cased, not trimmed: "bulk " with a trailing blank is deliberately not "bulk".
std::string loweredHeader(const Headers& headers, const std::string& name)
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : reruvaz::text::lowercased(found->second);
}

bool isReceiptLike(std::string_view subject, std::string_view body, std::string_view sender)
{
    return containsAny(subject, receiptSubjectWords) || startsWithAny(sender, billingSenderPrefixes)
        || containsAny(body, receiptBodyPhrases);
}

bool isNotificationLike(std::string_view subject, std::string_view sender, const Headers& headers)
{
    if (containsAny(subject, notificationSubjectWords) || startsWithAny(sender, securitySenderPrefixes))
        return true;
    for (const auto name : codeHostHeaders) {
        if (hasHeader(headers, name))
            return true;
    }
    return false;
}

bool isNewsletterLike(std::string_view subject, std::string_view sender, std::string_view body)
{
    return containsAny(sender, newsletterSenderWords)
        || containsAny(sender, engineconstants::newsletterPlatformSenderMarkers)
        || containsAny(subject, newsletterSubjectWords) || containsAny(body, newsletterBodyPhrases);
}

bool hasListHeaders(const MailMessage& message, const Headers& headers)
{
    if (message.listUnsubscribeURL || message.listUnsubscribeMailto)
        return true;
    if (hasHeader(headers, "list-unsubscribe") || hasHeader(headers, "list-id"))
        return true;
    static const std::string precedenceName = "precedence";
    const std::string precedence = loweredHeader(headers, precedenceName);
    return precedence == "bulk" || precedence == "list";
}

// Only the start of the body is searched, so a long message costs no more than a short one.
SmartSplitCategory classifyWithBodyStart(
    const MailMessage& message, const std::map<std::string, std::string>& headers, std::string_view bodyStart)
{
    if (message.extractedInvoice)
        return SmartSplitCategory::receipts;

    const std::string sender = reruvaz::text::lowercased(message.from.email);
    const std::string subject = reruvaz::text::foldForSearch(message.subject);
    const std::string body = reruvaz::text::foldForSearch(bodyStart);

    if (isReceiptLike(subject, body, sender))
        return SmartSplitCategory::receipts;
    if (message.extractedOTP || isNotificationLike(subject, sender, headers))
        return SmartSplitCategory::notifications;
    if (hasListHeaders(message, headers) || isNewsletterLike(subject, sender, body))
        return SmartSplitCategory::newsletters;

    static const std::string autoSubmittedName = "auto-submitted";
    const std::string autoSubmitted = loweredHeader(headers, autoSubmittedName);
    if (!autoSubmitted.empty() && autoSubmitted != "no")
        return SmartSplitCategory::notifications;
    if (startsWithAny(sender, automatedSenderPrefixes))
        return SmartSplitCategory::notifications;
    return SmartSplitCategory::primary;
}

} // namespace

SmartSplitCategory classify(const MailMessage& message, const std::map<std::string, std::string>& headers)
{
    if (message.extractedInvoice)
        return SmartSplitCategory::receipts;
    std::string read;
    return classifyWithBodyStart(
        message, headers, detail::characterPrefix(message.plainTextBody.view(read), categoryBodyCharacters));
}

SmartSplitCategory classify(
    const MailMessage& message, const std::map<std::string, std::string>& headers, const BodyStarts& body)
{
    return classifyWithBodyStart(message, headers, body.forCategory);
}

} // namespace zevezazi::SmartTriageEngine
