#include "ZeveZaziCore/Composer/DraftSendFingerprint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "Support/TempDir.h"

namespace zevezazi {
namespace {

// What the recipients would get changes the fingerprint; what only this program keeps (the
// schedule, a reminder, tracking, the plugins' additions, the send's own bookkeeping) does not.
TEST(DraftSendFingerprint, ChangesWithWhatTheRecipientsGetOnly)
{
    const reruvaz::test::TempDir dir;
    const auto offer = dir.write("offer.txt", "Offer: 900");
    const auto terms = dir.write("terms.txt", "Terms");
    MailDraft base;
    base.accountID = reruvaz::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    base.to = "ab";
    base.cc = "c";
    base.subject = "Offer";
    base.bodyText = "The price is 900.";
    base.attachmentPaths = { offer.string() };
    struct Case {
        const char* name;
        std::function<void(MailDraft&)> edit;
        bool changes;
    };
    const Case cases[] = {
        { "nothing", [](MailDraft&) {}, false },
        { "schedule", [](MailDraft& d) { d.scheduledSendDate = reruvaz::TimePoint(std::chrono::hours(1)); }, false },
        { "reminder and tracking",
            [](MailDraft& d) {
                d.followUpDays = 3;
                d.trackOpens = true;
            },
            false },
        { "plugin additions",
            [](MailDraft& d) {
                d.extraHeaders["X-Campaign"] = "spring";
                d.extraHTMLFooter = "<p>Sent with care</p>";
            },
            false },
        { "send bookkeeping",
            [](MailDraft& d) {
                d.sendMessageID = "<a@example.org>";
                d.sendState = MailDraftSendState::possiblySent;
            },
            false },
        { "account", [](MailDraft& d) { d.accountID = reruvaz::Uuid::random(); }, true },
        { "to", [](MailDraft& d) { d.to = "ab, bo@example.com"; }, true },
        { "cc", [](MailDraft& d) { d.cc = "cy@example.com"; }, true },
        { "bcc", [](MailDraft& d) { d.bcc = "di@example.com"; }, true },
        { "subject", [](MailDraft& d) { d.subject = "Offer (corrected)"; }, true },
        { "body", [](MailDraft& d) { d.bodyText = "The price is 90."; }, true },
        { "a letter moved between fields",
            [](MailDraft& d) {
                d.to = "a";
                d.cc = "bc";
            },
            true },
        { "a file attached", [&](MailDraft& d) { d.attachmentPaths.push_back(terms.string()); }, true },
        { "a file taken off", [](MailDraft& d) { d.attachmentPaths.clear(); }, true },
        { "another file in its place", [&](MailDraft& d) { d.attachmentPaths = { terms.string() }; }, true },
    };
    const std::string before = draftSendFingerprint(base);
    EXPECT_EQ(before.size(), 64u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailDraft edited = base;
        c.edit(edited);
        EXPECT_EQ(draftSendFingerprint(edited) != before, c.changes);
    }
}

// The file attached is looked at as it is when the send goes: written again in place, or gone,
// it is another message.
TEST(DraftSendFingerprint, FollowsTheAttachedFile)
{
    const reruvaz::test::TempDir dir;
    const auto offer = dir.write("offer.txt", "Offer: 900");
    MailDraft draft;
    draft.attachmentPaths = { offer.string() };
    const std::string first = draftSendFingerprint(draft);
    EXPECT_EQ(draftSendFingerprint(draft), first);
    dir.write("offer.txt", "Offer, corrected: 90");
    const std::string rewritten = draftSendFingerprint(draft);
    EXPECT_NE(rewritten, first);
    std::filesystem::remove(offer);
    const std::string gone = draftSendFingerprint(draft);
    EXPECT_NE(gone, rewritten);
    EXPECT_NE(gone, first);
}

} // namespace
} // namespace zevezazi
