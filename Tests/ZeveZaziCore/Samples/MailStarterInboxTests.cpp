#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Text/Iso8601.h"
#include "SamplesTestSupport.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Triage/SmartTriageEngine.h"

namespace zevezazi {
namespace {

using namespace std::chrono_literals;
using reruvaz::TimePoint;

TimePoint at(const char* iso) { return reruvaz::parseIso8601(iso).value(); }

// Ids 00000000-0000-4000-8000-000000000001, …002, … in the order they are asked for, so the
// golden rendering names each id by its position.
reruvaz::UuidSource sequentialIds()
{
    auto next = std::make_shared<std::uint8_t>(0);
    return [next] {
        reruvaz::Uuid::Bytes bytes {};
        bytes[6] = 0x40;
        bytes[8] = 0x80;
        bytes[15] = ++*next;
        return reruvaz::Uuid(bytes);
    };
}

constexpr const char* kBuildInstant = "2026-11-16T12:00:00Z";

// Everything a build makes, through the real parser and engines, fixed by the build instant and
// the id sequence.
TEST(MailStarterInbox, MatchesTheGoldenRendering)
{
    const auto inbox = starter::makeStarterSampleInbox(at(kBuildInstant), sequentialIds());
    nlohmann::json rendering;
    rendering["account"] = inbox.account.toJSON();
    rendering["messages"] = nlohmann::json::array();
    for (const auto& message : inbox.messages)
        rendering["messages"].push_back(message.toJSON());
    rendering["vipEmails"] = MailStore::starterVIPEmails();
    test::expectMatchesSamplesGolden(
        reruvaz::writeJson(rendering, reruvaz::JsonStyle::pretty) + "\n", "starter-inbox.json");
}

// The features the demo exists to show, spelled out so that a golden file regenerated in a hurry
// cannot hide the loss of one.
TEST(MailStarterInbox, EverySampleShowsItsFeature)
{
    const TimePoint now = at(kBuildInstant);
    const auto inbox = starter::makeStarterSampleInbox(now, sequentialIds());
    const auto& account = inbox.account;
    EXPECT_EQ(account.id.string(), "A10C7011-0000-4000-8000-000000000001");
    EXPECT_TRUE(account.isSampleAccount());
    EXPECT_EQ(account.smtpHost, account.imapHost);
    EXPECT_EQ(account.username, account.emailAddress);
    EXPECT_TRUE(account.emailAddress.starts_with("demo@") && account.emailAddress.ends_with(".local"));
    EXPECT_EQ(account.lastSyncDate, now);

    const auto& m = inbox.messages;
    ASSERT_EQ(m.size(), 8u);
    const std::int64_t ages[] = { 7'200, 3'600, 1'800, 86'400, 172'800, 5'400, 43'200, 92'000 };
    for (std::size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].uid, i + 1);
        EXPECT_EQ(m[i].accountID, account.id);
        EXPECT_TRUE(m[i].isSample);
        EXPECT_EQ(m[i].mailbox, MailMailboxKind::inbox);
        EXPECT_EQ(m[i].remoteFolderName, "INBOX");
        EXPECT_EQ(m[i].date, now - std::chrono::seconds(ages[i]));
        EXPECT_EQ(m[i].isStarred, i == 1);
        EXPECT_EQ(m[i].isRead, i != 1 && i != 2 && i != 5);
        EXPECT_EQ(m[i].snoozedUntil.has_value(), i == 7);
        EXPECT_TRUE(m[i].privacyReport.authBadge.isFullyVerified());
        EXPECT_EQ(m[i].extractedOTP.has_value(), i == 2);
        EXPECT_EQ(m[i].extractedInvoice.has_value(), i == 3 || i == 4);
        for (const auto& attachment : m[i].attachments)
            EXPECT_FALSE(attachment.localPath.has_value());
        EXPECT_EQ(m[i].attachments.size(), (i == 1 || i == 3) ? 1u : 0u);
    }
    EXPECT_EQ(m[7].snoozedUntil, now + 18h);

    // The team thread: Turkish subjects decoded, one conversation, VIP is its opener.
    EXPECT_EQ(m[0].subject, "ZeveZazi v1.1 Sürüm Kontrol Listesi");
    EXPECT_EQ(m[1].subject, "Re: ZeveZazi v1.1 Sürüm Kontrol Listesi");
    EXPECT_EQ(m[1].inReplyTo, m[0].messageIDHeader);
    const auto threads = SmartTriageEngine::groupThreads(m, { m[0].from.email }, {}, now);
    EXPECT_EQ(threads.size(), 7u);
    const auto team
        = std::find_if(threads.begin(), threads.end(), [](const MailThread& t) { return t.messages.size() == 2; });
    ASSERT_NE(team, threads.end());
    EXPECT_TRUE(team->hasVIP);
    EXPECT_EQ(MailStore::starterVIPEmails(), std::vector<std::string> { m[0].from.email });
    EXPECT_EQ(m[1].labelIDs, (std::vector { MailLabel::projectStarterID(), MailLabel::urgentStarterID() }));
    EXPECT_EQ(m[1].attachments[0].filename, "ZeveZazi_v1.1_ReleasePlan.pdf");
    EXPECT_EQ(m[1].attachments[0].byteSize, 214'500);

    EXPECT_EQ(m[2].extractedOTP, "482913");
    EXPECT_EQ(m[2].category, SmartSplitCategory::notifications);

    ASSERT_TRUE(m[3].extractedInvoice && m[4].extractedInvoice);
    EXPECT_EQ(m[3].extractedInvoice->amount, 42.5);
    EXPECT_EQ(m[3].extractedInvoice->currency, "USD");
    EXPECT_EQ(m[3].extractedInvoice->invoiceNumber, "INV-2026-8841");
    EXPECT_EQ(m[3].attachments[0].filename, m[3].extractedInvoice->vendor + "_INV-2026-8841.pdf");
    EXPECT_EQ(m[3].attachments[0].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(m[4].extractedInvoice->amount, 1850.0);
    EXPECT_EQ(m[4].extractedInvoice->currency, "TRY");
    EXPECT_EQ(m[4].extractedInvoice->invoiceNumber, "BHT-2026-0412");
    EXPECT_EQ(m[3].category, SmartSplitCategory::receipts);
    EXPECT_EQ(m[4].category, SmartSplitCategory::receipts);

    // The newsletter keeps its tracking images in the stored body; only the report counts them.
    EXPECT_EQ(m[5].category, SmartSplitCategory::newsletters);
    ASSERT_TRUE(m[5].htmlBody);
    EXPECT_NE(m[5].htmlBody.value().find("list-manage.com/track/open.php"), std::string::npos);
    EXPECT_NE(m[5].htmlBody.value().find("sendgrid.net/wf/open"), std::string::npos);
    EXPECT_NE(m[5].htmlBody.value().find("hubspotemail.net"), std::string::npos);
    EXPECT_EQ(m[5].privacyReport.blockedTrackers.size(), 3u);
    EXPECT_GE(m[5].privacyReport.strippedUTMCount, 3);
    EXPECT_TRUE(m[5].listUnsubscribeURL && m[5].listUnsubscribeMailto);

    EXPECT_EQ(m[6].category, SmartSplitCategory::notifications);
    for (const std::size_t i : { 0, 1, 7 })
        EXPECT_EQ(m[i].category, SmartSplitCategory::primary) << i;
    EXPECT_EQ(m[7].labelIDs, std::vector { MailLabel::clientStarterID() });
}

TEST(MailStarterInbox, TwoBuildsDifferOnlyInFreshIdsAndTheirInstant)
{
    const auto first = MailStore::makeStarterSampleInbox();
    const auto second = MailStore::makeStarterSampleInbox();
    EXPECT_EQ(first.account.id, second.account.id);
    ASSERT_EQ(first.messages.size(), second.messages.size());
    const TimePoint firstNow = *first.account.lastSyncDate;
    const TimePoint secondNow = *second.account.lastSyncDate;
    std::set<reruvaz::Uuid> ids;
    for (std::size_t i = 0; i < first.messages.size(); ++i) {
        SCOPED_TRACE(i);
        auto a = first.messages[i];
        auto b = second.messages[i];
        ids.insert(a.id);
        ids.insert(b.id);
        EXPECT_EQ(firstNow - a.date, secondNow - b.date);
        a.id = b.id = {};
        a.date = b.date = {};
        a.snoozedUntil = b.snoozedUntil = std::nullopt;
        for (auto* message : { &a, &b })
            for (auto& attachment : message->attachments)
                attachment.id = {};
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(ids.size(), 2 * first.messages.size());
}

TEST(MailStarterScheduledDraft, IsDueAtNineOnTheNextCalendarDay)
{
    struct Row {
        const char* name;
        const char* zone;
        const char* now;
        const char* expected;
    };
    const Row rows[] = {
        { "late-evening-istanbul", "Europe/Istanbul", "2026-11-16T23:30:00+03:00", "2026-11-17T09:00:00+03:00" },
        { "early-morning-istanbul", "Europe/Istanbul", "2026-11-16T08:00:00+03:00", "2026-11-17T09:00:00+03:00" },
        { "just-after-midnight", "Europe/Istanbul", "2026-11-16T00:00:01+03:00", "2026-11-17T09:00:00+03:00" },
        // The local day differs from the UTC day.
        { "evening-new-york", "America/New_York", "2026-11-16T22:00:00-05:00", "2026-11-17T09:00:00-05:00" },
        // The night of the spring change: the next day is 23 hours long.
        { "before-spring-change", "America/New_York", "2026-03-07T10:00:00-05:00", "2026-03-08T09:00:00-04:00" },
        { "unknown-zone-keeps-utc", "Not/AZone", "2026-11-16T12:00:00Z", "2026-11-17T09:00:00Z" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(starter::starterScheduledSendDate(at(row.now), row.zone), at(row.expected));
    }
    const TimePoint lateEvening = at("2026-11-16T23:30:00+03:00");
    EXPECT_EQ(starter::starterScheduledSendDate(lateEvening, "Europe/Istanbul") - lateEvening, 9h + 30min);
    const TimePoint morning = at("2026-11-16T08:00:00+03:00");
    EXPECT_EQ(starter::starterScheduledSendDate(morning, "Europe/Istanbul") - morning, 25h);
}

TEST(MailStarterScheduledDraft, AddressesTheVIPInTheGivenLanguage)
{
    const auto accountID = reruvaz::Uuid::parse("A10C7011-0000-4000-8000-000000000001").value();
    const TimePoint now = at("2026-11-16T12:00:00Z");
    const auto en = starter::makeStarterScheduledDraft(accountID, reruvaz::ZirnLanguage::en, now, "UTC");
    const auto tr = starter::makeStarterScheduledDraft(accountID, reruvaz::ZirnLanguage::tr, now, "UTC");
    EXPECT_NE(en.id, tr.id);
    for (const auto* draft : { &en, &tr }) {
        EXPECT_EQ(draft->accountID, accountID);
        EXPECT_EQ(draft->to, MailStore::starterVIPEmails().front());
        EXPECT_EQ(draft->cc, "");
        EXPECT_EQ(draft->bcc, "");
        EXPECT_EQ(draft->scheduledSendDate, at("2026-11-17T09:00:00Z"));
        EXPECT_EQ(draft->updatedAt, now);
        EXPECT_EQ(draft->followUpDays, 3);
        EXPECT_FALSE(draft->trackOpens);
        EXPECT_TRUE(draft->attachmentPaths.empty() && draft->extraHeaders.empty());
        EXPECT_FALSE(draft->inReplyToMessageID || draft->referencesHeader || draft->extraHTMLFooter
            || draft->overrideHTMLBody || draft->bypassPluginWarnings);
    }
    EXPECT_EQ(en.subject, "ZeveZazi v1.1 Release Notes & Q4 Sync");
    EXPECT_EQ(tr.subject, "ZeveZazi v1.1 Sürüm Notları & Haftalık Senkronizasyon");
    EXPECT_TRUE(en.bodyText.starts_with("Hi Elif,"));
    EXPECT_NE(en.bodyText.find("**final v1.1 release checklist**"), std::string::npos);
    EXPECT_TRUE(en.bodyText.ends_with("Best,\nDemo"));
    EXPECT_TRUE(tr.bodyText.starts_with("Merhaba Elif,"));
    EXPECT_NE(tr.bodyText.find("**v1.1 yayın özetini**"), std::string::npos);
    EXPECT_TRUE(tr.bodyText.ends_with("Sevgiler,\nDemo"));

    // The store's own entry point: the wall clock and the system's zone.
    const auto viaStore = MailStore::makeStarterScheduledDraft(accountID, reruvaz::ZirnLanguage::en);
    ASSERT_TRUE(viaStore.scheduledSendDate);
    EXPECT_GT(*viaStore.scheduledSendDate, viaStore.updatedAt);
    EXPECT_LE(*viaStore.scheduledSendDate, viaStore.updatedAt + 48h);
}

} // namespace
} // namespace zevezazi
