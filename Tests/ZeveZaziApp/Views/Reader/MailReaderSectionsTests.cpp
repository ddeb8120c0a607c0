// The reader's sections over a real view model: message cards, attachments, the header's menus
// and popovers, plugin cards and the quick-reply footer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Common/MailReaderCommands.h"
#include "ZeveZaziApp/Views/Reader/MailRawSourceInspectorSheet.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Reader/ReaderTestSupport.h"
#include "ZeveZaziApp/Views/Shell/MailBulkActionBar.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;
using namespace std::chrono;

const bool webViewsReady = test::prepareWebViewEnvironment();

// A messages file that another program wrote into after it was loaded.
struct ChangedOnDisk final : MailStoredTextFile {
    std::string readEscaped(std::uint64_t, std::size_t) const override
    {
        throw MailStoredTextError("the messages file was changed on disk");
    }
};

reruvaz::TimePoint utc(int year, unsigned month, unsigned day, int hour, int minute)
{
    return reruvaz::TimePoint(
               sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day))))
        + hours(hour) + minutes(minute);
}

TEST(MailReaderPaneValuesTest, MenusCardsAndAttachmentsTables)
{
    using readerpane::MoreAction;
    const auto plain = readerpane::moreActionEntries(false, false, false, ZirnLanguage::en);
    ASSERT_EQ(plain.size(), 9u);
    EXPECT_EQ(plain[0].text, "View Raw Headers & Source");
    EXPECT_EQ(plain[3].action, MoreAction::separator);
    EXPECT_EQ(plain[4].text, "Mute Thread (M)");
    EXPECT_EQ(plain[4].symbol, "speaker.slash");
    EXPECT_EQ(plain[5].text, "Mark Sender VIP");
    EXPECT_EQ(plain[8].text, "Block Sender");
    EXPECT_TRUE(plain[8].destructive);
    const auto marked = readerpane::moreActionEntries(true, true, true, ZirnLanguage::tr);
    EXPECT_EQ(marked[4].text, "Sesini A\u00e7");
    EXPECT_EQ(marked[4].symbol, "speaker.wave.2");
    EXPECT_EQ(marked[5].text, "VIP Kald\u0131r");
    EXPECT_EQ(marked[8].text, "Engeli Kald\u0131r");
    EXPECT_TRUE(readerpane::isListed({ "ada@example.com" }, "  Ada@Example.COM "));
    EXPECT_FALSE(readerpane::isListed({ "ada@example.com" }, "bob@example.com"));

    const struct {
        std::size_t count;
        bool isLast;
        bool collapsible;
    } expansion[] = {
        { 1, true, false },
        { 3, false, true },
        { 3, true, false },
        { 0, false, false },
    };
    for (const auto& row : expansion)
        EXPECT_EQ(readerpane::isMessageCollapsible(row.count, row.isLast), row.collapsible) << row.count << row.isLast;
    EXPECT_EQ(readerpane::heightToStore(std::nullopt, 180), 180.0);
    EXPECT_EQ(readerpane::heightToStore(180.0, 186), std::nullopt);
    EXPECT_EQ(readerpane::heightToStore(180.0, 189), 189.0);
    EXPECT_EQ(readerpane::heightToStore(189.0, 180.5), 180.5);
    EXPECT_EQ(readerpane::heightToStore(std::nullopt, 8), std::nullopt);
    // A measured document height to its frame: 24 added, held within 180…1600, nothing for 40 or less.
    const struct {
        double measured;
        std::optional<double> frame;
    } frames[] = {
        { 30, std::nullopt },
        { 40, std::nullopt },
        { std::nan(""), std::nullopt },
        { 100, 180.0 },
        { 156, 180.0 },
        { 157, 181.0 },
        { 1576, 1600.0 },
        { 5000, 1600.0 },
    };
    for (const auto& row : frames)
        EXPECT_EQ(readerpane::webFrameHeight(row.measured), row.frame) << row.measured;

    EXPECT_EQ(readerpane::recipientsLine(
                  { MailAddress("Ada", "ada@example.com"), MailAddress("", "bo@example.com") }, ZirnLanguage::tr),
        "Kime: Ada <ada@example.com>, bo@example.com");
    EXPECT_EQ(readerpane::recipientsLine({}, ZirnLanguage::en), std::nullopt);
    EXPECT_EQ(readerpane::copiesLine({ MailAddress("", "c@example.com") }), "CC: c@example.com");
    EXPECT_EQ(readerpane::copiesLine({}), std::nullopt);
    EXPECT_EQ(readerpane::plainBodyText("", ZirnLanguage::en), "(Empty body)");
    EXPECT_EQ(readerpane::plainBodyText("", ZirnLanguage::tr), "(Bo\u015f i\u00e7erik)");
    EXPECT_EQ(readerpane::plainBodyText("Hi", ZirnLanguage::tr), "Hi");
    // A plain body left in a messages file that changed on disk since it was loaded says so.
    const MailStoredText unreadable = MailStoredText::inFile(std::make_shared<ChangedOnDisk>(), 10, 4, 4);
    EXPECT_EQ(readerpane::plainBodyText(unreadable, ZirnLanguage::en),
        "The content of this message could not be read from the mail store (the messages file was changed on disk).");
    EXPECT_EQ(readerpane::plainBodyOrError(unreadable, ZirnLanguage::tr),
        "Bu iletinin i\u00e7eri\u011fi posta deposundan okunamad\u0131 (the messages file was changed on disk).");
    EXPECT_EQ(readerpane::plainBodyOrError("", ZirnLanguage::en), "");
    EXPECT_FALSE(readerpane::usesHTMLBody(std::string(), false));
    EXPECT_FALSE(readerpane::usesHTMLBody(std::nullopt, false));
    EXPECT_FALSE(readerpane::usesHTMLBody(std::string("<p>x"), true));
    EXPECT_TRUE(readerpane::usesHTMLBody(std::string("<p>x"), false));
    EXPECT_TRUE(readerpane::remoteImagesAllowed(false, false));
    EXPECT_FALSE(readerpane::remoteImagesAllowed(true, false));
    EXPECT_TRUE(readerpane::remoteImagesAllowed(true, true));

    EXPECT_EQ(readerpane::attachmentsTitle(2, ZirnLanguage::en), "Attachments (2)");
    EXPECT_EQ(readerpane::attachmentsTitle(1, ZirnLanguage::tr), "Ekler (1)");
    const struct {
        const char* name;
        const char* type;
        bool confirm;
        bool html;
    } files[] = {
        { "launcher.desktop", "application/octet-stream", true, false },
        { "setup.SH", "text/plain", true, false },
        { "tool", "application/x-executable", true, false },
        { "a.out", "application/x-elf", true, false },
        { "app.jar", "application/zip", true, false },
        { "report.pdf", "application/pdf", false, false },
        { "photo.jpeg", "image/jpeg", false, false },
        { "page.HTML", "application/octet-stream", false, true },
        { "noext", "text/html", false, true },
        { "", "", false, false },
    };
    for (const auto& row : files) {
        EXPECT_EQ(readerpane::attachmentNeedsConfirmation(row.name, row.type), row.confirm) << row.name;
        EXPECT_EQ(readerpane::attachmentIsHTML(row.name, row.type), row.html) << row.name;
    }
    EXPECT_FALSE(readerpane::canSendQuickReply(" \n\t\r\n"));
    EXPECT_TRUE(readerpane::canSendQuickReply("\n ok \n"));
    const auto chips = readerpane::billingChips({ { "USD", 10 }, { "EUR", 5 }, { "TRY", 7 } });
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_NE(chips[0].find("5"), std::string::npos);
    EXPECT_NE(chips[1].find("7"), std::string::npos);
    EXPECT_NE(chips[2].find("10"), std::string::npos);
}

TEST(MailReaderPaneValuesTest, RawSourceRowsAndTheCutPreview)
{
    const std::string raw
        = "From: Ada <ada@example.com>\r\nTo: bo@example.com\r\nSubject: Hello\r\nMessage-ID: <m1@example.com>\r\n"
          "Date: Mon, 02 Mar 2026 10:00:00 +0000\r\n\r\nBody\r\n";
    auto message = MIMEParserEngine::buildEnrichedMessage(
        raw, reruvaz::Uuid::random(), 0, MailMailboxKind::inbox, false, false, std::nullopt, utc(2026, 3, 2, 10, 0))
                       .message;
    auto rows = readerpane::rawHeaderRows(message, ZirnLanguage::en);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>("SPF", "\u2014")));
    EXPECT_EQ(rows[3].second, "<m1@example.com>");
    EXPECT_EQ(rows[4].second, "\u2014");
    EXPECT_EQ(rows[6], (std::pair<std::string, std::string>("IMAP UID", "Local / Imported")));
    auto source = readerpane::rawSourceText(message, ZirnLanguage::en);
    EXPECT_EQ(source.text, raw);
    EXPECT_FALSE(source.truncated);

    // A fetched message with its folder; the empty Message-ID and a long body cut at the limit.
    const std::string longRaw = "From: a@example.com\r\nSubject: Big\r\n\r\n" + std::string(40000, 'x');
    message = MIMEParserEngine::buildEnrichedMessage(longRaw, reruvaz::Uuid::random(), 77, MailMailboxKind::inbox,
        false, false, std::string("INBOX"), utc(2026, 3, 2, 10, 0))
                  .message;
    message.messageIDHeader.clear();
    rows = readerpane::rawHeaderRows(message, ZirnLanguage::tr);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[3].second, "\u2014");
    EXPECT_EQ(rows[6].second, "77");
    EXPECT_EQ(rows[7], (std::pair<std::string, std::string>("IMAP Folder", "INBOX")));
    source = readerpane::rawSourceText(message, ZirnLanguage::en);
    EXPECT_EQ(source.text.size(), MIMEParserEngine::rawSourcePreviewByteLimit);
    EXPECT_TRUE(source.truncated);
    EXPECT_NE(readerpane::rawSourceTruncatedNote(ZirnLanguage::en).find("24,576"), std::string::npos);

    // Without a stored preview the message is exported.
    message.rawSourcePreview.reset();
    source = readerpane::rawSourceText(message, ZirnLanguage::en);
    EXPECT_NE(source.text.find("Subject: Big"), std::string::npos);
    EXPECT_FALSE(source.truncated);
}

// Presets in New York, across the start of daylight-saving time (Sunday 8 March 2026).
TEST(MailReaderPaneValuesTest, SnoozePresetsAcrossDaylightSaving)
{
    TriageCalendar calendar("America/New_York");
    const struct {
        reruvaz::TimePoint now;
        std::int32_t weekday;
        reruvaz::TimePoint expected;
        const char* what;
    } weekdays[] = {
        { utc(2026, 3, 7, 13, 30), 7, utc(2026, 3, 7, 14, 0), "Saturday 08:30 EST: today 09:00" },
        { utc(2026, 3, 7, 14, 0), 7, utc(2026, 3, 14, 13, 0), "Saturday 09:00 EST: next Saturday (EDT)" },
        { utc(2026, 3, 8, 14, 0), 7, utc(2026, 3, 14, 13, 0), "Sunday: the coming Saturday" },
        { utc(2026, 3, 9, 12, 0), 2, utc(2026, 3, 9, 13, 0), "Monday 08:00 EDT: today 09:00" },
        { utc(2026, 3, 9, 14, 0), 2, utc(2026, 3, 16, 13, 0), "Monday 10:00 EDT: a week later" },
    };
    for (const auto& row : weekdays)
        EXPECT_EQ(readerpane::nextWeekdayAtNine(calendar, row.now, row.weekday), row.expected) << row.what;
    // Tomorrow 09:00 is local time on the next calendar day, also over the 23-hour Sunday.
    EXPECT_EQ(readerpane::nextDayAtNine(calendar, utc(2026, 3, 7, 17, 0), 1), utc(2026, 3, 8, 13, 0));
    EXPECT_EQ(
        readerpane::nextDayAtNine(calendar, utc(2026, 3, 8, 4, 30), 1), utc(2026, 3, 8, 13, 0)); // Saturday 23:30 EST

    const auto now = utc(2026, 3, 7, 13, 30);
    const auto presets = readerpane::snoozePresets(calendar, now, ZirnLanguage::tr);
    ASSERT_EQ(presets.size(), 5u);
    EXPECT_EQ(presets[0].title, "1 Saat Sonra");
    EXPECT_EQ(presets[0].moment, now + seconds(3600));
    EXPECT_EQ(presets[1].moment, now + seconds(10800));
    EXPECT_EQ(presets[2].moment, utc(2026, 3, 8, 13, 0));
    EXPECT_EQ(presets[3].title, "Hafta Sonu (Cmt 09:00)");
    EXPECT_EQ(presets[3].moment, utc(2026, 3, 7, 14, 0));
    EXPECT_EQ(presets[4].moment, utc(2026, 3, 9, 13, 0));
    EXPECT_EQ(readerpane::earliestCustomSnooze(now), now + seconds(60));
    EXPECT_EQ(readerpane::initialCustomSnooze(now), now + seconds(14400));
}

// What the reader's hooks were asked to do.
struct Calls {
    std::vector<std::string> log;
};

MailReaderCommands recordingCommands(Calls& calls)
{
    MailReaderCommands commands;
    commands.toggleLabel
        = [&calls](const MailLabel& label, const MailThread&) { calls.log.push_back("label " + label.name); };
    commands.toggleVIP = [&calls](const std::string& email) { calls.log.push_back("vip " + email); };
    commands.toggleBlockSender = [&calls](const std::string& email) { calls.log.push_back("block " + email); };
    commands.createRuleFromSender = [&calls](const std::string& email, const std::string& name, MailRuleAction action) {
        calls.log.push_back("rule " + email + " " + name + " " + std::string(toRaw(action)));
    };
    commands.snoozeThreadUntil = [&calls](const MailThread&, reruvaz::TimePoint until) {
        calls.log.push_back("snooze " + std::to_string(duration_cast<seconds>(until.time_since_epoch()).count()));
    };
    commands.runPluginCardAction = [&calls](const std::string& plugin, const std::string& key, const MailMessage&) {
        calls.log.push_back("plugin " + plugin + " " + key);
    };
    commands.sendQuickReply = [&calls](const MailThread& thread) { calls.log.push_back("send " + thread.subject); };
    commands.saveAllAttachments = [&calls](const std::vector<MailAttachment>& list) {
        calls.log.push_back("save " + std::to_string(list.size()));
    };
    return commands;
}

class MailReaderSectionsTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }

    // Three messages of one conversation from the importer, the last with attachments whose
    // files exist (a launcher, a PDF, an HTML page) or do not.
    std::vector<SharedMailMessage> conversation(const reruvaz::Uuid& accountID)
    {
        std::vector<SharedMailMessage> result;
        const char* senders[]
            = { "Ada Lovelace <ada@example.com>", "bo@example.com", "Ada Lovelace <ada@example.com>" };
        for (int i = 0; i < 3; ++i) {
            const std::string raw = std::string("From: ") + senders[i] + "\r\nTo: Team <team@example.com>\r\n"
                + (i == 2 ? "Cc: cc@example.com\r\n" : "") + "Subject: " + (i ? "Re: " : "")
                + "Quarterly plan & budget\r\n" + "Message-ID: <q" + std::to_string(i) + "@example.com>\r\nDate: Mon, 0"
                + std::to_string(i + 1) + " Mar 2026 10:00:00 +0000\r\n\r\nMessage number " + std::to_string(i)
                + " about <b>the plan</b>.\r\n";
            auto message = MIMEParserEngine::buildEnrichedMessage(
                raw, accountID, 0, MailMailboxKind::inbox, true, false, std::nullopt, utc(2026, 3, 1, 10, 0))
                               .message;
            if (i == 2) {
                const auto write = [this](const std::string& name, const std::string& text) {
                    const auto path = harness.dir().path() / name;
                    std::ofstream(path) << text;
                    return path.string();
                };
                message.attachments = {
                    MailAttachment(reruvaz::Uuid::random(), "run-me.desktop", "application/x-desktop", 120, {},
                        write("run-me.desktop", "[Desktop Entry]\nExec=true\n")),
                    MailAttachment(reruvaz::Uuid::random(), "report.pdf", "application/pdf", 1000, {},
                        write("report.pdf", "%PDF")),
                    MailAttachment(reruvaz::Uuid::random(), "page.html", "text/html", 30, {},
                        write("page.html", "<h1>Hello</h1><script>alert(1)</script>")),
                    MailAttachment(reruvaz::Uuid::random(), "gone.zip", "application/zip", 0, {},
                        std::string("/nonexistent/gone.zip")),
                };
            }
            result.push_back(std::make_shared<const MailMessage>(std::move(message)));
        }
        return result;
    }

    test::ViewModelHarness harness;
};

TEST_F(MailReaderSectionsTest, CardsAttachmentsMenusPopoversAndQuickReply)
{
    auto& model = harness.open();
    Calls calls;
    std::vector<std::string> opened;
    std::vector<std::string> asked;
    bool allowRisky = false;
    bool desktopOpens = true; // false: no application or file manager takes the file
    std::function<void()> lastNothingOpened; // the desktop's answer, which may come late
    MailReaderPaneView::AttachmentOpener opener {
        [&](const std::string& path, std::function<void()> nothingOpenedIt) {
            opened.push_back(path);
            if (!desktopOpens)
                nothingOpenedIt();
            lastNothingOpened = nothingOpenedIt;
        },
        [&](const std::string& path, std::function<void()> nothingOpenedIt) {
            opened.push_back("reveal " + path);
            if (!desktopOpens)
                nothingOpenedIt();
        },
        [&asked, &allowRisky](QWidget*, const std::string& name) {
            asked.push_back(name);
            return allowRisky;
        },
    };
    auto messages = *model.messages;
    const auto ours = conversation(model.accounts->front().id);
    messages.insert(messages.end(), ours.begin(), ours.end());
    model.messages.set(messages);
    model.selectedThreadID.set(std::nullopt);
    // On the studio window's ground, as people see it.
    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* groundLayout = new QVBoxLayout(&ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    auto* panePointer = new MailReaderPaneView(
        model, reruvaz::ZirnGlassTokens::accentViolet(), &ground, {}, recordingCommands(calls), opener);
    auto& pane = *panePointer;
    groundLayout->addWidget(panePointer);
    ground.resize(820, 900);
    ground.show();

    // Triggers while nothing is shown open nothing, now or later.
    model.labelPopoverTriggerCount.set(*model.labelPopoverTriggerCount + 1);
    std::optional<MailThread> thread;
    for (const auto& candidate : model.visibleThreads())
        if (candidate.messages.size() == 3 && candidate.messages.back()->id == ours.back()->id)
            thread = candidate;
    ASSERT_TRUE(thread);
    model.selectThread(*thread);
    test::settleReader(harness);
    ASSERT_TRUE(pane.isShowingThread());
    EXPECT_FALSE(pane.labelPopover()->isVisible());

    // Earlier messages are strips; the last is a card that cannot collapse.
    const auto named = [&pane](const QString& prefix, const reruvaz::Uuid& id) {
        return pane.findChild<QAbstractButton*>(prefix + QString::fromStdString(id.string()));
    };
    EXPECT_NE(named(QStringLiteral("readerCollapsed-"), ours[0]->id), nullptr);
    EXPECT_NE(named(QStringLiteral("readerCollapsed-"), ours[1]->id), nullptr);
    EXPECT_EQ(named(QStringLiteral("readerCollapse-"), ours[2]->id), nullptr);
    named(QStringLiteral("readerCollapsed-"), ours[0]->id)->click();
    test::settleReader(harness);
    auto* collapse = named(QStringLiteral("readerCollapse-"), ours[0]->id);
    ASSERT_NE(collapse, nullptr);
    reruvaz::test::saveArtifact(ground, "reader-cards-en");
    collapse->click();
    test::settleReader(harness);
    EXPECT_NE(named(QStringLiteral("readerCollapsed-"), ours[0]->id), nullptr);
    const auto* cc = pane.findChild<QLabel*>(QStringLiteral("readerCC"));
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->text(), QStringLiteral("CC: cc@example.com"));

    // Attachments: four chips, Save All, open and reveal only where a file exists.
    auto* saveAll = pane.findChild<QAbstractButton*>(QStringLiteral("readerSaveAll"));
    ASSERT_NE(saveAll, nullptr);
    saveAll->click();
    EXPECT_EQ(calls.log.back(), "save 4");
    const auto& attachments = ours[2]->attachments;
    const auto chip = [&](std::size_t i) {
        return pane.findChild<QWidget*>(
            QStringLiteral("readerAttachment-") + QString::fromStdString(attachments[i].id.string()));
    };
    EXPECT_EQ(chip(3)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentOpen")), nullptr);
    // The launcher asks first; refused, nothing opens; allowed, it opens.
    chip(0)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentOpen"))->click();
    EXPECT_EQ(asked, std::vector<std::string> { "run-me.desktop" });
    EXPECT_TRUE(opened.empty());
    allowRisky = true;
    chip(0)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentOpen"))->click();
    ASSERT_EQ(opened.size(), 1u);
    chip(1)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentOpen"))->click();
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], *attachments[1].localPath);
    const auto reveal = chip(1)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentReveal"));
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Reveal in File Manager"));
    // A desktop with nothing to open the file or its folder says so instead of doing nothing.
    desktopOpens = false;
    chip(1)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentOpen"))->click();
    EXPECT_EQ(*model.toastMessage,
        "No application here opens \u201c" + attachments[1].filename
            + "\u201d. Install one for this kind of file, or use the folder button to find it.");
    EXPECT_TRUE(*model.toastIsError);
    reveal->click();
    EXPECT_EQ(*model.toastMessage,
        "No file manager opened the attachment's folder: "
            + std::filesystem::path(*attachments[1].localPath).parent_path().string());
    // xdg-open that fails only once the application it ran ends says so then.
    desktopOpens = true;
    model.toastMessage.set(std::nullopt);
    chip(1)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentOpen"))->click();
    EXPECT_FALSE(model.toastMessage->has_value());
    lastNothingOpened();
    EXPECT_EQ(*model.toastMessage,
        "No application here opens \u201c" + attachments[1].filename
            + "\u201d. Install one for this kind of file, or use the folder button to find it.");
    opened.resize(2);
    // HTML opens in the sandboxed viewer, never with the desktop's browser.
    chip(2)->findChild<QAbstractButton*>(QStringLiteral("readerAttachmentOpen"))->click();
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_NE(pane.attachmentViewer(), nullptr);
    pane.attachmentViewer()->close();
    // The viewer's window goes before popovers open (a window change closes pop-ups).
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return pane.attachmentViewer() == nullptr; }));

    // More actions: the latest sender's entries; the raw source goes to the view model.
    model.vipEmails.set({ "ada@example.com" });
    test::settleReader(harness);
    auto* more = pane.findChild<QToolButton*>(QStringLiteral("readerMoreActions"));
    ASSERT_NE(more, nullptr);
    auto actions = more->menu()->actions();
    ASSERT_EQ(actions.size(), 9);
    EXPECT_EQ(actions[5]->text(), QStringLiteral("Remove VIP Sender"));
    EXPECT_EQ(actions[0]->text(), QStringLiteral("View Raw Headers && Source"));
    EXPECT_FALSE(actions[1]->isEnabled()); // export waits for the view model
    actions[6]->trigger();
    EXPECT_EQ(calls.log.back(), "rule ada@example.com Ada Lovelace archive");
    actions[5]->trigger();
    EXPECT_EQ(calls.log.back(), "vip ada@example.com");
    actions[0]->trigger();
    ASSERT_TRUE(model.inspectingRawMessage->has_value());
    EXPECT_EQ((*model.inspectingRawMessage)->id, ours[2]->id);

    // The l shortcut opens the label picker; a row toggles its label and the picker stays.
    model.labelPopoverTriggerCount.set(*model.labelPopoverTriggerCount + 1);
    test::settleReader(harness);
    ASSERT_TRUE(pane.labelPopover()->isVisible());
    const auto rows = pane.labelPopover()->findChildren<QAbstractButton*>();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(model.labels->size()));
    reruvaz::test::saveArtifact(*pane.labelPopover(), "reader-label-picker-en");
    // Without a compositor (as on this platform) its see-through corners would show black: a mask
    // of its rounded shape cuts them off, as it follows the popover's size.
    const QRegion shape = pane.labelPopover()->mask();
    const QRect box = pane.labelPopover()->rect();
    EXPECT_FALSE(shape.contains(box.topLeft()));
    EXPECT_FALSE(shape.contains(box.bottomRight()));
    EXPECT_TRUE(shape.contains(box.center()));
    EXPECT_TRUE(shape.contains(QPoint(box.left(), box.center().y())));
    EXPECT_TRUE(shape.contains(QPoint(box.center().x(), box.bottom())));
    rows.front()->click();
    EXPECT_EQ(calls.log.back(), "label " + model.labels->front().name);
    EXPECT_TRUE(pane.labelPopover()->isVisible());
    pane.labelPopover()->close();
    EXPECT_FALSE(pane.uiState().showLabelPopover);

    // The h shortcut opens the snooze popover; a preset snoozes and closes it.
    model.setLanguage(ZirnLanguage::tr);
    test::settleReader(harness);
    model.snoozePopoverTriggerCount.set(*model.snoozePopoverTriggerCount + 1);
    test::settleReader(harness);
    ASSERT_TRUE(pane.snoozePopover()->isVisible());
    auto* picker = pane.snoozePopover()->findChild<QDateTimeEdit*>(QStringLiteral("customSnoozePicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->minimumDateTime().toSecsSinceEpoch(),
        duration_cast<seconds>((harness.clock.now() + seconds(60)).time_since_epoch()).count());
    EXPECT_EQ(picker->dateTime().toSecsSinceEpoch(),
        duration_cast<seconds>((harness.clock.now() + seconds(14400)).time_since_epoch()).count());
    // Its preset rows take their one-line arrangement once shown at the popover's width: no
    // blank band is left from the measure before (the heading stays as tall as its line).
    test::settleReader(harness);
    const QLabel* heading = nullptr;
    for (const auto* label : pane.snoozePopover()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Yaz\u0131\u015fmay\u0131 Ertele"))
            heading = label;
    ASSERT_NE(heading, nullptr);
    EXPECT_LE(heading->parentWidget()->height(), heading->sizeHint().height() + 2);
    reruvaz::test::saveArtifact(*pane.snoozePopover(), "reader-snooze-popover-tr");
    pane.snoozePopover()->findChild<QAbstractButton*>(QStringLiteral("snoozePreset-0"))->click();
    EXPECT_EQ(calls.log.back(),
        "snooze "
            + std::to_string(duration_cast<seconds>((harness.clock.now() + seconds(3600)).time_since_epoch()).count()));
    EXPECT_FALSE(pane.snoozePopover()->isVisible());
    model.setLanguage(ZirnLanguage::en);
    test::settleReader(harness);

    // Sender insights: opened from the sender line, closed by Compose, which addresses the sender.
    named(QStringLiteral("readerSender-"), ours[2]->id)->click();
    ASSERT_TRUE(pane.insightsPopover()->isVisible());
    auto* vip = pane.insightsPopover()->findChild<QAbstractButton*>(QStringLiteral("insightsVIP"));
    ASSERT_NE(vip, nullptr);
    reruvaz::test::saveArtifact(*pane.insightsPopover(), "reader-sender-insights-en");
    vip->click();
    EXPECT_EQ(calls.log.back(), "vip ada@example.com");
    EXPECT_TRUE(pane.insightsPopover()->isVisible());
    pane.insightsPopover()->findChild<QAbstractButton*>(QStringLiteral("insightsCompose"))->click();
    EXPECT_FALSE(pane.insightsPopover()->isVisible());
    EXPECT_FALSE(pane.uiState().insightsSenderMessageID.has_value());
    ASSERT_TRUE(model.activeComposeDraft->has_value());
    EXPECT_EQ((*model.activeComposeDraft)->to, "ada@example.com");
    model.activeComposeDraft.set(std::nullopt);
    model.showComposerSheet.set(false);

    // Plugin cards: an action runs once however often it is clicked before the next redraw.
    MailPluginCard card;
    card.id = "c1";
    card.pluginID = "demo.plugin";
    card.pluginName = "Demo & Co";
    card.title = "<i>Tracked</i>";
    card.symbol = "eye";
    card.tone = MailPluginTone::accent;
    card.metadata = { { "Opens", "3" } };
    card.actions = { { "a1", "Ping", "bolt.fill", "ping" } };
    // The cards the selection asked the plugins for come first, so that they do not replace ours.
    reruvaz::WorkerPool::shared().waitUntilIdle();
    test::settleReader(harness);
    model.activePluginCards.set({ card });
    test::settleReader(harness);
    auto* ping = pane.findChild<QAbstractButton*>(QStringLiteral("readerPluginAction-ping"));
    ASSERT_NE(ping, nullptr);
    ping->click();
    ping->click();
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "plugin demo.plugin ping"), 1);

    // Quick reply: kept per conversation; Send only with visible text.
    auto* field = pane.findChild<QPlainTextEdit*>(QStringLiteral("readerQuickReplyField"));
    auto* send = pane.findChild<QAbstractButton*>(QStringLiteral("readerQuickReplySend"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(send->isEnabled());
    field->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(send->isEnabled());
    field->setPlainText(QStringLiteral("Sounds good"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(*model.quickReplyText, "Sounds good");
    reruvaz::test::saveArtifact(ground, "reader-quick-reply-en");
    const MailThread ourThread = *thread;
    for (const auto& other : model.visibleThreads())
        if (other.id != ourThread.id) {
            model.selectThread(other);
            break;
        }
    test::settleReader(harness);
    EXPECT_EQ(*model.quickReplyText, "");
    EXPECT_EQ(pane.findChild<QPlainTextEdit*>(QStringLiteral("readerQuickReplyField"))->toPlainText(), QString());
    model.selectThread(ourThread);
    test::settleReader(harness);
    EXPECT_EQ(*model.quickReplyText, "Sounds good");
    pane.findChild<QAbstractButton*>(QStringLiteral("readerQuickReplySend"))->click();
    EXPECT_EQ(calls.log.back(), "send Quarterly plan & budget");
}

// A selection asks the message-open plugins once, whichever path moved it (a click, the
// conversation that follows one moved to the trash), and the cards of the conversation left go
// with it rather than staying until the new ones arrive.
TEST_F(MailReaderSectionsTest, ASelectionRunsTheOpenPluginsOnceAndDropsTheCardsOfTheOneLeft)
{
    // A plugin writes only into its data folder, where it runs.
    const auto runs = harness.dir().path() / "data/plugins/o-count/data/opens.txt";
    test::writePlugin(harness, "o-count", R"(["onMessageOpen"])",
        "(open('opens.txt', 'a').write(payload['message']['messageID'] + '\\n'),"
        " {'cards': [{'id': 'seen', 'title': 'Seen ' + payload['message']['messageID']}]})[1]");
    auto& model = harness.open();
    ASSERT_TRUE(harness.settle([&] { return !model.pluginSnapshots->empty(); }));
    test::enablePlugin(model, "o-count");
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet(), nullptr, {}, mailReaderCommands(model));
    pane.resize(820, 700);
    pane.show();
    test::drain(harness);
    test::settleReader(harness);
    const auto opened = [&] {
        std::vector<std::string> ids;
        std::ifstream in(runs);
        for (std::string line; std::getline(in, line);)
            ids.push_back(line);
        return ids;
    };
    const auto shownCard = [&]() -> QString {
        const auto* card = pane.findChild<QWidget*>(QStringLiteral("readerPluginCard-seen"));
        if (!card)
            return {};
        QStringList texts;
        for (const auto* label : card->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    };
    std::vector<MailThread> threads;
    for (const auto& thread : model.visibleThreads())
        if (thread.id != *model.selectedThreadID && threads.size() < 2)
            threads.push_back(thread);
    ASSERT_EQ(threads.size(), 2u) << "the demo inbox holds several conversations";
    const auto latestID = [](const MailThread& thread) { return thread.latestMessage()->messageIDHeader; };

    const std::size_t before = opened().size();
    model.selectThread(threads[0]);
    // Before the plugin has answered: the cards of the conversation left are gone already.
    EXPECT_TRUE(model.activePluginCards->empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shownCard().toStdString(), "");
    test::drain(harness);
    test::settleReader(harness);
    ASSERT_EQ(opened().size(), before + 1);
    EXPECT_EQ(opened().back(), latestID(threads[0]));
    EXPECT_TRUE(shownCard().contains(QString::fromStdString("Seen " + latestID(threads[0]))))
        << shownCard().toStdString();

    // Moved to the trash: the next conversation is selected by the view model, not by a click.
    model.moveToTrash(threads[0]);
    ASSERT_TRUE(model.selectedThreadID->has_value());
    const MailThread next = *model.selectedThread();
    EXPECT_TRUE(model.activePluginCards->empty());
    test::drain(harness);
    test::settleReader(harness);
    ASSERT_EQ(opened().size(), before + 2);
    EXPECT_EQ(opened().back(), latestID(next));
    EXPECT_TRUE(shownCard().contains(QString::fromStdString("Seen " + latestID(next)))) << shownCard().toStdString();

    // Redraws of the same conversation ask for nothing.
    model.messages.set(*model.messages);
    test::drain(harness);
    test::settleReader(harness);
    EXPECT_EQ(opened().size(), before + 2);
}

// What belongs to one conversation stays with it: the code is copied as a secret (clipboard
// managers keep it out of their history and it is cleared after a minute), a smart reply written
// for a conversation left meanwhile waits there instead of filling the shown one, and a plugin
// button stays off while its action runs, also across redraws.
TEST_F(MailReaderSectionsTest, CodesLateRepliesAndRunningActionsStayWithTheirConversation)
{
    auto& model = harness.open();
    Calls calls;
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet(), nullptr, {}, recordingCommands(calls));
    pane.resize(820, 700);
    pane.show();
    std::optional<MailThread> withCode;
    for (const auto& thread : model.visibleThreads())
        if (thread.latestOTP && !withCode)
            withCode = thread;
    ASSERT_TRUE(withCode) << "the demo inbox holds a sign-in code";
    model.selectThread(*withCode);
    test::settleReader(harness);
    // The code stands in an amber box, apart from the glass cards around it: its ground leans to
    // the warning colour (red and green well over blue), its edge more so.
    auto* banner = pane.findChild<QWidget*>(QStringLiteral("readerOTPBanner"));
    ASSERT_NE(banner, nullptr);
    const QImage box = banner->grab().toImage();
    EXPECT_FALSE(reruvaz::test::saveArtifact(box, "MailReaderPane-code-banner").empty());
    const QColor ground = box.pixelColor(box.width() / 2, 4);
    EXPECT_GT(ground.red(), ground.blue() + 20) << ground.name().toStdString();
    EXPECT_GT(ground.green(), ground.blue()) << ground.name().toStdString();
    auto* copy = pane.findChild<QAbstractButton*>(QStringLiteral("readerCopyCode"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    ASSERT_FALSE(harness.clipboard->texts.empty());
    EXPECT_EQ(harness.clipboard->texts.back(), std::make_pair(*withCode->latestOTP, true));

    // A late smart reply for the code's conversation, while another one is shown.
    for (const auto& other : model.visibleThreads())
        if (other.id != withCode->id) {
            model.selectThread(other);
            break;
        }
    test::settleReader(harness);
    auto* field = pane.findChild<QPlainTextEdit*>(QStringLiteral("readerQuickReplyField"));
    ASSERT_NE(field, nullptr);
    field->setPlainText(QStringLiteral("About something else"));
    model.smartReplyForOtherThread.emit(withCode->id, "Thanks, code received.");
    EXPECT_EQ(*model.quickReplyText, "About something else");
    EXPECT_EQ(field->toPlainText(), QStringLiteral("About something else"));
    model.selectThread(*withCode);
    test::settleReader(harness);
    EXPECT_EQ(*model.quickReplyText, "Thanks, code received.");
    EXPECT_EQ(pane.findChild<QPlainTextEdit*>(QStringLiteral("readerQuickReplyField"))->toPlainText(),
        QStringLiteral("Thanks, code received."));

    // A running action keeps its button off through redraws until it has ended.
    const reruvaz::Uuid latestID = model.selectedThread()->latestMessage()->id;
    MailPluginCard card;
    card.id = "c1";
    card.pluginID = "demo.plugin";
    card.pluginName = "Demo";
    card.title = "Webhook";
    card.actions = { { "a1", "Ping", "bolt.fill", "ping" } };
    reruvaz::WorkerPool::shared().waitUntilIdle();
    test::settleReader(harness);
    model.runningPluginActions.set({ DuruVuvezoViewModel::pluginActionRunKey("demo.plugin", "ping", latestID) });
    model.activePluginCards.set({ card });
    test::settleReader(harness);
    const auto ping = [&] { return pane.findChild<QAbstractButton*>(QStringLiteral("readerPluginAction-ping")); };
    ASSERT_NE(ping(), nullptr);
    EXPECT_FALSE(ping()->isEnabled());
    model.messages.set(*model.messages);
    test::settleReader(harness);
    EXPECT_FALSE(ping()->isEnabled());
    ping()->click();
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "plugin demo.plugin ping"), 0);
    model.runningPluginActions.set({});
    test::settleReader(harness);
    ASSERT_TRUE(ping()->isEnabled());
    ping()->click();
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "plugin demo.plugin ping"), 1);
}

// Without the view-model operations that are still to come, their controls are there but off.
TEST_F(MailReaderSectionsTest, ControlsWaitingForTheViewModelAreDisabled)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet(), nullptr, {}, MailReaderCommands {});
    pane.resize(820, 700);
    pane.show();
    ASSERT_TRUE(pane.isShowingThread());
    model.quickReplyText.set("Hello");
    EXPECT_FALSE(pane.findChild<QAbstractButton*>(QStringLiteral("readerQuickReplySend"))->isEnabled());
    EXPECT_FALSE(pane.findChild<QAbstractButton*>(QStringLiteral("readerAISummary"))->isEnabled());
    const auto actions = pane.findChild<QToolButton*>(QStringLiteral("readerMoreActions"))->menu()->actions();
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[8]->isEnabled());
}

// Send hands the typed reply to the view model, which takes the text out of the field.
TEST_F(MailReaderSectionsTest, QuickReplySendGoesToTheViewModel)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(820, 700);
    pane.show();
    ASSERT_TRUE(pane.isShowingThread());
    pane.findChild<QPlainTextEdit*>(QStringLiteral("readerQuickReplyField"))
        ->setPlainText(QStringLiteral("\n Thanks! \n"));
    auto* send = pane.findChild<QAbstractButton*>(QStringLiteral("readerQuickReplySend"));
    ASSERT_TRUE(send->isEnabled());
    send->click();
    test::settleReader(harness);
    EXPECT_EQ(*model.quickReplyText, "");
    EXPECT_EQ(pane.findChild<QPlainTextEdit*>(QStringLiteral("readerQuickReplyField"))->toPlainText(), QString());
}

TEST_F(MailReaderSectionsTest, RawSourceSheetShowsHeadersCopiesAndCloses)
{
    auto& model = harness.open();
    const std::string raw = "From: a@example.com\r\nSubject: Big & <b>bold</b>\r\nMessage-ID: <big@example.com>\r\n\r\n"
        + std::string(30000, 'x');
    const auto message = MIMEParserEngine::buildEnrichedMessage(raw, model.accounts->front().id, 77,
        MailMailboxKind::inbox, false, false, std::string("INBOX"), harness.clock.now())
                             .message;
    int closed = 0;
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        model.setLanguage(language);
        MailRawSourceInspectorSheet sheet(
            model, message, [&closed] { ++closed; }, reruvaz::ZirnGlassTokens::accentViolet(), MailReaderCommands {});
        sheet.show();
        const auto row = [&sheet](const char* name) {
            const auto* label = sheet.findChild<QLabel*>(QStringLiteral("rawSourceRow-") + QString::fromLatin1(name));
            return label ? label->text().toStdString() : std::string("(none)");
        };
        EXPECT_EQ(row("IMAP UID"), "77");
        EXPECT_EQ(row("IMAP Folder"), "INBOX");
        EXPECT_EQ(row("Message-ID"), "<big@example.com>");
        EXPECT_EQ(row("SPF"), "\u2014");
        EXPECT_NE(sheet.findChild<QLabel*>(QStringLiteral("rawSourceTruncated")), nullptr);
        EXPECT_FALSE(sheet.findChild<QAbstractButton*>(QStringLiteral("rawSourceExport"))->isEnabled());
        // The close mark is a bare symbol: it names itself on hover.
        EXPECT_EQ(reruvaz::test::shownTooltip(*sheet.findChild<QAbstractButton*>(QStringLiteral("rawSourceClose"))),
            language == ZirnLanguage::en ? "Close" : "Kapat");
        reruvaz::test::saveArtifact(
            sheet, language == ZirnLanguage::en ? "reader-raw-source-en" : "reader-raw-source-tr");
        sheet.findChild<QAbstractButton*>(QStringLiteral("rawSourceCopy"))->click();
        ASSERT_FALSE(harness.clipboard->texts.empty());
        EXPECT_EQ(harness.clipboard->texts.back().first, readerpane::rawSourceText(message, ZirnLanguage::en).text);
        EXPECT_EQ(QString::fromStdString(harness.clipboard->texts.back().first), sheet.sourceText());
        EXPECT_FALSE(harness.clipboard->texts.back().second);
        EXPECT_EQ(
            *model.toastMessage, language == ZirnLanguage::en ? "Raw source copied" : "Ham kaynak kopyaland\u0131");
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_EQ(closed, 2);
}

TEST_F(MailReaderSectionsTest, BulkBarCountsActsAndClears)
{
    auto& model = harness.open();
    Calls calls;
    MailReaderCommands commands;
    commands.bulkArchive = [&calls] { calls.log.push_back("archive"); };
    commands.bulkMarkRead = [&calls](bool isRead) { calls.log.push_back(isRead ? "read" : "unread"); };
    commands.bulkApplyLabel = [&calls](const MailLabel& label) { calls.log.push_back("label " + label.name); };
    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* groundLayout = new QVBoxLayout(&ground);
    auto* bar = new MailBulkActionBar(model, reruvaz::ZirnGlassTokens::accentViolet(), commands, &ground);
    groundLayout->addWidget(bar, 0, Qt::AlignCenter);
    ground.resize(700, 90);
    ground.show();
    model.isMultiSelectMode.set(true);
    model.selectedThreadIDs.set({ "a", "b", "not-visible" });
    const auto count = [bar] { return bar->findChild<QLabel*>(QStringLiteral("bulkCount"))->text().toStdString(); };
    EXPECT_EQ(count(), "3 selected");
    reruvaz::test::saveArtifact(ground, "bulk-bar-en");
    model.setLanguage(ZirnLanguage::tr);
    EXPECT_EQ(count(), "3 se\u00e7ildi");
    reruvaz::test::saveArtifact(ground, "bulk-bar-tr");

    bar->findChild<QAbstractButton*>(QStringLiteral("bulkArchive"))->click();
    bar->findChild<QAbstractButton*>(QStringLiteral("bulkRead"))->click();
    EXPECT_FALSE(bar->findChild<QAbstractButton*>(QStringLiteral("bulkStar"))->isEnabled());
    const auto items = bar->findChild<QToolButton*>(QStringLiteral("bulkLabel"))->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(model.labels->size()));
    items.back()->trigger();
    EXPECT_EQ(calls.log, (std::vector<std::string> { "archive", "read", "label " + model.labels->back().name }));

    // Clear empties the selection first, then leaves multi-select mode.
    std::vector<std::string> order;
    auto first = model.selectedThreadIDs.changed().connect([&] { order.push_back("selection"); });
    auto second = model.isMultiSelectMode.changed().connect([&] { order.push_back("mode"); });
    bar->findChild<QAbstractButton*>(QStringLiteral("bulkClear"))->click();
    EXPECT_TRUE(model.selectedThreadIDs->empty());
    EXPECT_FALSE(*model.isMultiSelectMode);
    EXPECT_EQ(order, (std::vector<std::string> { "selection", "mode" }));
}

} // namespace
