#pragma once

// What the reader pane writes, worked out without widgets so that tables can test it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailAuthBadge.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailPrivacyReport.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {
class TriageCalendar;
}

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
// "Light Paper" while the reader's paper is dark, else "Dark Paper".
std::string readerPaperPillText(bool readerDarkMode, reruvaz::ZirnLanguage language);
std::string unsubscribePillText(reruvaz::ZirnLanguage language);
std::string zozoVoruPillText(reruvaz::ZirnLanguage language);
// The tracker report's heading, and its line when no known spy-pixel domain was blocked.
std::string shieldReportTitle(reruvaz::ZirnLanguage language);
std::string shieldReportNoDomains(reruvaz::ZirnLanguage language);

// Which pills of the privacy banner a conversation shows besides the trackers and plain-text
// pills, which are always there.
struct PrivacyPills {
    bool remoteImages = false;
    bool readerPaper = false;
    bool unsubscribe = false;
    bool zozoVoru = false;
    friend bool operator==(const PrivacyPills&, const PrivacyPills&) = default;
};
// `threadHasHTML`: a message of the conversation has a non-empty HTML body; `hasArticle`: the
// latest message has an article link.
PrivacyPills privacyPills(const MailMessage& latest, bool threadHasHTML, bool hasArticle, bool isNewsletter,
    bool blockExternalImagesByDefault, bool showPlainTextOnly);

// The body a message card shows as HTML: none when the message has no HTML body or the reader
// shows plain text only.
bool showsHTML(bool hasHTMLBody, bool showPlainTextOnly);

// Whether `email`, trimmed and lower-cased, is in a list kept in lower case (VIPs, blocked senders).
bool isListed(const std::set<std::string>& lowerCaseList, std::string_view email);

// The entries of the more-actions menu, in order; separators have an empty text.
enum class MoreAction { viewRawSource, exportEML, print, separator, toggleMute, toggleVIP, createRule, toggleBlock };
struct MoreActionEntry {
    MoreAction action;
    std::string text;
    std::string symbol;
    bool destructive = false;
};
std::vector<MoreActionEntry> moreActionEntries(
    bool isMuted, bool senderIsVIP, bool senderIsBlocked, reruvaz::ZirnLanguage language);

// An expanded message (the view model says which are) can be collapsed unless it is the last.
bool isMessageCollapsible(std::size_t messageCount, bool isLast);
// The measured height of an HTML body to store over `stored` (absent counts as 0): only a change
// of more than 8 points is kept.
std::optional<double> heightToStore(std::optional<double> stored, double measured);
// The frame of an HTML body for its measured document height: none for 40 or less (an empty or
// failed measurement), else the height plus 24, held between 180 and 1600 (a tiny page keeps a
// readable frame, a huge one scrolls inside).
std::optional<double> webFrameHeight(double measured);
constexpr double defaultWebHeight = 360;
// A long conversation is built from its newest message back, so that opening one of thousands
// never holds the window up: this many at first, and as many more each time the reader is
// scrolled near the ones not built yet.
constexpr std::size_t messagesBuiltAtFirst = 60;
constexpr std::size_t messagesBuiltPerStep = 40;

// "To: a, b" (none without recipients), "CC: c" (none without copies).
std::optional<std::string> recipientsLine(const std::vector<MailAddress>& to, reruvaz::ZirnLanguage language);
std::optional<std::string> copiesLine(const std::vector<MailAddress>& cc);
// "<vendor> · <amount>".
std::string invoiceLine(const MailInvoiceInfo& invoice);
// The plain body as the reader holds it: the text, read back from the store's file when it was
// left there, or why that failed (its file changed on disk, a read error).
std::string plainBodyOrError(const MailStoredText& plainTextBody, reruvaz::ZirnLanguage language);
// The plain body of a card: plainBodyOrError, or "(Empty body)".
std::string plainBodyText(const MailStoredText& plainTextBody, reruvaz::ZirnLanguage language);
// Whether the HTML form is used: a non-empty HTML body while plain text only is off.
bool usesHTMLBody(const MailStoredText& htmlBody, bool showPlainTextOnly);
// What a card shows in place of an HTML body that could not be read back from the store (its
// file changed on disk, a read error): why, then the plain body.
std::string unreadableBodyText(
    std::string_view reason, const MailStoredText& plainTextBody, reruvaz::ZirnLanguage language);
// Remote images of a message load unless blocking them by default is on and the person did not
// allow them for this message.
bool remoteImagesAllowed(bool blockByDefault, bool allowedForMessage);

// "Attachments (<n>)" / "Ekler (<n>)".
std::string attachmentsTitle(std::size_t count, reruvaz::ZirnLanguage language);
// Attachments that run code or open a launcher when handed to the desktop (desktop entries,
// scripts, executables, Java archives): opening them asks first.
bool attachmentNeedsConfirmation(std::string_view filename, std::string_view mimeType);
// HTML attachments open in the sandboxed reader view, not in a browser with file access.
bool attachmentIsHTML(std::string_view filename, std::string_view mimeType);

// Send is offered once the text holds something besides white space.
bool canSendQuickReply(std::string_view text);
// Who a follow-up reminder for the thread waits on: the latest message's sender, else the first
// participant, else nobody.
std::string followUpRecipient(const MailThread& thread);

// The moments the snooze popover offers, in the calendar's time zone.
reruvaz::TimePoint nextDayAtNine(TriageCalendar& calendar, reruvaz::TimePoint now, std::int32_t daysAhead);
// The next moment strictly after `now` that falls on `weekday` (1 Sunday … 7 Saturday) at 09:00.
reruvaz::TimePoint nextWeekdayAtNine(TriageCalendar& calendar, reruvaz::TimePoint now, std::int32_t weekday);
struct SnoozePreset {
    std::string title;
    reruvaz::TimePoint moment;
};
std::vector<SnoozePreset> snoozePresets(
    TriageCalendar& calendar, reruvaz::TimePoint now, reruvaz::ZirnLanguage language);
// The earliest custom moment (a minute ahead) and the one the picker starts on (four hours ahead).
inline reruvaz::TimePoint earliestCustomSnooze(reruvaz::TimePoint now) { return now + std::chrono::seconds(60); }
inline reruvaz::TimePoint initialCustomSnooze(reruvaz::TimePoint now) { return now + std::chrono::seconds(14400); }

// The raw-source inspector: the header table (name, value) and the source text. A stored preview
// that fills the stored budget (the importer keeps the first 24,576 bytes) was cut: `truncated`
// says so.
std::vector<std::pair<std::string, std::string>> rawHeaderRows(
    const MailMessage& message, reruvaz::ZirnLanguage language);
struct RawSource {
    std::string text;
    bool truncated = false;
};
// A source that cannot be read back from the store says so and why.
RawSource rawSourceText(const MailMessage& message, reruvaz::ZirnLanguage language);
std::string rawSourceTruncatedNote(reruvaz::ZirnLanguage language);

// The sender insights' billing chips, in ascending order of the currency code.
std::vector<std::string> billingChips(const std::map<std::string, double>& totalsByCurrency);

} // namespace zevezazi::readerpane
