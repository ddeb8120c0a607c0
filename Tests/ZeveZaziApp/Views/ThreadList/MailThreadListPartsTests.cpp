#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QGraphicsEffect>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/SmtpTestServer.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/Common/MailSidewaysStrip.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/ThreadList/ListPaneTestSupport.h"
#include "ZeveZaziApp/Views/ThreadList/MailDraftLists.h"
#include "ZeveZaziApp/Views/ThreadList/MailListControlsBar.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadBadgeLine.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadContextMenu.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace zevezazi::test {
namespace {

class MailThreadListPartsTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }

    // Three conversations of the real account, the newest unread.
    DuruVuvezoViewModel& openThree(std::vector<MailAccount> accounts = { realAccount() })
    {
        const auto now = h.clock.now();
        messages = { mail(1, now, "First", 5), mail(2, now, "Second", 10), mail(3, now, "Third", 15) };
        messages[0].isRead = false;
        messages[1].isRead = true;
        messages[2].isRead = true;
        storeMail(h, messages, std::move(accounts));
        auto& model = h.open();
        model.selectMailbox(MailMailboxKind::inbox);
        return model;
    }

    template <class W> W* child(QWidget* parent, const char* name)
    {
        settle();
        return parent->findChild<W*>(QString::fromUtf8(name));
    }

    ViewModelHarness h;
    std::vector<MailMessage> messages;
};

std::vector<QString> actionTexts(const QMenu& menu)
{
    std::vector<QString> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

QAction* actionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The controls bar names the view (folder before label, a missing label gives the mailbox), the
// sort menu stores even the current order, multi-select off empties the ticks, and mark all read
// says so when nothing is unread.
TEST_F(MailThreadListPartsTest, ControlsBar)
{
    auto& model = openThree();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    MailListControlsBar* bar = list->controlsBar();
    ASSERT_NE(child<QLabel>(bar, "listTitleMailbox"), nullptr);
    EXPECT_EQ(child<QLabel>(bar, "listTitleMailbox")->text(), QStringLiteral("Inbox"));

    model.selectedLabelID.set(fixedUuid(999));
    EXPECT_NE(child<QLabel>(bar, "listTitleMailbox"), nullptr) << "a label that does not exist names the mailbox";
    model.labels.set({ MailLabel(fixedUuid(77), "Work", "#FF6B6B", "briefcase.fill") });
    model.selectedLabelID.set(fixedUuid(77));
    EXPECT_NE(child<QWidget>(bar, "listTitleLabel"), nullptr);
    model.selectedRemoteFolderName.set(std::string("Projects"));
    EXPECT_NE(child<QWidget>(bar, "listTitleFolder"), nullptr) << "the folder wins over the label";
    EXPECT_EQ(child<QWidget>(bar, "listTitleLabel"), nullptr);
    model.selectedRemoteFolderName.set(std::nullopt);
    model.selectedLabelID.set(std::nullopt);

    // Sort: every order is offered, the current one checked; choosing it again stores again.
    auto* sort = child<QToolButton>(bar, "sortMenu");
    ASSERT_NE(sort, nullptr);
    ASSERT_EQ(sort->menu()->actions().size(), 4);
    EXPECT_TRUE(sort->menu()->actions()[0]->isChecked());
    sort->menu()->actions()[1]->trigger();
    EXPECT_EQ(model.settings->sortOrder, MailSortOrder::oldestFirst);
    EXPECT_EQ(model.visibleThreads().front().subject, "Third");
    {
        MailStore reread(h.dataFolder(), h.logger.get(), h.clock);
        EXPECT_EQ(reread.loadAll().settings.sortOrder, MailSortOrder::oldestFirst);
    }
    sort = child<QToolButton>(bar, "sortMenu");
    EXPECT_EQ(sort->text(), QStringLiteral("Oldest First"));

    // Density: the face offers the other density.
    auto* density = child<QToolButton>(bar, "densityToggle");
    EXPECT_EQ(density->property("symbol").toString(), QStringLiteral("rectangle.grid.1x2"));
    density->click();
    settle();
    EXPECT_EQ(model.settings->listDensity, MailListDensity::compact);
    density = child<QToolButton>(bar, "densityToggle");
    EXPECT_EQ(density->property("symbol").toString(), QStringLiteral("list.dash"));
    EXPECT_EQ(density->toolTip(), QStringLiteral("Density: Compact (click for Comfortable)"));

    // Multi-select: off empties the ticks, on ticks nothing.
    for (const auto& thread : model.visibleThreads())
        model.toggleThreadSelection(thread.id);
    EXPECT_TRUE(*model.isMultiSelectMode);
    EXPECT_EQ(model.selectedThreadIDs->size(), 3u);
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-controls-multiselect");
    child<QToolButton>(bar, "multiSelectToggle")->click();
    settle();
    EXPECT_FALSE(*model.isMultiSelectMode);
    EXPECT_TRUE(model.selectedThreadIDs->empty());
    child<QToolButton>(bar, "multiSelectToggle")->click();
    settle();
    EXPECT_TRUE(*model.isMultiSelectMode);
    EXPECT_TRUE(model.selectedThreadIDs->empty());
    EXPECT_EQ(
        child<QToolButton>(bar, "multiSelectToggle")->toolTip(), QStringLiteral("Multi-Select Mode (Ctrl+Click)"));

    // Mark all read, then again with nothing left unread.
    child<QToolButton>(bar, "markAllRead")->click();
    settle();
    for (const auto& thread : model.visibleThreads())
        EXPECT_FALSE(thread.hasUnread);
    child<QToolButton>(bar, "markAllRead")->click();
    settle();
    EXPECT_EQ(model.toastMessage.get(), std::optional<std::string>("Everything in this view is already read"));

    model.setLanguage(reruvaz::ZirnLanguage::tr);
    settle();
    EXPECT_EQ(child<QLabel>(bar, "listTitleMailbox")->text(), QStringLiteral("Gelen Kutusu"));
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-controls-tr-compact");
}

// A redraw of the controls bar leaves exactly one set of controls on screen, side by side in the
// bar, even before the loop has deleted the old set: a window picture taken right after a
// language change once showed the new title and sort button piled up in the bar's corner over
// the old ones.
TEST_F(MailThreadListPartsTest, ControlsBarRedrawShowsOneSetOfControlsInPlace)
{
    auto& model = openThree();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    MailListControlsBar* bar = list->controlsBar();
    for (const auto language : { reruvaz::ZirnLanguage::tr, reruvaz::ZirnLanguage::en, reruvaz::ZirnLanguage::tr }) {
        SCOPED_TRACE(static_cast<int>(language));
        model.setLanguage(language);
        // What the window's loop does before it paints; the old controls' deletion is still due.
        QCoreApplication::sendPostedEvents();
        std::vector<QWidget*> shown;
        for (auto* widget : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (widget->isVisible())
                shown.push_back(widget);
        ASSERT_EQ(shown.size(), 5u);
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        const QStringList names { "listTitleMailbox", "sortMenu", "densityToggle", "multiSelectToggle", "markAllRead" };
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(shown[i]->objectName().toStdString());
            EXPECT_EQ(shown[i]->objectName(), names[static_cast<int>(i)]);
            EXPECT_TRUE(bar->rect().contains(shown[i]->geometry()));
            if (i > 0) {
                EXPECT_GT(shown[i]->x(), shown[i - 1]->geometry().right()) << "overlaps the control before it";
            }
        }
        EXPECT_EQ(qobject_cast<QLabel*>(shown[0])->text(),
            language == reruvaz::ZirnLanguage::tr ? QStringLiteral("Gelen Kutusu") : QStringLiteral("Inbox"));
    }
}

// Tab numbers count unread inbox conversations whatever the search; a tab selects its first
// conversation without marking it read, an empty tab clears the selection; the strip shows only
// for the plain split inbox.
TEST_F(MailThreadListPartsTest, SplitTabs)
{
    const auto now = h.clock.now();
    messages = { mail(1, now, "Hello", 5), mail(2, now, "Weekly news", 10), mail(3, now, "Lunch", 15) };
    for (auto& m : messages)
        m.isRead = false;
    messages[1].category = SmartSplitCategory::newsletters;
    storeMail(h, messages);
    auto& model = h.open();
    model.selectMailbox(MailMailboxKind::inbox);
    model.searchQuery.set("nothing matches this");
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    settle();
    std::map<SmartSplitCategory, MailSplitTab*> tabs;
    for (MailSplitTab* tab : list->splitTabs()->tabs())
        tabs[tab->category()] = tab;
    ASSERT_EQ(tabs.size(), 5u);
    EXPECT_EQ(tabs[SmartSplitCategory::all]->count(), 3);
    EXPECT_EQ(tabs[SmartSplitCategory::newsletters]->count(), 1);
    EXPECT_EQ(tabs[SmartSplitCategory::receipts]->count(), 0);
    EXPECT_TRUE(tabs[SmartSplitCategory::all]->isSelectedTab());
    // Read as tabs with their painted counts, the chosen one selected.
    const auto spoken
        = [&](SmartSplitCategory category) { return QAccessible::queryAccessibleInterface(tabs[category]); };
    EXPECT_EQ(spoken(SmartSplitCategory::all)->role(), QAccessible::PageTab);
    EXPECT_EQ(spoken(SmartSplitCategory::all)->text(QAccessible::Name), QStringLiteral("All, 3"));
    EXPECT_EQ(spoken(SmartSplitCategory::receipts)->text(QAccessible::Name), QStringLiteral("Receipts"));
    EXPECT_TRUE(spoken(SmartSplitCategory::all)->state().selected);
    EXPECT_FALSE(spoken(SmartSplitCategory::newsletters)->state().selected);
    model.searchQuery.set("");
    settle();

    tabs[SmartSplitCategory::newsletters]->click();
    settle();
    EXPECT_EQ(*model.selectedCategory, SmartSplitCategory::newsletters);
    ASSERT_TRUE(model.selectedThreadID->has_value());
    ASSERT_EQ(model.visibleThreads().size(), 1u);
    EXPECT_EQ(**model.selectedThreadID, model.visibleThreads().front().id);
    EXPECT_EQ(model.visibleThreads().front().subject, "Weekly news");
    EXPECT_FALSE(stored(model, messages[1].id).isRead) << "a tab selects without marking read";
    for (MailSplitTab* tab : list->splitTabs()->tabs())
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tab)->state().selected,
            tab->category() == SmartSplitCategory::newsletters);
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-split-newsletters");

    for (MailSplitTab* tab : list->splitTabs()->tabs()) {
        if (tab->category() == SmartSplitCategory::receipts)
            tab->click();
    }
    settle();
    EXPECT_FALSE(model.selectedThreadID->has_value());

    EXPECT_TRUE(list->splitTabsArea()->isVisible());
    model.settings.modify([](MailSettings& s) { s.splitInboxEnabled = false; });
    settle();
    EXPECT_FALSE(list->splitTabsArea()->isVisible());
    model.settings.modify([](MailSettings& s) { s.splitInboxEnabled = true; });
    model.labels.set({ MailLabel(fixedUuid(77), "Work", "#FF6B6B", "briefcase.fill") });
    model.selectLabel(fixedUuid(77));
    settle();
    EXPECT_FALSE(list->splitTabsArea()->isVisible());
}

// The strip is wider than the pane at every window width (the pane stops at 460): Alerts and its
// count are reached by the wheel and shown whole when chosen, in both languages.
TEST_F(MailThreadListPartsTest, SplitTabsScrollToAlertsAtTheDefaultWidth)
{
    const auto now = h.clock.now();
    messages = { mail(1, now, "Hello", 5), mail(2, now, "Your build failed", 10), mail(3, now, "Sale", 15) };
    for (auto& m : messages)
        m.isRead = false;
    messages[1].category = SmartSplitCategory::notifications;
    messages[2].category = SmartSplitCategory::newsletters;
    storeMail(h, messages);
    auto& model = h.open();
    model.selectMailbox(MailMailboxKind::inbox);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    for (const auto language : { reruvaz::ZirnLanguage::en, reruvaz::ZirnLanguage::tr }) {
        model.setLanguage(language);
        model.selectedCategory.set(SmartSplitCategory::all);
        settle();
        QScrollArea* area = list->splitTabsArea();
        area->horizontalScrollBar()->setValue(0);
        MailSplitTab* alerts = nullptr;
        for (MailSplitTab* tab : list->splitTabs()->tabs())
            if (tab->category() == SmartSplitCategory::notifications)
                alerts = tab;
        ASSERT_NE(alerts, nullptr);
        EXPECT_EQ(alerts->count(), 1);
        const auto shownWhole = [&] {
            const QRect inView(alerts->mapTo(area->viewport(), QPoint()), alerts->size());
            return area->viewport()->rect().contains(inView);
        };
        EXPECT_FALSE(shownWhole());
        for (int notch = 0; notch < 20 && !shownWhole(); ++notch) {
            QWheelEvent wheel(QPointF(50, 10), area->viewport()->mapToGlobal(QPointF(50, 10)), QPoint(),
                QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(area->viewport(), &wheel);
        }
        EXPECT_TRUE(shownWhole());
        reruvaz::test::saveArtifact(host.ground,
            language == reruvaz::ZirnLanguage::en ? "MailThreadList-split-alerts-en"
                                                  : "MailThreadList-split-alerts-tr");

        area->horizontalScrollBar()->setValue(0);
        model.selectedCategory.set(SmartSplitCategory::notifications);
        settle();
        EXPECT_TRUE(shownWhole());
    }
}

// Cut at the pane's edge, the tabs and the chips say that more follow: the row fades out on the
// cut side and an arrow there scrolls on (the one back is dimmed at the start). A drag across a
// tab scrolls the strip and does not choose the tab it began on; a click still does.
TEST_F(MailThreadListPartsTest, StripsCutAtTheEdgeShowArrowsAndFollowADrag)
{
    const auto now = h.clock.now();
    messages = { mail(1, now, "Hello", 5), mail(2, now, "Your build failed", 10) };
    messages[1].category = SmartSplitCategory::notifications;
    storeMail(h, messages);
    auto& model = h.open();
    model.selectMailbox(MailMailboxKind::inbox);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(300, 600));
    for (const auto language : { reruvaz::ZirnLanguage::en, reruvaz::ZirnLanguage::tr }) {
        SCOPED_TRACE(language == reruvaz::ZirnLanguage::en ? "English" : "Turkish");
        model.setLanguage(language);
        model.selectedCategory.set(SmartSplitCategory::all);
        settle();
        for (MailSidewaysStrip* strip : { list->splitTabsStrip(), list->chipStrip() }) {
            SCOPED_TRACE(strip->objectName().toStdString());
            QScrollBar* bar = strip->area()->horizontalScrollBar();
            bar->setValue(0);
            ASSERT_GT(bar->maximum(), 0) << "the row fits: nothing to show";
            EXPECT_TRUE(strip->forwardButton()->isVisible());
            EXPECT_TRUE(strip->forwardButton()->isEnabled());
            EXPECT_TRUE(strip->backButton()->isVisible());
            EXPECT_FALSE(strip->backButton()->isEnabled());
            EXPECT_FALSE(strip->forwardButton()->accessibleName().isEmpty());
            // The last pixels of the row are faded out: drawn, they are fainter than its start.
            EXPECT_TRUE(strip->area()->viewport()->graphicsEffect()->isEnabled());
            strip->forwardButton()->click();
            EXPECT_GT(bar->value(), 0);
            EXPECT_TRUE(strip->backButton()->isEnabled());
            for (int press = 0; press < 20 && bar->value() < bar->maximum(); ++press)
                strip->forwardButton()->click();
            EXPECT_EQ(bar->value(), bar->maximum());
            EXPECT_FALSE(strip->forwardButton()->isEnabled());
        }
        reruvaz::test::saveArtifact(host.ground,
            language == reruvaz::ZirnLanguage::en ? "MailThreadList-strips-cut-en" : "MailThreadList-strips-cut-tr");

        // A drag from the second tab to the left: the strip follows the pointer, the tab is not chosen.
        QScrollBar* bar = list->splitTabsArea()->horizontalScrollBar();
        bar->setValue(0);
        MailSplitTab* first = list->splitTabs()->tabs()[1];
        MailSplitTab* second = list->splitTabs()->tabs()[2];
        const QPoint start(first->width() - 4, first->height() / 2);
        QTest::mousePress(first, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 4; ++step) {
            QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(step * 15, 0)),
                first->mapToGlobal(QPointF(start - QPoint(step * 15, 0))), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QCoreApplication::sendEvent(first, &move);
        }
        EXPECT_GE(bar->value(), 45);
        QTest::mouseRelease(first, Qt::LeftButton, Qt::NoModifier, start - QPoint(60, 0));
        settle();
        EXPECT_EQ(*model.selectedCategory, SmartSplitCategory::all) << "the drag chose a tab";
        EXPECT_FALSE(first->isDown());
        QTest::mouseClick(second, Qt::LeftButton);
        settle();
        EXPECT_EQ(*model.selectedCategory, second->category());
    }
}

MailDraft draft(std::uint32_t n, std::string subject, std::string to, std::string body)
{
    MailDraft d;
    d.id = fixedUuid(n);
    d.accountID = realAccountID();
    d.subject = std::move(subject);
    d.to = std::move(to);
    d.bodyText = std::move(body);
    return d;
}

QString labelText(QWidget* card, const char* name)
{
    auto* label = card->findChild<QLabel*>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Drafts: placeholders for an empty subject and recipient, blanks kept, the body as one line, a
// send in doubt marked; the trash deletes without opening, a click elsewhere opens; a label shows
// conversations instead.
TEST_F(MailThreadListPartsTest, DraftsList)
{
    auto& model = openThree();
    MailDraft inDoubt = draft(502, "  ", "ada@example.org, bob@example.org", "Hi");
    inDoubt.sendState = MailDraftSendState::possiblySent;
    model.drafts.set(
        { draft(501, "", "", "First paragraph.\n\nSecond   paragraph " + std::string(200, 'x')), inDoubt });
    model.selectMailbox(MailMailboxKind::drafts);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    settle();
    EXPECT_EQ(list->content(), MailThreadListView::Content::drafts);
    EXPECT_TRUE(list->draftsList()->isVisible());
    auto cards = list->draftsList()->cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(labelText(cards[0], "draftSubject"), QStringLiteral("(No Subject)"));
    EXPECT_EQ(labelText(cards[0], "draftRecipients"), QStringLiteral("No recipient yet"));
    const QString preview = labelText(cards[0], "draftPreview");
    EXPECT_TRUE(preview.startsWith(QStringLiteral("First paragraph. Second paragraph"))) << preview.toStdString();
    EXPECT_TRUE(preview.endsWith(QStringLiteral("…")));
    EXPECT_EQ(labelText(cards[1], "draftSubject"), QStringLiteral("  "));
    EXPECT_EQ(labelText(cards[0], "possiblySentMark"), QStringLiteral("<none>"));
    EXPECT_EQ(labelText(cards[1], "possiblySentMark"), QStringLiteral("Possibly sent"));
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-drafts");

    // The trash is a bare symbol that says what it does on hover, in the window's language.
    auto* trash = cards[1]->findChild<QToolButton*>(QStringLiteral("draftDelete"));
    EXPECT_EQ(reruvaz::test::shownTooltip(*trash), "Delete Draft");
    model.setLanguage(reruvaz::ZirnLanguage::tr);
    settle();
    cards = list->draftsList()->cards();
    trash = cards[1]->findChild<QToolButton*>(QStringLiteral("draftDelete"));
    EXPECT_EQ(reruvaz::test::shownTooltip(*trash), "Taslağı Sil");
    EXPECT_EQ(labelText(cards[1], "possiblySentMark"), QStringLiteral("Gönderilmiş olabilir"));
    model.setLanguage(reruvaz::ZirnLanguage::en);
    settle();
    cards = list->draftsList()->cards();
    trash = cards[1]->findChild<QToolButton*>(QStringLiteral("draftDelete"));
    QTest::mouseClick(
        host.ground.windowHandle(), Qt::LeftButton, {}, trash->mapTo(&host.ground, trash->rect().center()));
    settle();
    EXPECT_EQ(model.drafts->size(), 1u);
    EXPECT_FALSE(*model.showComposerSheet);
    cards = list->draftsList()->cards();
    ASSERT_EQ(cards.size(), 1u);
    sendMouse(cards[0], QEvent::MouseButtonRelease, QPoint(20, 10));
    settle();
    EXPECT_TRUE(*model.showComposerSheet);
    ASSERT_TRUE(model.activeComposeDraft->has_value());
    EXPECT_EQ(model.activeComposeDraft.get()->id, fixedUuid(501));
    model.showComposerSheet.set(false);

    model.drafts.set({});
    model.setLanguage(reruvaz::ZirnLanguage::tr);
    settle();
    EXPECT_EQ(labelText(list->draftsList(), "emptyTitle"), QStringLiteral("Kayıtlı Taslak Yok"));
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-drafts-empty-tr");

    model.labels.set({ MailLabel(fixedUuid(77), "Work", "#FF6B6B", "briefcase.fill") });
    model.selectedLabelID.set(fixedUuid(77));
    settle();
    EXPECT_EQ(list->content(), MailThreadListView::Content::threads);
    EXPECT_FALSE(list->draftsList()->isVisible());
}

// The drafts and the outbox are built when their mailbox is chosen: what changed while another
// mailbox was shown (drafts saved, one scheduled, the language) is what they show, in the cards
// and in the empty state.
TEST_F(MailThreadListPartsTest, DraftListsShowWhatChangedWhileHidden)
{
    auto& model = openThree();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    settle();
    EXPECT_TRUE(!list->draftsList() || !list->draftsList()->isVisible());
    model.drafts.set({ draft(521, "Kept", "", "Body") });
    MailDraft later = draft(522, "Later", "cfo@example.org", "Body");
    later.scheduledSendDate = h.clock.now() + std::chrono::hours(3);
    model.scheduledDrafts.set({ later });
    settle();

    model.selectMailbox(MailMailboxKind::drafts);
    settle();
    ASSERT_EQ(list->draftsList()->cards().size(), 1u);
    EXPECT_EQ(labelText(list->draftsList()->cards()[0], "draftSubject"), QStringLiteral("Kept"));

    model.selectMailbox(MailMailboxKind::scheduled);
    settle();
    ASSERT_EQ(list->scheduledOutboxList()->cards().size(), 1u);
    EXPECT_EQ(labelText(list->scheduledOutboxList()->cards()[0], "draftSubject"), QStringLiteral("Later"));

    // Emptied and translated while the outbox shows.
    model.drafts.set({});
    model.setLanguage(reruvaz::ZirnLanguage::tr);
    settle();
    model.selectMailbox(MailMailboxKind::drafts);
    settle();
    EXPECT_TRUE(list->draftsList()->cards().empty());
    EXPECT_EQ(labelText(list->draftsList(), "emptyTitle"), QStringLiteral("Kayıtlı Taslak Yok"));
}

// The outbox: "Follow-up 0d", no date without a send date, "To: " for empty recipients; cancel
// moves the draft to the front of the drafts, Edit leaves it in the outbox.
TEST_F(MailThreadListPartsTest, ScheduledOutbox)
{
    auto& model = openThree();
    MailDraft undated = draft(601, "", "", "Body one");
    undated.followUpDays = 0;
    MailDraft dated = draft(602, "Quarterly", "cfo@example.org", "Body two");
    dated.scheduledSendDate = h.clock.now() + std::chrono::hours(30);
    model.scheduledDrafts.set({ undated, dated });
    model.drafts.set({ draft(603, "Older draft", "", "") });
    model.selectMailbox(MailMailboxKind::scheduled);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    settle();
    EXPECT_EQ(list->content(), MailThreadListView::Content::scheduled);
    auto cards = list->scheduledOutboxList()->cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(labelText(cards[0], "followUpBadge"), QStringLiteral("Follow-up 0d"));
    EXPECT_EQ(cards[0]->findChild<QLabel*>(QStringLiteral("scheduledDate")), nullptr);
    EXPECT_EQ(labelText(cards[0], "draftRecipients"), QStringLiteral("To: "));
    EXPECT_EQ(labelText(cards[0], "draftSubject"), QStringLiteral("(No Subject)"));
    EXPECT_NE(cards[1]->findChild<QLabel*>(QStringLiteral("scheduledDate")), nullptr);
    EXPECT_EQ(cards[1]->findChild<QLabel*>(QStringLiteral("followUpBadge")), nullptr);
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-outbox");

    cards[1]->findChild<QAbstractButton*>(QStringLiteral("scheduledEdit"))->click();
    settle();
    EXPECT_TRUE(*model.showComposerSheet);
    EXPECT_EQ(model.activeComposeDraft.get()->id, dated.id);
    EXPECT_EQ(model.scheduledDrafts->size(), 2u) << "Edit leaves the draft in the outbox";
    model.showComposerSheet.set(false);

    cards[0]->findChild<QToolButton*>(QStringLiteral("scheduledCancel"))->click();
    settle();
    ASSERT_EQ(model.scheduledDrafts->size(), 1u);
    ASSERT_EQ(model.drafts->size(), 2u);
    EXPECT_EQ(model.drafts->front().id, undated.id);
    EXPECT_FALSE(model.drafts->front().scheduledSendDate.has_value());
    EXPECT_EQ(model.toastMessage.get(), std::optional<std::string>("Scheduled send moved to Drafts"));
    EXPECT_EQ(list->scheduledOutboxList()->cards().size(), 1u);
}

// Over a real SMTP server: a scheduled draft opened with Edit and sent from the composer replaces
// its outbox entry, so only the edited mail goes out and nothing of it is left to go out when its
// old date comes; Send Now sends the other one at once; the server gets each exactly once.
TEST_F(MailThreadListPartsTest, ScheduledMailReachesTheServerOnce)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::TempDir folder;
    reruvaz::test::SmtpTestServer server({ .tls = reruvaz::test::LocalHttpServer::makeTestCertificate(folder),
        .user = "me@example.org",
        .password = "secret" });
    MailAccount account = realAccount();
    account.smtpHost = "127.0.0.1";
    account.smtpPort = server.plainPort();
    account.smtpTLSMode = MailTLSMode::plainLocal;
    account.username = "me@example.org";
    account.appendSentCopyToIMAP = false;
    account.isEnabled = false; // no start-up sync of its made-up IMAP server
    auto& model = openThree({ account });
    model.store().savePassword("secret", account.id);
    model.settings.modify([](MailSettings& s) { s.undoSendSeconds = 0; });
    MailDraft quarterly = draft(611, "Quarterly", "cfo@example.org", "The figures are in.");
    quarterly.scheduledSendDate = h.clock.now() + std::chrono::hours(30);
    MailDraft weekly = draft(612, "Weekly", "team@example.org", "Short week.");
    weekly.scheduledSendDate = h.clock.now() + std::chrono::hours(40);
    model.scheduledDrafts.set({ quarterly, weekly });
    model.selectMailbox(MailMailboxKind::scheduled);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    settle();
    const auto subjects = [&] {
        std::vector<std::string> received;
        for (const auto& message : server.messages())
            received.push_back(message.parsed ? message.parsed->subject : "?");
        return received;
    };

    list->scheduledOutboxList()->cards()[0]->findChild<QAbstractButton*>(QStringLiteral("scheduledEdit"))->click();
    settle();
    ASSERT_TRUE(model.activeComposeDraft->has_value());
    MailDraft edited = **model.activeComposeDraft;
    edited.subject = "Quarterly (revised)";
    edited.scheduledSendDate.reset();
    model.evaluateBeforeSendAndQueue(edited); // what the composer's Send does
    ASSERT_TRUE(h.settle([&] {
        return model.toastMessage.get() == std::optional<std::string>("Email sent successfully");
    })) << model.toastMessage->value_or("");
    EXPECT_EQ(subjects(), (std::vector<std::string> { "Quarterly (revised)" }));
    ASSERT_EQ(model.scheduledDrafts->size(), 1u);
    EXPECT_EQ(model.scheduledDrafts->front().id, weekly.id);
    settle();
    ASSERT_EQ(list->scheduledOutboxList()->cards().size(), 1u);

    list->scheduledOutboxList()->cards()[0]->findChild<QAbstractButton*>(QStringLiteral("scheduledSendNow"))->click();
    settle();
    EXPECT_TRUE(model.scheduledDrafts->empty()) << "Send Now takes the draft out of the outbox at once";
    ASSERT_TRUE(h.settle([&] { return server.messages().size() == 2; }));
    settle();
    EXPECT_EQ(labelText(list->scheduledOutboxList(), "emptyTitle"), QStringLiteral("No Scheduled Emails"));

    // Both old dates pass: nothing is left to go out.
    h.advance(std::chrono::hours(41));
    model.runPeriodicMaintenance();
    reruvaz::WorkerPool::shared().waitUntilIdle();
    h.loop->runPending();
    EXPECT_EQ(subjects(), (std::vector<std::string> { "Quarterly (revised)", "Weekly" }));
    EXPECT_TRUE(model.scheduledDrafts->empty());
    EXPECT_TRUE(model.drafts->empty());
    model.store().deletePassword(account.id);
}

// The context menu: titles follow the thread's state, the sender items use the last message's
// sender (trimmed and lower-cased for the VIP and block titles), labels carry "✓ ".
TEST_F(MailThreadListPartsTest, ContextMenu)
{
    auto& model = openThree();
    model.labels.set({ MailLabel(fixedUuid(77), "Work", "#FF6B6B", "briefcase.fill"),
        MailLabel(fixedUuid(78), "A & B", "#38D9A9", "tag.fill") });
    model.vipEmails.set({ "sender1@example.net" });
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    MailThread unread = model.visibleThreads().front();
    ASSERT_TRUE(unread.hasUnread);
    unread.labelIDs = { fixedUuid(77) };
    MailMessage shouting = *unread.messages.back();
    shouting.from.email = "  SENDER1@Example.NET ";
    unread.messages.back() = std::make_shared<const MailMessage>(shouting);

    std::unique_ptr<QMenu> menu(list->threadContextMenu(unread));
    EXPECT_EQ(MailThreadContextMenu::senderAddress(unread), "  SENDER1@Example.NET ");
    const std::vector<QString> expected { "Reply", "Reply All", "Forward", "—", "Mark as Read", "Star", "Snooze",
        "Apply Label", "—", "Mute Thread", "Remove VIP Sender", "Block Sender", "—", "Archive", "Move to Trash" };
    EXPECT_EQ(actionTexts(*menu), expected);
    QMenu* labels = menu->findChild<QMenu*>(QStringLiteral("labelMenu"));
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(actionTexts(*labels), (std::vector<QString> { "✓ Work", "A && B" }));
    QMenu* snooze = menu->findChild<QMenu*>(QStringLiteral("snoozeMenu"));
    EXPECT_EQ(
        actionTexts(*snooze), (std::vector<QString> { "In 1 Hour", "In 3 Hours", "Tomorrow (24h)", "Next Week (7d)" }));

    actionNamed(*menu, QStringLiteral("Mark as Read"))->trigger();
    settle();
    EXPECT_TRUE(stored(model, messages[0].id).isRead);

    // Neither a message nor a participant: no sender items.
    MailThread bare;
    bare.id = "bare";
    std::unique_ptr<QMenu> bareMenu(list->threadContextMenu(bare));
    EXPECT_EQ(actionNamed(*bareMenu, QStringLiteral("Mark Sender VIP")), nullptr);
    EXPECT_EQ(actionNamed(*bareMenu, QStringLiteral("Block Sender")), nullptr);
    EXPECT_NE(actionNamed(*bareMenu, QStringLiteral("Mark as Unread")), nullptr);
    // A last message with an empty sender hides them even when a participant has an address.
    MailThread emptySender = model.visibleThreads()[1];
    MailMessage anonymous = *emptySender.messages.back();
    anonymous.from.email.clear();
    emptySender.messages.back() = std::make_shared<const MailMessage>(anonymous);
    std::unique_ptr<QMenu> anonymousMenu(list->threadContextMenu(emptySender));
    EXPECT_EQ(actionNamed(*anonymousMenu, QStringLiteral("Mark Sender VIP")), nullptr);

    // Archived mail offers the way back instead of archiving again; trashed mail both.
    const MailThread first = model.visibleThreads().front();
    const struct {
        MailMailboxKind away;
        std::vector<QString> last;
    } awayRows[] = {
        { MailMailboxKind::archive, { "—", "Move to Inbox", "Move to Trash" } },
        { MailMailboxKind::trash, { "—", "Move to Inbox", "Archive", "Move to Trash" } },
    };
    for (const auto& row : awayRows) {
        SCOPED_TRACE(std::string(toRaw(row.away)));
        MailThread away = first;
        for (auto& message : away.messages) {
            MailMessage moved = *message;
            moved.mailbox = row.away;
            message = std::make_shared<const MailMessage>(moved);
        }
        std::unique_ptr<QMenu> awayMenu(list->threadContextMenu(away));
        const auto texts = actionTexts(*awayMenu);
        ASSERT_GE(texts.size(), row.last.size());
        EXPECT_EQ(
            std::vector<QString>(texts.end() - static_cast<std::ptrdiff_t>(row.last.size()), texts.end()), row.last);
    }

    model.setLanguage(reruvaz::ZirnLanguage::tr);
    std::unique_ptr<QMenu> turkish(list->threadContextMenu(model.visibleThreads().front()));
    EXPECT_EQ(turkish->actions().front()->text(), QStringLiteral("Yanıtla"));
}

// The badge line: present only when something is special, two labels and two plugin badges at
// most, "vivedozev-" badges only without a tracking record; the code capsule copies exactly the
// code.
TEST_F(MailThreadListPartsTest, BadgeLine)
{
    const auto now = h.clock.now();
    messages = { mail(1, now, "Plain", 5), mail(2, now, "Marked", 10), mail(3, now, "A plugin's badge alone", 15) };
    messages[2].pluginBadges = { { "p3", "Three", "bolt.fill", MailPluginTone::accent, "" } };
    MailMessage& marked = messages[1];
    marked.labelIDs = { fixedUuid(71), fixedUuid(72), fixedUuid(73), fixedUuid(79) };
    marked.extractedOTP = "482913";
    marked.pluginBadges = { { "vivedozev-open", "Opened", "eye.fill", MailPluginTone::success, "tracked" },
        { "p1", "<b>One</b>", "bolt.fill", MailPluginTone::warning, "first" },
        { "p2", "Two", "flag.fill", MailPluginTone::danger, "second" } };
    storeMail(h, messages);
    auto& model = h.open();
    model.labels.set({ MailLabel(fixedUuid(71), "L1", "#FF6B6B", "tag.fill"),
        MailLabel(fixedUuid(72), "L2", "#FFB84D", "tag.fill"), MailLabel(fixedUuid(73), "L3", "#38D9A9", "tag.fill") });
    model.selectMailbox(MailMailboxKind::inbox);
    const auto threadOf = [&](const std::string& subject) {
        for (const auto& thread : model.visibleThreads()) {
            if (thread.subject == subject)
                return thread;
        }
        throw std::runtime_error("no thread " + subject);
    };
    const MailThread plain = threadOf("Plain");
    const MailThread special = threadOf("Marked");
    // What the list asks of every conversation when it makes its rows.
    EXPECT_FALSE(MailThreadBadgeLine::isPresent(model, plain));
    EXPECT_TRUE(MailThreadBadgeLine::isPresent(model, threadOf("A plugin's badge alone")));

    auto inputs = MailThreadBadgeLine::gather(model, plain);
    EXPECT_FALSE(MailThreadBadgeLine::isPresent(plain, inputs));
    inputs = MailThreadBadgeLine::gather(model, special);
    ASSERT_TRUE(MailThreadBadgeLine::isPresent(special, inputs));
    EXPECT_EQ(inputs.labels.size(), 3u) << "the deleted label's id is dropped";
    EXPECT_EQ(inputs.badges.size(), 3u) << "without a tracking record the vivedozev badge shows";
    auto elements = MailThreadBadgeLine::layout(special, inputs, reruvaz::ZirnLanguage::en, now, QPointF(0, 0), 2000);
    const auto countOf = [&](MailThreadBadgeLine::ElementKind kind) {
        return std::count_if(elements.begin(), elements.end(), [&](const auto& e) { return e.kind == kind; });
    };
    EXPECT_EQ(countOf(MailThreadBadgeLine::ElementKind::label), 2);
    EXPECT_EQ(countOf(MailThreadBadgeLine::ElementKind::plugin), 2);
    EXPECT_EQ(elements[0].text, QStringLiteral("Opened"));

    MailTrackedEmailRecord record(
        "tok", special.messages.back()->messageIDHeader, "Marked", "x@example.org", now, {}, 0, "");
    record.events.push_back({ fixedUuid(900), now, MailOpenEventKind::open, "Mail", "127.0.0.1", std::nullopt, "UA" });
    model.trackedEmails.set({ record });
    inputs = MailThreadBadgeLine::gather(model, special);
    ASSERT_TRUE(inputs.tracked.has_value());
    EXPECT_EQ(inputs.badges.size(), 2u);
    elements = MailThreadBadgeLine::layout(special, inputs, reruvaz::ZirnLanguage::en, now, QPointF(0, 0), 2000);
    EXPECT_EQ(elements[0].kind, MailThreadBadgeLine::ElementKind::tracking);
    EXPECT_EQ(elements[0].text, QStringLiteral("✓✓ 1×"));
    EXPECT_EQ(elements[0].tooltip, QStringLiteral("Opened 1× · Clicks: 0"));
    EXPECT_EQ(elements[1].text, QStringLiteral("<b>One</b>")) << "plugin text stays plain";

    // Wide enough for every capsule of the marked row.
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(600, 600));
    settle();
    QListView& view = *list->listView();
    const QRect plainRow = view.visualRect(view.model()->index(rowOf(view, plain.id), 0));
    const QRect specialRow = view.visualRect(view.model()->index(rowOf(view, special.id), 0));
    EXPECT_GT(specialRow.height(), plainRow.height());
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-badges");

    // Find the code capsule along the badge line and click it.
    // The middle of the badge line: the row inset, the top line, subject, snippet and insets above it.
    const int y = specialRow.top() + 8 + 82;
    for (int x = specialRow.left() + 40; x < specialRow.right() && h.clipboard->texts.empty(); x += 3)
        sendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(x, y));
    ASSERT_EQ(h.clipboard->texts.size(), 1u);
    EXPECT_EQ(h.clipboard->texts[0].first, "482913");
    EXPECT_EQ(model.toastMessage.get(), std::optional<std::string>("OTP copied: 482913"));
}

// Row heights read whether a thread has a badge line without gathering its inputs; both ways of
// deciding agree on every reason for a line.
TEST_F(MailThreadListPartsTest, BadgeLinePresenceWithoutGathering)
{
    const auto now = h.clock.now();
    storeMail(h, {});
    auto& model = h.open();
    model.labels.set({ MailLabel(fixedUuid(71), "L1", "#FF6B6B", "tag.fill") });
    MailTrackedEmailRecord record("tok", "<tracked@example.org>", "Tracked", "x@example.org", now, {}, 0, "");
    model.trackedEmails.set({ record });
    struct Case {
        const char* name;
        std::function<void(MailThread&, MailMessage&)> edit;
        bool present;
    };
    const Case cases[] = {
        { "plain", [](MailThread&, MailMessage&) {}, false },
        { "existing-label", [](MailThread& t, MailMessage&) { t.labelIDs = { fixedUuid(71) }; }, true },
        { "deleted-label", [](MailThread& t, MailMessage&) { t.labelIDs = { fixedUuid(79) }; }, false },
        { "code", [](MailThread& t, MailMessage&) { t.latestOTP = "123456"; }, true },
        { "blocked-trackers", [](MailThread& t, MailMessage&) { t.totalBlockedTrackers = 1; }, true },
        { "attachment", [](MailThread& t, MailMessage&) { t.hasAttachments = true; }, true },
        { "snoozed", [](MailThread& t, MailMessage&) { t.isSnoozed = true; }, true },
        // A badge of a message marks its thread where the thread is made (see the BadgeLine test).
        { "plugin-badge",
            [](MailThread& t, MailMessage& m) {
                m.pluginBadges = { { "p1", "One", "bolt.fill", MailPluginTone::warning, "" } };
                t.hasPluginBadges = true;
            },
            true },
        { "tracking-badge-untracked",
            [](MailThread& t, MailMessage& m) {
                m.pluginBadges = { { "vivedozev-open", "Opened", "eye.fill", MailPluginTone::success, "" } };
                t.hasPluginBadges = true;
            },
            true },
        { "tracked", [](MailThread&, MailMessage& m) { m.messageIDHeader = "<tracked@example.org>"; }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailThread thread;
        MailMessage message = mail(1, now, "Row", 5);
        c.edit(thread, message);
        thread.id = message.threadID;
        thread.subject = message.subject;
        thread.messages = { std::make_shared<const MailMessage>(message) };
        EXPECT_EQ(MailThreadBadgeLine::isPresent(model, thread), c.present);
        EXPECT_EQ(MailThreadBadgeLine::isPresent(thread, MailThreadBadgeLine::gather(model, thread)), c.present);
    }
}

// The checkbox of a hovered row ticks it and turns multi-select on.
TEST_F(MailThreadListPartsTest, HoveredCheckboxTicks)
{
    auto& model = openThree();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    settle();
    QListView& view = *list->listView();
    const std::string id = model.visibleThreads()[1].id;
    const QRect row = view.visualRect(view.model()->index(rowOf(view, id), 0));
    sendMouse(view.viewport(), QEvent::MouseMove, row.center());
    // Checkbox: 9 into the card (8 from the list's edge), 6 below the row inset of 8.5.
    sendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(row.left() + 8 + 9 + 7, row.top() + 8 + 6 + 8));
    settle();
    EXPECT_EQ(*model.selectedThreadIDs, (std::set<std::string> { id }));
    EXPECT_TRUE(*model.isMultiSelectMode);
    EXPECT_FALSE(model.selectedThreadID.get() == id);
}

} // namespace
} // namespace zevezazi::test
