#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Reader/ReaderTestSupport.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

TEST(MailReaderPrivacyPills, WhichPillsAConversationShows)
{
    MailMessage plain;
    MailMessage withWebUnsubscribe;
    withWebUnsubscribe.listUnsubscribeURL = "https://list.example.com/u";
    MailMessage withMailtoUnsubscribe;
    withMailtoUnsubscribe.listUnsubscribeMailto = "mailto:leave@list.example.com";
    MailMessage withImages;
    withImages.privacyReport.externalImageCount = 2;
    const struct {
        const char* name;
        const MailMessage* latest;
        bool threadHasHTML, hasArticle, isNewsletter, blockExternal, plainOnly;
        readerpane::PrivacyPills pills;
    } rows[] = {
        { "plain-mail", &plain, false, false, false, true, false, {} },
        { "html-shows-paper", &plain, true, false, false, true, false, { false, true, false, false } },
        { "plain-text-mode-hides-paper", &plain, true, false, false, true, true, {} },
        { "web-unsubscribe", &withWebUnsubscribe, false, false, false, true, false, { false, false, true, false } },
        { "mailto-unsubscribe", &withMailtoUnsubscribe, false, false, false, true, false,
            { false, false, true, false } },
        { "article-link", &plain, false, true, false, true, false, { false, false, false, true } },
        { "newsletter-without-article", &plain, false, false, true, true, false, { false, false, false, true } },
        { "images-blocked", &withImages, false, false, false, true, false, { true, false, false, false } },
        { "images-not-blocked", &withImages, false, false, false, false, false, {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readerpane::privacyPills(*row.latest, row.threadHasHTML, row.hasArticle, row.isNewsletter,
                      row.blockExternal, row.plainOnly),
            row.pills);
    }
}

class MailReaderPrivacyBannerTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }

    std::optional<MailThread> demoThread(DuruVuvezoViewModel& model, const std::string& subject)
    {
        for (const auto& thread : model.visibleThreads())
            if (thread.subject == subject)
                return thread;
        return std::nullopt;
    }

    test::ViewModelHarness harness;
    // The reading sibling's tool is looked for in the home folder: none there.
    reruvaz::test::ScopedEnv m_home { "HOME", (harness.dir().path() / "home").c_str() };
};

QStringList pillNames(QWidget& banner)
{
    QStringList names;
    for (auto* button : banner.findChildren<QAbstractButton*>())
        names << button->objectName();
    return names;
}

QString pillText(QWidget& pane, const char* name)
{
    auto* pill = pane.findChild<QAbstractButton*>(QString::fromLatin1(name));
    return pill ? pill->text() : QStringLiteral("<none>");
}

// The demo newsletter shows all six pills; each does what it says.
TEST_F(MailReaderPrivacyBannerTest, TheDemoNewsletterShowsSixPillsThatAct)
{
    auto& model = harness.open();
    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* groundLayout = new QVBoxLayout(&ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    std::vector<std::string> browsed;
    auto* pane = new MailReaderPaneView(
        model, reruvaz::ZirnGlassTokens::accentViolet(), &ground, [&browsed](std::string_view url) {
            browsed.emplace_back(url);
            return true;
        });
    groundLayout->addWidget(pane);
    ground.resize(820, 760);
    ground.show();

    const auto thread = demoThread(model, "DevPulse Weekly - Issue #412");
    ASSERT_TRUE(thread);
    const auto& latest = *thread->latestMessage();
    ASSERT_FALSE(latest.privacyReport.blockedTrackers.empty());
    model.selectThread(*thread);
    test::settleReader(harness);
    auto* banner = pane->findChild<QWidget*>(QStringLiteral("readerPrivacyBanner"));
    ASSERT_NE(banner, nullptr);
    QStringList expected { "readerTrackersPill" };
    if (latest.privacyReport.externalImageCount >= 1 && model.settings->blockExternalImagesByDefault)
        expected << "readerRemoteImagesPill";
    expected << "readerPaperPill"
             << "readerPlainTextPill"
             << "readerUnsubscribePill"
             << "readerZozoVoruPill";
    EXPECT_EQ(pillNames(*banner), expected);
    EXPECT_EQ(pillText(*pane, "readerPaperPill"), QStringLiteral("Dark Paper"));
    EXPECT_EQ(pillText(*pane, "readerUnsubscribePill"), QStringLiteral("1-Click Unsubscribe"));
    EXPECT_EQ(pillText(*pane, "readerZozoVoruPill"), QStringLiteral("Send to ZozoVoru"));
    reruvaz::test::saveArtifact(ground, "reader-privacy-banner-en");

    // The tracker pill opens the shield's report of the latest message, with the blocked domains.
    pane->findChild<QAbstractButton*>(QStringLiteral("readerTrackersPill"))->click();
    test::settleReader(harness);
    ASSERT_TRUE(pane->trackerPopover()->isVisible());
    EXPECT_TRUE(pane->uiState().showTrackerPopover);
    QWidget* report = pane->trackerPopover()->content();
    ASSERT_NE(report, nullptr);
    std::vector<std::string> domains;
    for (auto* label : report->findChildren<QLabel*>(QStringLiteral("shieldReportDomain")))
        domains.push_back(label->text().toStdString());
    EXPECT_EQ(domains, latest.privacyReport.blockedTrackers);
    bool titled = false;
    for (auto* label : report->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("Zero-Pixel Shield Report");
    EXPECT_TRUE(titled);
    reruvaz::test::saveArtifact(*pane->trackerPopover(), "reader-shield-report-en");
    pane->trackerPopover()->close();
    test::settleReader(harness);
    EXPECT_FALSE(pane->uiState().showTrackerPopover);

    // Unsubscribe: the list's web link, cleaned, in the browser, and the toast.
    pane->findChild<QAbstractButton*>(QStringLiteral("readerUnsubscribePill"))->click();
    ASSERT_EQ(harness.urlOpener->opened.size(), 1u);
    EXPECT_EQ(harness.urlOpener->opened.front(), "https://devpulse.example/unsubscribe?u=demo-412");
    EXPECT_EQ(*model.toastMessage, std::optional<std::string>("Opened clean unsubscribe link"));

    // The hand-off: without the reading sibling's tool the cleaned article link goes to the clipboard.
    model.toastMessage.set(std::nullopt);
    pane->findChild<QAbstractButton*>(QStringLiteral("readerZozoVoruPill"))->click();
    ASSERT_TRUE(harness.settle([&] { return model.toastMessage->has_value(); }));
    EXPECT_EQ(
        *model.toastMessage, std::optional<std::string>("ZozoVoru CLI unavailable — clean URL copied to clipboard"));
    ASSERT_EQ(harness.clipboard->texts.size(), 1u);
    EXPECT_EQ(harness.clipboard->texts.front().first, "https://devpulse.example/articles/412-incremental-sync");

    // The paper pill turns the reader's paper dark and keeps the choice with the settings.
    pane->findChild<QAbstractButton*>(QStringLiteral("readerPaperPill"))->click();
    test::settleReader(harness);
    EXPECT_TRUE(model.settings->readerDarkMode);
    EXPECT_EQ(pillText(*pane, "readerPaperPill"), QStringLiteral("Light Paper"));
    model.waitForPendingSaves();
    EXPECT_TRUE(MailStore(harness.dataFolder(), harness.logger.get()).loadAll().settings.readerDarkMode);

    model.setLanguage(ZirnLanguage::tr);
    test::settleReader(harness);
    EXPECT_EQ(pillText(*pane, "readerPaperPill"), QStringLiteral("Açık Kağıt"));
    EXPECT_EQ(pillText(*pane, "readerUnsubscribePill"), QStringLiteral("Tek Tıkla Abonelikten Çık"));
    EXPECT_EQ(pillText(*pane, "readerZozoVoruPill"), QStringLiteral("Bülteni ZozoVoru'e Gönder"));
    reruvaz::test::saveArtifact(ground, "reader-privacy-banner-tr");
    pane->findChild<QAbstractButton*>(QStringLiteral("readerTrackersPill"))->click();
    test::settleReader(harness);
    ASSERT_TRUE(pane->trackerPopover()->isVisible());
    reruvaz::test::saveArtifact(*pane->trackerPopover(), "reader-shield-report-tr");
    pane->findChild<QAbstractButton*>(QStringLiteral("readerTrackersPill"))->click();
    test::settleReader(harness);
    EXPECT_FALSE(pane->trackerPopover()->isVisible());
}

// A conversation that is no newsletter offers the hand-off only while its latest message's body
// has an article link, whose search answers after the banner is drawn; a body replaced meanwhile
// never shows the link of the one it replaced.
TEST_F(MailReaderPrivacyBannerTest, TheHandOffFollowsTheLatestBodysArticleLink)
{
    auto& model = harness.open();
    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* groundLayout = new QVBoxLayout(&ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new MailReaderPaneView(model, reruvaz::ZirnGlassTokens::accentViolet(), &ground);
    groundLayout->addWidget(pane);
    ground.resize(820, 760);
    ground.show();

    std::optional<MailThread> chosen;
    for (const auto& thread : model.visibleThreads())
        if (thread.category != SmartSplitCategory::newsletters)
            chosen = thread;
    ASSERT_TRUE(chosen);
    const reruvaz::Uuid latestID = chosen->messages.back()->id;
    const auto showBody = [&](std::string html) {
        auto messages = *model.messages;
        for (auto& message : messages)
            if (message->id == latestID) {
                MailMessage changed = *message;
                changed.htmlBody = std::move(html);
                message = std::make_shared<const MailMessage>(std::move(changed));
            }
        model.messages.set(messages);
    };
    const auto settled = [&] {
        for (int round = 0; round < 3; ++round) {
            test::settleReader(harness);
            reruvaz::WorkerPool::shared().waitUntilIdle();
            QCoreApplication::sendPostedEvents();
        }
        test::settleReader(harness);
    };
    const std::string linked
        = R"(<p>Read <a href="https://news.example.com/articles/42-winter-roads">the story</a>.</p>)";
    const std::string unlinked = "<p>Nothing to read elsewhere.</p>";

    showBody(linked);
    model.selectThread(*chosen);
    settled();
    EXPECT_EQ(pillText(*pane, "readerZozoVoruPill"), QStringLiteral("Send to ZozoVoru"));
    reruvaz::test::saveArtifact(ground, "reader-hand-off-article-en");
    model.setLanguage(ZirnLanguage::tr);
    settled();
    EXPECT_EQ(pillText(*pane, "readerZozoVoruPill"), QStringLiteral("Bülteni ZozoVoru'e Gönder"));
    reruvaz::test::saveArtifact(ground, "reader-hand-off-article-tr");

    // Replaced by a body without a link, then by a linked one again while the first is searched.
    showBody(unlinked);
    settled();
    EXPECT_EQ(pillText(*pane, "readerZozoVoruPill"), QStringLiteral("<none>"));
    showBody(linked);
    test::settleReader(harness);
    showBody(unlinked);
    settled();
    EXPECT_EQ(pillText(*pane, "readerZozoVoruPill"), QStringLiteral("<none>"));
}

// A report without known domains says so instead of an empty list.
TEST_F(MailReaderPrivacyBannerTest, AReportWithoutKnownDomainsSaysSo)
{
    auto& model = harness.open();
    MailReaderPaneView pane(model, reruvaz::ZirnGlassTokens::accentViolet());
    pane.resize(760, 700);
    pane.show();
    std::optional<MailThread> chosen;
    for (const auto& thread : model.visibleThreads())
        if (thread.latestMessage() && thread.latestMessage()->privacyReport.blockedTrackers.empty())
            chosen = thread;
    ASSERT_TRUE(chosen);
    model.selectThread(*chosen);
    test::settleReader(harness);
    pane.findChild<QAbstractButton*>(QStringLiteral("readerTrackersPill"))->click();
    test::settleReader(harness);
    ASSERT_TRUE(pane.trackerPopover()->isVisible());
    QStringList texts;
    for (auto* label : pane.trackerPopover()->content()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("No known spy-pixel domains found."))) << texts.join(u'|').toStdString();
}

} // namespace
