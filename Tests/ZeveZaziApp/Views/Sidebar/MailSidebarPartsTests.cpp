#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/DesktopPalettes.h"
#include "Support/DovecotServer.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Sidebar/MailNewLabelPopover.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"
#include "ZeveZaziApp/Views/ThreadList/ListPaneTestSupport.h"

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

    // The label the tests file mail under.
    static MailLabel workLabel() { return MailLabel(fixedUuid(70), "Work", "#FF6B6B", "briefcase.fill"); }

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
    model.followUps.set({ reminder(1, "Late", now + 96h, true), reminder(2, "Tie A", now + 24h),
        reminder(3, "Tie B", now + 24h), reminder(4, "Soon", now + 1h), reminder(5, "Later", now + 72h) });
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1100));
    auto* card = child(sidebar, QStringLiteral("followUpsCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("tint").value<QColor>(), reruvaz::ZirnGlassTokens::warning());
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("followUpsSymbol"))->property("symbol").toString(),
        QStringLiteral("bell.badge.fill"));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("followUpsCount"))->text(), QStringLiteral("5"));
    std::vector<QString> listed;
    for (auto* row : card->findChildren<MailSidebarButton*>())
        listed.push_back(row->objectName());
    EXPECT_EQ(listed,
        (std::vector<QString> { "followUp-" + toQString(fixedUuid(4).string()),
            "followUp-" + toQString(fixedUuid(2).string()), "followUp-" + toQString(fixedUuid(3).string()) }));
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-followups-due");

    model.followUps.modify([](auto& list) { list.erase(list.begin()); }); // nothing due now
    card = child(sidebar, QStringLiteral("followUpsCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("followUpsSymbol"))->property("symbol").toString(),
        QStringLiteral("clock.arrow.circlepath"));
    EXPECT_NE(card->findChild<QLabel*>(QStringLiteral("followUpStatus"))->text(),
        QStringLiteral("No reply yet · Follow up!"));

    // The dismiss mark is a bare "x" that says what it does on hover.
    auto* dismiss = card->findChildren<QToolButton*>(QStringLiteral("followUpDismiss")).front();
    EXPECT_EQ(reruvaz::test::shownTooltip(*dismiss), "Dismiss Reminder");
    QTest::mouseClick(
        host.ground.windowHandle(), Qt::LeftButton, {}, dismiss->mapTo(&host.ground, dismiss->rect().center()));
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
    EXPECT_TRUE(
        popover->findChild<QAbstractButton*>(QStringLiteral("symbol-bolt.fill"))->property("selected").toBool());
    QTest::keyClicks(popover->nameField(), "wORK");
    popover->findChild<QAbstractButton*>(QStringLiteral("newLabelCreate"))->click();
    settle();
    EXPECT_EQ(model.labels->size(), 2u);
    EXPECT_EQ(model.toastMessage.get(), std::optional<std::string>("Label already exists"));
    EXPECT_TRUE(*model.toastIsError);
    EXPECT_FALSE(popover->isVisible());
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-labels");
}

// The form is wider than the sidebar column its button sits at the right of: opened in a window
// with the sidebar at its left edge, it stays over the window rather than hang past its edge
// (off the screen when the window stands at the screen's edge), in either language.
TEST_F(MailSidebarPartsTest, NewLabelFormStaysOverTheWindow)
{
    auto& model = openReal();
    for (const auto language : { reruvaz::ZirnLanguage::en, reruvaz::ZirnLanguage::tr }) {
        SCOPED_TRACE(language == reruvaz::ZirnLanguage::en ? "en" : "tr");
        model.setLanguage(language);
        auto* sidebar = new MailSidebarView(h.model);
        sidebar->setFixedWidth(200);
        Hosted host(new QWidget, QSize(900, 1000));
        auto* row = new QHBoxLayout(host.ground.layout()->itemAt(0)->widget());
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(sidebar);
        row->addStretch(1);
        settle();
        auto* button = child<QToolButton>(sidebar, QStringLiteral("newLabelButton"));
        QTest::mouseClick(
            host.ground.windowHandle(), Qt::LeftButton, {}, button->mapTo(&host.ground, button->rect().center()));
        settle();
        MailNewLabelPopover* popover = sidebar->newLabelPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(popover->isVisible());
        EXPECT_GT(popover->width(), sidebar->width());
        EXPECT_GE(popover->geometry().left(), host.ground.mapToGlobal(QPoint()).x());
        EXPECT_GE(popover->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
        popover->close();
        settle();
    }
}

// An empty name keeps Create off, and its tooltip says so in the interface language.
TEST_F(MailSidebarPartsTest, NewLabelCreateSaysWhatItWaitsFor)
{
    auto& model = openReal();
    for (const auto& [language, reason] : { std::pair(reruvaz::ZirnLanguage::en, "Enter a label name first"),
             std::pair(reruvaz::ZirnLanguage::tr, "Önce bir etiket adı girin") }) {
        SCOPED_TRACE(reason);
        model.setLanguage(language);
        auto* sidebar = new MailSidebarView(h.model);
        Hosted host(sidebar, QSize(240, 1100));
        child<QToolButton>(sidebar, QStringLiteral("newLabelButton"))->click();
        settle();
        ASSERT_NE(sidebar->newLabelPopover(), nullptr);
        auto* create = sidebar->newLabelPopover()->findChild<QAbstractButton*>(QStringLiteral("newLabelCreate"));
        EXPECT_FALSE(create->isEnabled());
        EXPECT_EQ(reruvaz::test::shownTooltip(*create), reason);
        sidebar->newLabelPopover()->close();
    }
}

// Delete Label removes the label and the filter on it, with the toast.
TEST_F(MailSidebarPartsTest, DeleteLabelFromItsMenu)
{
    auto& model = openReal();
    const MailLabel work = workLabel();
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
// The compose button reads as the Part draws it: the pencil and the title at its start, the "C"
// key hint in its capsule at its end, in both languages; a click anywhere on it, the hint too,
// opens a new draft.
TEST_F(MailSidebarPartsTest, ComposeButtonShowsItsSymbolAndKeyHint)
{
    auto& model = openReal();
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(260, 600));
    for (const auto& [language, title] :
        { std::pair(reruvaz::ZirnLanguage::en, "Compose"), std::pair(reruvaz::ZirnLanguage::tr, "Yeni E-Posta") }) {
        model.setLanguage(language);
        auto* compose = child<QAbstractButton>(sidebar, QStringLiteral("composeButton"));
        ASSERT_NE(compose, nullptr);
        const auto* symbol = compose->findChild<QLabel*>(QStringLiteral("composeSymbol"));
        const auto* text = compose->findChild<QLabel*>(QStringLiteral("composeTitle"));
        auto* hint = compose->findChild<QWidget*>(QStringLiteral("composeKeyHint"));
        ASSERT_TRUE(symbol && text && hint);
        EXPECT_EQ(text->text().toStdString(), title);
        EXPECT_EQ(compose->accessibleName().toStdString(), title);
        EXPECT_EQ(hint->findChild<QLabel*>()->text(), QStringLiteral("C"));
        EXPECT_LT(symbol->geometry().right(), text->geometry().left());
        EXPECT_LE(compose->width() - hint->geometry().right(), 16);
        EXPECT_GT(hint->geometry().left(), text->geometry().right());
        reruvaz::test::saveArtifact(
            host.ground, language == reruvaz::ZirnLanguage::en ? "MailSidebar-compose-en" : "MailSidebar-compose-tr");

        model.showComposerSheet.set(false);
        QTest::mouseClick(compose, Qt::LeftButton, {}, hint->geometry().center());
        EXPECT_TRUE(*model.showComposerSheet);
        model.showComposerSheet.set(false);
        model.activeComposeDraft.set(std::nullopt);
    }
}

// Under a dark desktop palette the compose button's title and key hint stay dark on its light
// fill. Before, a label inside a button took the desktop's button text colour, white there, and
// the button read as a blank white bar.
TEST_F(MailSidebarPartsTest, TheComposeTitleStaysDarkOnItsLightFillUnderADarkDesktopPalette)
{
    openReal();
    const QPalette original = QApplication::palette();
    QApplication::setPalette(reruvaz::test::desktopPalette(true));
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(260, 600));
    auto* compose = child<QAbstractButton>(sidebar, QStringLiteral("composeButton"));
    ASSERT_NE(compose, nullptr);
    const QImage picture = host.ground.grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    const auto darkPixels = [&](const QWidget* part) {
        const QRect box(part->mapTo(&host.ground, QPoint(0, 0)), part->size());
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (QColor(picture.pixel(QPoint(x, y) * scale)).lightness() < 110)
                    ++dark;
        return dark;
    };
    const auto* title = compose->findChild<QLabel*>(QStringLiteral("composeTitle"));
    const auto* hint = compose->findChild<QWidget*>(QStringLiteral("composeKeyHint"));
    ASSERT_TRUE(title && hint);
    EXPECT_GT(darkPixels(title), 30) << "the title is drawn in the button's dark ink";
    EXPECT_GT(darkPixels(hint), 5) << "the key hint too";
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-compose-dark-desktop");
}

// A screen reader hears a mailbox's count with its name, in the sidebar's language, and the count
// follows the mail; the mailbox shown is the selected one of the column's tabs. Before, the
// painted badge and the painted highlight were not read: "Inbox" alone, a push button like all.
TEST_F(MailSidebarPartsTest, AMailboxRowIsReadWithItsCountAndTheShownOneAsSelected)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages { mail(1, now, "First", 5), mail(2, now, "Second", 10) };
    for (auto& m : messages)
        m.isRead = false;
    storeMail(h, messages);
    auto& model = h.open();
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(260, 600));
    const auto spokenInbox = [&] {
        auto* inbox = child<MailSidebarRow>(sidebar, QStringLiteral("mailbox-inbox"));
        return inbox ? QAccessible::queryAccessibleInterface(inbox)->text(QAccessible::Name) : QString();
    };
    model.setLanguage(reruvaz::ZirnLanguage::en);
    EXPECT_EQ(spokenInbox(), QStringLiteral("Inbox, 2"));
    model.setLanguage(reruvaz::ZirnLanguage::tr);
    EXPECT_EQ(spokenInbox(), QStringLiteral("Gelen Kutusu, 2"));
    for (const MailThread& thread :
        std::vector<MailThread>(model.visibleThreads().begin(), model.visibleThreads().end()))
        model.markThreadRead(thread, true);
    EXPECT_EQ(spokenInbox(), QStringLiteral("Gelen Kutusu")) << "no count, no number read";

    const auto row = [&](const char* name) {
        return QAccessible::queryAccessibleInterface(child<MailSidebarRow>(sidebar, QString::fromLatin1(name)));
    };
    model.selectMailbox(MailMailboxKind::inbox);
    EXPECT_EQ(row("mailbox-inbox")->role(), QAccessible::PageTab);
    EXPECT_TRUE(row("mailbox-inbox")->state().selected);
    EXPECT_FALSE(row("mailbox-archive")->state().selected);
    row("mailbox-archive")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(*model.selectedMailbox, MailMailboxKind::archive) << "the tool's press shows the mailbox";
    EXPECT_TRUE(row("mailbox-archive")->state().selected);
    EXPECT_FALSE(row("mailbox-inbox")->state().selected);
}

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

    // A newer code makes the privacy card again in its place; the accounts section above it stays
    // (made again with the card, it held the turn that shows a large mailbox's last messages).
    const QPointer<QWidget> accounts = child(sidebar, QStringLiteral("accounts"));
    const QPointer<QWidget> oldCard = child(sidebar, QStringLiteral("privacyShieldCard"));
    ASSERT_NE(accounts, nullptr);
    MailMessage newer = mail(3, now, "Your new code", 1);
    newer.extractedOTP = "480516";
    model.messages.modify(
        [&](std::vector<SharedMailMessage>& list) { list.push_back(std::make_shared<const MailMessage>(newer)); });
    settle();
    EXPECT_EQ(child<QLabel>(sidebar, QStringLiteral("otpCode"))->text(), QStringLiteral("OTP: 480516"));
    EXPECT_TRUE(oldCard.isNull());
    EXPECT_EQ(child(sidebar, QStringLiteral("accounts")), accounts.get());
    QLayout* sections = accounts->parentWidget()->layout();
    EXPECT_EQ(sections->indexOf(child(sidebar, QStringLiteral("privacyShieldCard"))), sections->indexOf(accounts) + 1);

    EXPECT_EQ(
        child<QLabel>(sidebar, QStringLiteral("pluginsBadge"))->text(), QString::number(*model.activePluginsCount));
    EXPECT_EQ(child(sidebar, QStringLiteral("beaconDot")), nullptr);
    // The beacon and the plugins count make the hub card again in its place; the rest of the
    // column stays as it is.
    const QPointer<QWidget> shield = child(sidebar, QStringLiteral("privacyShieldCard"));
    ASSERT_NE(shield, nullptr);
    model.trackerServerStatus.modify([](MailTrackerServerStatus& s) { s.isRunning = true; });
    EXPECT_NE(child(sidebar, QStringLiteral("beaconDot")), nullptr);
    model.activePluginsCount.set(7);
    EXPECT_EQ(child<QLabel>(sidebar, QStringLiteral("pluginsBadge"))->text(), QStringLiteral("7"));
    EXPECT_EQ(child(sidebar, QStringLiteral("privacyShieldCard")), shield.get());
    const auto hubs = sidebar->findChildren<QWidget*>(QStringLiteral("suiteSynergyCard"));
    ASSERT_EQ(hubs.size(), 1);
    QLayout* column = shield->parentWidget()->layout();
    EXPECT_EQ(column->indexOf(hubs[0]), column->indexOf(shield) + 1);
    EXPECT_TRUE(hubs[0]->isVisible());
    EXPECT_EQ(child<QLabel>(sidebar, QStringLiteral("receiptsCount"))->text(),
        QString::number(model.allInvoiceMessages().size()));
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
        "[Desktop Entry]\nType=Application\nName=ZozoVoru\nExec=/bin/sh -c 'echo launched > " + marker.string()
            + "'\n");
    model.toastMessage.set(std::nullopt);
    child<QAbstractButton>(sidebar, QStringLiteral("hubZozoVoru"))->click();
    EXPECT_TRUE(reruvaz::test::waitUntil([&] { return std::filesystem::exists(marker); }));
    EXPECT_FALSE(model.toastMessage->has_value());
}

// The age beside an account's address: whole minutes truncated, then whole hours with no day
// unit; under a minute and a time ahead of the clock read "now".
TEST_F(MailSidebarPartsTest, RelativeSyncLabel)
{
    struct Case {
        const char* name;
        std::chrono::seconds ago;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        { "half-a-minute", 30s, "now", "şimdi" },
        { "ahead-of-the-clock", -5min, "now", "şimdi" },
        { "one-minute", 1min, "1m", "1dk" },
        { "last-second-of-an-hour", 59min + 59s, "59m", "59dk" },
        { "an-hour", 60min, "1h", "1sa" },
        { "just-under-two-hours", 119min, "1h", "1sa" },
        { "two-days", 48h, "48h", "48sa" },
    };
    const auto now = h.clock.now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            MailSidebarView::relativeSyncLabel(now - c.ago, now, reruvaz::ZirnLanguage::en), QString::fromUtf8(c.en));
        EXPECT_EQ(
            MailSidebarView::relativeSyncLabel(now - c.ago, now, reruvaz::ZirnLanguage::tr), QString::fromUtf8(c.tr));
    }
}

std::vector<QString> menuTexts(const QMenu& menu)
{
    std::vector<QString> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// The demo account alone: one row without chevron or sync age, "All Accounts" counts 1 and is
// highlighted, and its menu holds Remove Account alone.
TEST_F(MailSidebarPartsTest, DemoAccountRow)
{
    auto& model = h.open();
    ASSERT_TRUE(model.hasOnlySampleAccount());
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1400));
    auto* section = child(sidebar, QStringLiteral("accounts"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("accountsCount"))->text(), QStringLiteral("1"));
    EXPECT_TRUE(section->findChild<QWidget*>(QStringLiteral("allAccounts"))->property("selected").toBool());
    const MailAccount demo = model.accounts->front();
    auto* row = section->findChild<QWidget*>(QStringLiteral("account-") + toQString(demo.id.string()));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("accountChevron")), nullptr);
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("accountSyncAge")), nullptr);
    std::unique_ptr<QMenu> menu(sidebar->accountMenu(demo));
    EXPECT_EQ(menuTexts(*menu), (std::vector<QString> { QStringLiteral("Remove Account") }));
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-accounts-demo");
}

// Real accounts: the error dot and tooltip (also when selected), the sync age, the chevron only
// with folders; unfolding shows the folders in stored order, choosing one moves the highlight off
// the account and "All Accounts", choosing the account again clears it; folders gone take the
// chevron and the list with them. The menu edits and removes; "+" opens the sheet for a new one.
TEST_F(MailSidebarPartsTest, AccountRowsAndServerFolders)
{
    const auto now = h.clock.now();
    MailAccount failing = realAccount(fixedUuid(801), "fail@example.org");
    failing.displayName = "Failing";
    failing.lastSyncDate = now - 59min - 59s;
    // The server's words, as a sync stored them: markup shows as text, controls are left out.
    failing.lastError = "<b>Authentication</b>\u202E failed.\x1B[2J\r\n";
    MailAccount work = realAccount(fixedUuid(802), "work@example.org");
    work.displayName = "Work";
    work.accentHex = "#38D9A9";
    work.customIMAPFolders = { "Projects", "Archive/2024" };
    // No start-up sync: what the rows show is the test's own.
    failing.isEnabled = work.isEnabled = false;
    MailMessage filed = mail(1, now, "Filed", 5);
    filed.accountID = work.id;
    filed.remoteFolderName = "projects"; // stored already, in other letter case: no fetch
    storeMail(h, { filed }, { failing, work });
    auto& model = h.open();
    model.language.set(reruvaz::ZirnLanguage::en);
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1400));
    const auto rowOf = [&](const MailAccount& account) {
        return child<MailSidebarButton>(sidebar, QStringLiteral("account-") + toQString(account.id.string()));
    };

    auto* failingRow = rowOf(failing);
    ASSERT_NE(failingRow, nullptr);
    EXPECT_EQ(failingRow->toolTip(), QStringLiteral("<qt>&lt;b&gt;Authentication&lt;/b&gt; failed.</qt>"));
    EXPECT_EQ(failingRow->findChild<QWidget*>(QStringLiteral("accountDot"))->property("color").value<QColor>(),
        reruvaz::ZirnGlassTokens::danger());
    EXPECT_EQ(failingRow->findChild<QLabel*>(QStringLiteral("accountSyncAge"))->text(), QStringLiteral("· 59m"));
    EXPECT_EQ(failingRow->findChild<QWidget*>(QStringLiteral("accountChevron")), nullptr);
    // The age goes on counting while nothing else changes: the sidebar's tick writes it anew
    // (made quick here; it runs every few seconds).
    auto* ageTimer = sidebar->findChild<QTimer*>(QStringLiteral("syncAgeTimer"));
    ASSERT_NE(ageTimer, nullptr);
    EXPECT_TRUE(ageTimer->isActive());
    h.clock.set(now + 2min);
    ageTimer->setInterval(1);
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] {
        return failingRow->findChild<QLabel*>(QStringLiteral("accountSyncAge"))->text() == QStringLiteral("· 1h");
    }));
    EXPECT_EQ(rowOf(failing), failingRow) << "written in place, not built again";
    h.clock.set(now);
    failingRow->click();
    settle();
    EXPECT_EQ(model.selectedAccountID.get(), failing.id);
    failingRow = rowOf(failing);
    EXPECT_TRUE(failingRow->property("selected").toBool());
    EXPECT_EQ(failingRow->toolTip(), QStringLiteral("<qt>&lt;b&gt;Authentication&lt;/b&gt; failed.</qt>"));

    auto* workRow = rowOf(work);
    EXPECT_EQ(workRow->toolTip(), QStringLiteral("work@example.org"));
    EXPECT_EQ(workRow->findChild<QWidget*>(QStringLiteral("accountSyncAge")), nullptr)
        << "never synced: the address alone";
    EXPECT_EQ(workRow->findChild<QWidget*>(QStringLiteral("accountDot"))->property("color").value<QColor>(),
        QColor("#38D9A9"));
    auto* chevron = workRow->findChild<QToolButton*>(QStringLiteral("accountChevron"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(chevron->property("symbol").toString(), QStringLiteral("chevron.right"));
    // A bare arrow that says what it does on hover.
    EXPECT_EQ(reruvaz::test::shownTooltip(*chevron), "Show Folders");
    EXPECT_EQ(child(sidebar, QStringLiteral("folders-") + toQString(work.id.string())), nullptr);
    chevron->click();
    settle();
    EXPECT_EQ(rowOf(work)->findChild<QToolButton*>(QStringLiteral("accountChevron"))->property("symbol").toString(),
        QStringLiteral("chevron.down"));
    EXPECT_EQ(reruvaz::test::shownTooltip(*rowOf(work)->findChild<QToolButton*>(QStringLiteral("accountChevron"))),
        "Hide Folders");
    auto* folders = child(sidebar, QStringLiteral("folders-") + toQString(work.id.string()));
    ASSERT_NE(folders, nullptr);
    auto rows = folders->findChildren<MailSidebarButton*>(QStringLiteral("remoteFolder"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->property("folderName").toString(), QStringLiteral("Projects"));
    EXPECT_EQ(rows[1]->property("folderName").toString(), QStringLiteral("Archive/2024"));

    rows[0]->click();
    settle();
    EXPECT_EQ(model.selectedRemoteFolderName.get(), std::optional<std::string>("Projects"));
    EXPECT_EQ(model.selectedRemoteFolderAccountID.get(), work.id);
    EXPECT_FALSE(*model.isSyncing) << "mail of the folder is stored: nothing is fetched";
    EXPECT_FALSE(rowOf(work)->property("selected").toBool());
    EXPECT_FALSE(child(sidebar, QStringLiteral("allAccounts"))->property("selected").toBool());
    folders = child(sidebar, QStringLiteral("folders-") + toQString(work.id.string()));
    rows = folders->findChildren<MailSidebarButton*>(QStringLiteral("remoteFolder"));
    EXPECT_TRUE(rows[0]->property("selected").toBool());
    EXPECT_FALSE(rows[1]->property("selected").toBool());
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-accounts-folders");
    std::unique_ptr<QMenu> folderMenu(sidebar->remoteFolderMenu(work, "Archive/2024"));
    EXPECT_EQ(menuTexts(*folderMenu), (std::vector<QString> { QStringLiteral("Sync Folder") }));

    rowOf(work)->click();
    settle();
    EXPECT_FALSE(model.selectedRemoteFolderName->has_value());
    EXPECT_TRUE(rowOf(work)->property("selected").toBool());

    std::unique_ptr<QMenu> menu(sidebar->accountMenu(work));
    EXPECT_EQ(menuTexts(*menu),
        (std::vector<QString> { QStringLiteral("Sync Account Now"), QStringLiteral("Discover IMAP Folders"),
            QStringLiteral("Edit Account"), QStringLiteral("—"), QStringLiteral("Remove Account") }));
    menu->actions()[2]->trigger();
    EXPECT_EQ(model.editingAccount.get()->id, work.id);
    EXPECT_TRUE(*model.showAccountSetupSheet);
    model.showAccountSetupSheet.set(false);
    child<QToolButton>(sidebar, QStringLiteral("addAccountButton"))->click();
    EXPECT_FALSE(model.editingAccount->has_value());
    EXPECT_TRUE(*model.showAccountSetupSheet);

    // Discovery that finds no folders: no chevron and no list, though the account stays unfolded.
    model.accounts.modify([&](auto& list) { list[1].customIMAPFolders.clear(); });
    EXPECT_TRUE(sidebar->uiState().expandedAccountFolderIDs.contains(work.id));
    EXPECT_EQ(rowOf(work)->findChild<QWidget*>(QStringLiteral("accountChevron")), nullptr);
    EXPECT_EQ(child(sidebar, QStringLiteral("folders-") + toQString(work.id.string())), nullptr);

    model.setLanguage(reruvaz::ZirnLanguage::tr);
    settle();
    EXPECT_EQ(rowOf(failing)->findChild<QLabel*>(QStringLiteral("accountSyncAge"))->text(), QStringLiteral("· 59dk"));
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-accounts-tr");

    menu.reset(sidebar->accountMenu(failing));
    menu->actions().back()->trigger();
    settle();
    ASSERT_EQ(model.accounts->size(), 1u);
    EXPECT_EQ(rowOf(failing), nullptr);
}

// "Sync Account Now" twice in a row: the second joins the running sync, so the server sees the
// logins of one sync, no more than a later sync alone, and nothing is stored twice.
TEST_F(MailSidebarPartsTest, ASecondSyncOfASyncingAccountJoinsIt)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::DovecotServer server;
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
    MailAccount account = server.account(MailTLSMode::implicitTLS);
    account.id = realAccountID();
    account.isEnabled = false; // no start-up sync: each sync here is started from the menu
    server.append("INBOX",
        "From: Ann <ann@example.net>\r\nTo: alice@example.test\r\nSubject: Once\r\nMessage-ID: <once@example.net>\r\n"
        "Date: Mon, 2 Mar 2026 09:00:00 +0000\r\n\r\nHello\r\n");
    storeMail(h, {}, { account });
    auto& model = h.open();
    model.store().savePassword(server.password(), account.id);
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1400));
    const auto logins = [&] {
        const std::string log = server.log();
        std::size_t count = 0;
        for (auto at = log.find("Login: user=<"); at != std::string::npos; at = log.find("Login: user=<", at + 1))
            ++count;
        return count;
    };
    const auto syncFromMenu = [&] {
        std::unique_ptr<QMenu> menu(sidebar->accountMenu(model.accounts->front()));
        ASSERT_EQ(menu->actions()[0]->text(), QStringLiteral("Sync Account Now"));
        menu->actions()[0]->trigger();
    };

    const std::size_t before = logins();
    syncFromMenu();
    syncFromMenu();
    EXPECT_TRUE(*model.isSyncing);
    ASSERT_TRUE(h.settle([&] { return !*model.isSyncing; })) << server.log();
    const std::size_t twice = logins() - before;
    EXPECT_EQ(std::count_if(model.messages->begin(), model.messages->end(),
                  [](const SharedMailMessage& m) { return m->subject == "Once"; }),
        1);

    syncFromMenu();
    ASSERT_TRUE(h.settle([&] { return !*model.isSyncing; })) << server.log();
    const std::size_t once = logins() - before - twice;
    EXPECT_GT(once, 0u);
    EXPECT_EQ(twice, once) << server.log();
    auto* row = child(sidebar, QStringLiteral("account-") + toQString(account.id.string()));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("accountSyncAge"))->text(), QStringLiteral("· now"));
    model.store().deletePassword(account.id);
}

// What the column shows of the messages: each row with its badge, the account rows, the numbers
// of the cards.
std::vector<std::string> sidebarFace(MailSidebarView* sidebar)
{
    settle();
    std::vector<std::string> face;
    for (auto* row : sidebar->findChildren<MailSidebarRow*>()) {
        const auto& badge = row->badge();
        face.push_back((row->objectName() + " " + badge.text + " " + badge.capsule.name(QColor::HexArgb) + " "
            + badge.textColor.name(QColor::HexArgb) + (badge.bold ? " bold" : ""))
                           .toStdString());
    }
    for (auto* row : sidebar->findChildren<MailSidebarButton*>())
        if (row->objectName().contains(QStringLiteral("ccount-")))
            face.push_back(row->objectName().toStdString());
    for (const char* name : { "blockedTrackersCount", "receiptsCount", "otpCode" })
        if (auto* label = sidebar->findChild<QLabel*>(QString::fromLatin1(name)))
            face.push_back((label->objectName() + " " + label->text()).toStdString());
    return face;
}

// The column's parts from top to bottom, by name.
std::vector<std::string> sidebarOrder(MailSidebarView* sidebar)
{
    settle();
    std::vector<QWidget*> parts;
    for (auto* part : sidebar->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (part->isVisible())
            parts.push_back(part);
    std::stable_sort(
        parts.begin(), parts.end(), [](QWidget* a, QWidget* b) { return a->geometry().y() < b->geometry().y(); });
    std::vector<std::string> names;
    for (auto* part : parts)
        names.push_back(part->objectName().toStdString());
    return names;
}

// Mail landing in batches, as a large mailbox loads: after each the column shows what one built
// afresh shows, in the same order, counts written into the rows it has; a batch that brings mail
// of an account not set up gives that account its row, one that brings a one-time code its
// button, and the mailbox rows stay.
TEST_F(MailSidebarPartsTest, CountsAfterEachLandingMatchAFreshSidebar)
{
    auto& model = openReal();
    const MailLabel work = workLabel();
    model.labels.set({ work });
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1400));
    const QPointer<MailSidebarRow> inbox = child<MailSidebarRow>(sidebar, QStringLiteral("mailbox-inbox"));
    ASSERT_NE(inbox, nullptr);

    const auto now = h.clock.now();
    struct Landing {
        const char* name;
        std::vector<MailMessage> mail;
    };
    std::vector<Landing> landings;
    {
        MailMessage labelled = mail(3, now, "Labelled, read", 3);
        labelled.isRead = true;
        labelled.labelIDs = { work.id };
        MailMessage tracked = mail(4, now, "Tracked, starred", 4);
        tracked.isStarred = true;
        tracked.privacyReport.blockedTrackers = { "pixel.example.com" };
        landings.push_back({ "read mail under the label, a star, a tracker", { labelled, tracked } });
    }
    {
        MailMessage unread = mail(5, now, "Labelled, unread", 2);
        unread.labelIDs = { work.id };
        landings.push_back({ "unread mail under the label", { unread, mail(6, now, "Plain", 1) } });
    }
    {
        MailMessage lost = mail(7, now, "Lost account", 1);
        lost.accountID = fixedUuid(804);
        lost.to = { MailAddress("", "gone@example.org") };
        landings.push_back({ "mail of an account not set up", { lost } });
    }
    {
        MailMessage code = mail(8, now, "Your code", 0);
        code.extractedOTP = "482913";
        landings.push_back({ "a one-time code", { code } });
    }
    for (const Landing& landing : landings) {
        SCOPED_TRACE(landing.name);
        model.messages.modify([&](std::vector<SharedMailMessage>& list) {
            for (const MailMessage& m : landing.mail)
                list.push_back(std::make_shared<const MailMessage>(m));
        });
        const auto shown = sidebarFace(sidebar);
        auto* fresh = new MailSidebarView(h.model);
        Hosted freshHost(fresh, QSize(240, 1400));
        EXPECT_EQ(shown, sidebarFace(fresh));
        EXPECT_EQ(sidebarOrder(sidebar), sidebarOrder(fresh));
        EXPECT_EQ(child<MailSidebarRow>(sidebar, QStringLiteral("mailbox-inbox")), inbox.get());
    }
    EXPECT_NE(child(sidebar, QStringLiteral("unknownAccount-") + toQString(fixedUuid(804).string())), nullptr);
    EXPECT_NE(child(sidebar, QStringLiteral("otpButton")), nullptr);
}

// While stored mail is read, a landing's counts come in a turn after the landing's own (with the
// list's new source and the repaint), and then show what a sidebar built afresh shows: the
// account not set up gets its row, the label its unread count.
TEST_F(MailSidebarPartsTest, CountsOfALandingOfStoredMailComeInATurnOfTheirOwn)
{
    auto& model = openReal();
    const MailLabel work = workLabel();
    model.labels.set({ work });
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1400));
    const auto before = sidebarFace(sidebar);

    const auto now = h.clock.now();
    MailMessage unread = mail(3, now, "Labelled, unread", 2);
    unread.labelIDs = { work.id };
    MailMessage lost = mail(4, now, "Lost account", 1);
    lost.accountID = fixedUuid(805);
    lost.to = { MailAddress("", "gone@example.org") };
    model.messagesLoading.set(std::size_t { 2 });
    model.messages.modify([&](std::vector<SharedMailMessage>& list) {
        for (const MailMessage& m : { unread, lost })
            list.push_back(std::make_shared<const MailMessage>(m));
    });
    model.messagesLoading.set(std::size_t { 4 });
    EXPECT_EQ(sidebarFace(sidebar), before);

    auto* fresh = new MailSidebarView(h.model);
    Hosted freshHost(fresh, QSize(240, 1400));
    const auto expected = sidebarFace(fresh);
    ASSERT_NE(expected, before);
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return sidebarFace(sidebar) == expected; }));
    EXPECT_EQ(sidebarOrder(sidebar), sidebarOrder(fresh));
    EXPECT_NE(child(sidebar, QStringLiteral("unknownAccount-") + toQString(fixedUuid(805).string())), nullptr);
    model.messagesLoading.set(std::nullopt);
}

// Mail whose account is not set up (its record was lost) has a row of its own that selects it.
TEST_F(MailSidebarPartsTest, MailOfAnAccountThatIsNotSetUpHasAnUnknownAccountRow)
{
    const auto now = h.clock.now();
    MailAccount mine = realAccount();
    mine.isEnabled = false;
    MailMessage lost = mail(2, now, "Lost", 5);
    lost.accountID = fixedUuid(803);
    lost.to = { MailAddress("", "gone@example.org") };
    storeMail(h, { mail(1, now, "Mine", 5), lost }, { mine });
    auto& model = h.open();
    model.language.set(reruvaz::ZirnLanguage::en);
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 1400));
    auto* row
        = child<MailSidebarButton>(sidebar, QStringLiteral("unknownAccount-") + toQString(lost.accountID.string()));
    ASSERT_NE(row, nullptr);
    const auto texts = row->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(
        texts.begin(), texts.end(), [](QLabel* l) { return l->text() == QStringLiteral("Unknown account"); }));
    EXPECT_TRUE(std::any_of(
        texts.begin(), texts.end(), [](QLabel* l) { return l->text() == QStringLiteral("gone@example.org"); }));
    EXPECT_EQ(row->contextMenuPolicy(), Qt::DefaultContextMenu);
    row->click();
    settle();
    EXPECT_EQ(model.selectedAccountID.get(), lost.accountID);
}

} // namespace
} // namespace zevezazi::test
