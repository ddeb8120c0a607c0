#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <fstream>
#include <thread>

#include "ReruVaz/Design/ZirnGlassTokens.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/ListPaneTestSupport.h"
#include "ZeveZaziApp/Views/MailNewLabelPopover.h"
#include "ZeveZaziApp/Views/MailSidebarView.h"
#include "ZeveZaziApp/Views/MailViewText.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

class MailSidebarPartsTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }

    DuruVuvezoViewModel& openReal()
    {
        const auto now = h.clock.now();
        std::vector<MailMessage> messages { mail(1, now, "First", 5), mail(2, now, "Second", 10) };
        storeMail(h, messages);
        return h.open();
    }

    template <class W = QWidget> W* child(QWidget* parent, const QString& name)
    {
        settle();
        return parent->findChild<W*>(name);
    }

    ViewModelHarness h;
};

MailFollowUpReminder reminder(std::uint32_t n, std::string subject, reruvaz::TimePoint at, bool triggered = false)
{
    MailFollowUpReminder r;
    r.id = fixedUuid(n);
    r.threadID = "thread-" + std::to_string(n);
    r.subject = std::move(subject);
    r.recipientEmail = "someone@example.org";
    r.remindAt = at;
    r.createdAt = at - 48h;
    r.isTriggered = triggered;
    return r;
}

// Five reminders, one due: warning tint and bell, the badge counts all five, the three earliest
// are listed (equal times in stored order); dismissing removes one; without reminders no card.
TEST_F(MailSidebarPartsTest, FollowUpsCard)
{
    auto& model = openReal();
    const auto now = h.clock.now();
    model.followUps.set({ reminder(1, "Late", now + 96h, true), reminder(2, "Tie A", now + 24h), reminder(3, "Tie B", now + 24h),
        reminder(4, "Soon", now + 1h), reminder(5, "Later", now + 72h) });
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1100));
    auto* card = child(sidebar, QStringLiteral("followUpsCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("tint").value<QColor>(), reruvaz::ZirnGlassTokens::warning());
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("followUpsSymbol"))->property("symbol").toString(), QStringLiteral("bell.badge.fill"));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("followUpsCount"))->text(), QStringLiteral("5"));
    std::vector<QString> listed;
    for (auto* row : card->findChildren<MailSidebarButton*>())
        listed.push_back(row->objectName());
    EXPECT_EQ(listed, (std::vector<QString> { "followUp-" + toQString(fixedUuid(4).string()),
                          "followUp-" + toQString(fixedUuid(2).string()), "followUp-" + toQString(fixedUuid(3).string()) }));
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-followups-due");

    model.followUps.modify([](auto& list) { list.erase(list.begin()); }); // nothing due now
    card = child(sidebar, QStringLiteral("followUpsCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("followUpsSymbol"))->property("symbol").toString(),
        QStringLiteral("clock.arrow.circlepath"));
    EXPECT_NE(card->findChild<QLabel*>(QStringLiteral("followUpStatus"))->text(), QStringLiteral("No reply yet · Follow up!"));

    card->findChildren<QToolButton*>(QStringLiteral("followUpDismiss")).front()->click();
    settle();
    EXPECT_EQ(model.followUps->size(), 3u);
    model.followUps.set({});
    EXPECT_EQ(child(sidebar, QStringLiteral("followUpsCard")), nullptr);
}

// The new-label form: blanks only keep Create off; a name with blanks around it is created
// trimmed and the form closes; a name like another in other letter case gives the error toast,
// adds nothing and still closes; reopening empties the name and keeps colour and symbol.
TEST_F(MailSidebarPartsTest, NewLabelPopover)
{
    auto& model = openReal();
    model.labels.set({ MailLabel(fixedUuid(70), "Work", "#FF6B6B", "briefcase.fill") });
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1100));
    child<QToolButton>(sidebar, QStringLiteral("newLabelButton"))->click();
    settle();
    MailNewLabelPopover* popover = sidebar->newLabelPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(sidebar->uiState().showNewLabelPopover);
    auto* create = popover->findChild<QAbstractButton*>(QStringLiteral("newLabelCreate"));
    QTest::keyClicks(popover->nameField(), "   ");
    EXPECT_FALSE(create->isEnabled());
    popover->findChild<QAbstractButton*>(QStringLiteral("swatch-#9775FA"))->click();
    settle();
    popover->findChild<QAbstractButton*>(QStringLiteral("symbol-bolt.fill"))->click();
    settle();
    QTest::keyClicks(popover->nameField(), "Travel  ");
    EXPECT_TRUE(create->isEnabled());
    reruvaz::test::saveArtifact(popover->grab().toImage(), "MailSidebar-new-label-popover");
    create->click();
    settle();
    ASSERT_EQ(model.labels->size(), 2u);
    EXPECT_EQ(model.labels->back().name, "Travel");
    EXPECT_EQ(model.labels->back().hexColor, "#9775FA");
    EXPECT_EQ(model.labels->back().symbolName, "bolt.fill");
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(sidebar->uiState().showNewLabelPopover);

    child<QToolButton>(sidebar, QStringLiteral("newLabelButton"))->click();
    settle();
    EXPECT_TRUE(popover->nameField()->text().isEmpty());
    EXPECT_EQ(sidebar->uiState().newLabelColorHex, "#9775FA");
    EXPECT_TRUE(popover->findChild<QAbstractButton*>(QStringLiteral("symbol-bolt.fill"))->property("selected").toBool());
    QTest::keyClicks(popover->nameField(), "wORK");
    popover->findChild<QAbstractButton*>(QStringLiteral("newLabelCreate"))->click();
    settle();
    EXPECT_EQ(model.labels->size(), 2u);
    EXPECT_EQ(model.toastMessage.get(), std::optional<std::string>("Label already exists"));
    EXPECT_TRUE(*model.toastIsError);
    EXPECT_FALSE(popover->isVisible());
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-labels");
}

// Delete Label removes the label and the filter on it, with the toast.
TEST_F(MailSidebarPartsTest, DeleteLabelFromItsMenu)
{
    auto& model = openReal();
    const MailLabel work(fixedUuid(70), "Work", "#FF6B6B", "briefcase.fill");
    model.labels.set({ work, MailLabel(fixedUuid(71), "Home", "#38D9A9", "tag.fill") });
    model.selectLabel(work.id);
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1100));
    std::unique_ptr<QMenu> menu(sidebar->labelMenu(work));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Delete Label"));
    menu->actions()[0]->trigger();
    settle();
    ASSERT_EQ(model.labels->size(), 1u);
    EXPECT_FALSE(model.selectedLabelID->has_value());
    EXPECT_EQ(model.toastMessage.get(), std::optional<std::string>("Deleted label 'Work'"));
}

// The privacy card counts blocked trackers and copies exactly the code; the hub card shows the
// plugin count, the beacon dot only while the beacon runs, the invoice count; ZozoVoru starts
// through its desktop entry, or the error toast says it is not installed.
TEST_F(MailSidebarPartsTest, PrivacyAndHubCards)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages { mail(1, now, "Your code", 5), mail(2, now, "Newsletter", 10) };
    messages[0].extractedOTP = "739204";
    messages[1].privacyReport.blockedTrackers = { "pixel.example.com", "beacon.example.net" };
    storeMail(h, messages);
    auto& model = h.open();
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1300));
    EXPECT_EQ(child<QLabel>(sidebar, QStringLiteral("blockedTrackersCount"))->text(),
        QString::number(model.totalBlockedTrackersCount()));
    auto* otp = child<QAbstractButton>(sidebar, QStringLiteral("otpButton"));
    ASSERT_NE(otp, nullptr);
    EXPECT_EQ(otp->findChild<QLabel*>(QStringLiteral("otpCode"))->text(), QStringLiteral("OTP: 739204"));
    otp->click();
    ASSERT_EQ(h.clipboard->texts.size(), 1u);
    EXPECT_EQ(h.clipboard->texts[0].first, "739204");

    EXPECT_EQ(child<QLabel>(sidebar, QStringLiteral("pluginsBadge"))->text(), QString::number(*model.activePluginsCount));
    EXPECT_EQ(child(sidebar, QStringLiteral("beaconDot")), nullptr);
    model.trackerServerStatus.modify([](MailTrackerServerStatus& s) { s.isRunning = true; });
    EXPECT_NE(child(sidebar, QStringLiteral("beaconDot")), nullptr);
    EXPECT_EQ(child<QLabel>(sidebar, QStringLiteral("receiptsCount"))->text(), QString::number(model.allInvoiceMessages().size()));
    child<QAbstractButton>(sidebar, QStringLiteral("hubReceipts"))->click();
    EXPECT_TRUE(*model.showReceiptsSheet);
    child<QAbstractButton>(sidebar, QStringLiteral("hubPlugins"))->click();
    EXPECT_TRUE(*model.showPluginsHubSheet);
    EXPECT_EQ(*model.pluginsHubInitialTab, 0);
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-cards");

    reruvaz::test::TempDir system;
    reruvaz::test::ScopedEnv dirs("XDG_DATA_DIRS", system.path().c_str());
    child<QAbstractButton>(sidebar, QStringLiteral("hubZozoVoru"))->click();
    EXPECT_EQ(model.toastMessage.get(), std::optional<std::string>("ZozoVoru is not installed on this computer"));
    EXPECT_TRUE(*model.toastIsError);

    const auto marker = system.path() / "launched";
    system.write("applications/com.davovav.zozovoru.desktop",
        "[Desktop Entry]\nType=Application\nName=ZozoVoru\nExec=/bin/sh -c 'echo launched > " + marker.string() + "'\n");
    model.toastMessage.set(std::nullopt);
    child<QAbstractButton>(sidebar, QStringLiteral("hubZozoVoru"))->click();
    for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(model.toastMessage->has_value());
}

} // namespace
} // namespace zevezazi::test
