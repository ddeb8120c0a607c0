#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetMenus.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"
#include "ZeveZaziApp/Views/ThreadList/ListPaneTestSupport.h"
#include "ZeveZaziApp/Views/ThreadList/MailRegroupStrip.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

class MailListPanesTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }

    // `messages` stored and the inbox opened with no conversation chosen, in a list pane shown on
    // `host`.
    MailThreadListView* showInbox(const std::vector<MailMessage>& messages, std::optional<Hosted>& host, QSize size)
    {
        storeMail(h, messages);
        auto& model = h.open();
        model.selectMailbox(MailMailboxKind::inbox);
        model.selectedThreadID.set(std::nullopt);
        auto* list = new MailThreadListView(h.model);
        host.emplace(list, size);
        settle();
        return list;
    }

    ViewModelHarness h;
};

// The demo inbox in both panes, both languages and both densities, under a dark and a light
// desktop palette: every conversation has one row under a heading, the mailbox badges are the
// view model's counts and the banner stands while the demo account is alone.
TEST_F(MailListPanesTest, DemoInboxInBothPanes)
{
    auto& model = h.open();
    ASSERT_TRUE(model.hasOnlySampleAccount());
    ASSERT_FALSE(model.visibleThreads().empty());
    const QPalette original = QApplication::palette();
    for (const auto language : { reruvaz::ZirnLanguage::en, reruvaz::ZirnLanguage::tr }) {
        model.setLanguage(language);
        for (const bool compact : { false, true }) {
            if ((model.settings->listDensity == MailListDensity::compact) != compact)
                model.toggleListDensity();
            for (const bool light : { false, true }) {
                QPalette palette = original;
                if (light) {
                    palette.setColor(QPalette::Window, Qt::white);
                    palette.setColor(QPalette::WindowText, Qt::black);
                    palette.setColor(QPalette::Base, Qt::white);
                    palette.setColor(QPalette::Text, Qt::black);
                }
                QApplication::setPalette(palette);
                const std::string name = std::string(language == reruvaz::ZirnLanguage::en ? "en" : "tr")
                    + (compact ? "-compact" : "-comfortable") + (light ? "-light" : "-dark");

                auto* list = new MailThreadListView(h.model);
                Hosted listHost(list, QSize(365, 800));
                settle();
                const auto* items = list->listView()->model();
                const auto titles = headings(*list->listView());
                EXPECT_FALSE(titles.empty());
                EXPECT_EQ(static_cast<std::size_t>(items->rowCount()) - titles.size(), model.visibleThreads().size());
                EXPECT_FALSE(items->data(items->index(0, 0), Qt::UserRole).isValid())
                    << "the list starts with a heading";
                EXPECT_FALSE(reruvaz::test::saveArtifact(listHost.ground, "MailThreadList-" + name).empty());

                auto* sidebar = new MailSidebarView(h.model);
                Hosted sidebarHost(sidebar, QSize(240, 900));
                EXPECT_NE(sidebar->findChild<QWidget*>(QStringLiteral("sampleBanner")), nullptr);
                for (const MailMailboxKind kind : allMailMailboxKinds()) {
                    const auto* row
                        = sidebar->findChild<MailSidebarRow*>(QStringLiteral("mailbox-") + toQString(toRaw(kind)));
                    ASSERT_NE(row, nullptr) << toRaw(kind);
                    const std::int64_t count = model.count(kind);
                    EXPECT_EQ(row->badge().text, count > 0 ? QString::number(count) : QString()) << toRaw(kind);
                    EXPECT_EQ(row->isSelectedRow(), kind == MailMailboxKind::inbox) << toRaw(kind);
                }
                EXPECT_FALSE(reruvaz::test::saveArtifact(sidebarHost.ground, "MailSidebar-" + name).empty());
            }
        }
    }
    QApplication::setPalette(original);
}

// Headings come in the order of their first thread; a future date stands under This Week;
// the start of today minus seven days is still This Week, one second earlier is not; the
// Turkish Older heading keeps a plain capital I.
TEST_F(MailListPanesTest, DateSectionsFollowTheListOrder)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages {
        mail(1, now, "Future", -2 * 24 * 60),
        mail(2, now, "Earlier today", 60),
        mail(3, now, "Yesterday", 24 * 60),
        mail(4, now, "Three days ago", 3 * 24 * 60),
        mail(5, now, "Long ago", 80 * 24 * 60),
    };
    storeMail(h, messages);
    auto& model = h.open();
    model.selectMailbox(MailMailboxKind::inbox);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 800));
    settle();
    EXPECT_EQ(headings(*list->listView()), (std::vector<std::string> { "THIS WEEK", "TODAY", "YESTERDAY", "OLDER" }));
    EXPECT_EQ(rowOf(*list->listView(), model.visibleThreads()[0].id), 1);

    model.setLanguage(reruvaz::ZirnLanguage::tr);
    settle();
    EXPECT_EQ(headings(*list->listView()), (std::vector<std::string> { "BU HAFTA", "BUGÜN", "DÜN", "DAHA ESKI" }));
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-sections-tr");
}

// Hover moves from row to row, a click opens and marks read, Ctrl+click ticks without opening,
// and the archive hover icon archives (in the archive, it takes the conversation back).
TEST_F(MailListPanesTest, RowsHoverOpenTickAndArchive)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages { mail(1, now, "First", 5), mail(2, now, "Second", 10),
        mail(3, now, "Third", 15) };
    for (auto& m : messages)
        m.isRead = false;
    // A hostile subject and name paint as plain text and keep the row's height.
    messages[2].subject = "<b>bold</b> \u202Eevil\u202C " + std::string(10000, 'x');
    messages[2].from = MailAddress("<i>Mallory</i>\n", "mallory@example.net");
    std::optional<Hosted> shown;
    auto* list = showInbox(messages, shown, QSize(365, 600));
    auto& model = *h.model;
    Hosted& host = *shown;
    QListView& view = *list->listView();
    QWidget* viewport = view.viewport();
    const auto& threads = model.visibleThreads();
    ASSERT_EQ(threads.size(), 3u);
    const std::string a = threads[0].id, b = threads[1].id, c = threads[2].id;
    const QRect rowA = view.visualRect(view.model()->index(rowOf(view, a), 0));
    const QRect rowB = view.visualRect(view.model()->index(rowOf(view, b), 0));
    const QRect rowC = view.visualRect(view.model()->index(rowOf(view, c), 0));
    EXPECT_EQ(rowA.height(), rowC.height());

    sendMouse(viewport, QEvent::MouseMove, rowA.center());
    EXPECT_EQ(list->uiState().hoveredThreadID, a);
    sendMouse(viewport, QEvent::MouseMove, rowB.center());
    EXPECT_EQ(list->uiState().hoveredThreadID, b);
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-hover");

    sendMouse(viewport, QEvent::MouseButtonPress, rowB.center());
    settle();
    EXPECT_EQ(model.selectedThreadID.get(), b);
    EXPECT_TRUE(stored(model, messages[1].id).isRead);

    sendMouse(viewport, QEvent::MouseButtonPress, rowA.center(), Qt::ControlModifier);
    settle();
    EXPECT_EQ(model.selectedThreadID.get(), b) << "Ctrl+click does not open";
    EXPECT_EQ(*model.selectedThreadIDs, (std::set<std::string> { a }));
    EXPECT_TRUE(*model.isMultiSelectMode);
    EXPECT_FALSE(stored(model, messages[0].id).isRead);
    sendMouse(viewport, QEvent::MouseButtonPress, rowA.center(), Qt::ControlModifier);
    settle();
    EXPECT_TRUE(model.selectedThreadIDs->empty());

    // The archive icon is the first of the hovered row's three icons, at its top right.
    const QRect rowAnow = view.visualRect(view.model()->index(rowOf(view, a), 0));
    sendMouse(viewport, QEvent::MouseMove, rowAnow.center());
    const QPoint archive(rowAnow.right() - 8 - 9 - 2 * (19 + 4) - 19 / 2 + 1, rowAnow.top() + 8 + 9);
    sendMouse(viewport, QEvent::MouseButtonPress, archive);
    settle();
    EXPECT_EQ(stored(model, messages[0].id).mailbox, MailMailboxKind::archive);
    EXPECT_EQ(rowOf(view, a), -1);

    // In the archive the same icon takes the conversation back to the inbox.
    model.selectMailbox(MailMailboxKind::archive);
    settle();
    ASSERT_NE(rowOf(view, a), -1);
    const QRect archived = view.visualRect(view.model()->index(rowOf(view, a), 0));
    sendMouse(viewport, QEvent::MouseMove, archived.center());
    sendMouse(viewport, QEvent::MouseButtonPress,
        QPoint(archived.right() - 8 - 9 - 2 * (19 + 4) - 19 / 2 + 1, archived.top() + 8 + 9));
    settle();
    EXPECT_EQ(stored(model, messages[0].id).mailbox, MailMailboxKind::inbox);
    EXPECT_EQ(rowOf(view, a), -1);
}

// A label chosen from a row's context menu shows on the row at once: the row grows the badge line
// that holds its pill. Before, the list kept each row's badge line for as long as the order of the
// conversations stood, so the pill came only with the next mail or another view.
TEST_F(MailListPanesTest, ALabelFromTheContextMenuShowsOnTheRowAtOnce)
{
    const auto now = h.clock.now();
    storeMail(h, { mail(1, now, "First", 5), mail(2, now, "Second", 10) });
    auto& model = h.open();
    model.selectMailbox(MailMailboxKind::inbox);
    model.labels.set({ MailLabel(fixedUuid(77), "Work", "#FF6B6B", "briefcase.fill") });
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 600));
    settle();
    QListView& view = *list->listView();
    const auto& threads = model.visibleThreads();
    ASSERT_EQ(threads.size(), 2u);
    const std::string labelled = threads[0].id, plain = threads[1].id;
    const auto rowRect
        = [&](const std::string& id) { return view.visualRect(view.model()->index(rowOf(view, id), 0)); };
    const int plainHeight = rowRect(plain).height();
    ASSERT_EQ(rowRect(labelled).height(), plainHeight);

    const auto chooseFrom = [](QMenu& menu, const QString& name) {
        QAction* action = nullptr;
        for (QAction* candidate : menu.actions())
            if (candidate->text() == name || candidate->objectName() == name)
                action = candidate;
        ASSERT_NE(action, nullptr) << name.toStdString();
        reruvaz::test::chooseInMenu(menu, action);
        settle();
    };
    const auto toggleWork = [&] {
        auto* menu = reruvaz::test::rightClickMenu(host.ground, *view.viewport(), rowRect(labelled).center());
        settle();
        ASSERT_NE(menu, nullptr);
        auto* labels = menu->findChild<QMenu*>(QStringLiteral("labelMenu"));
        ASSERT_NE(labels, nullptr);
        chooseFrom(*menu, labels->title());
        ASSERT_EQ(QApplication::activePopupWidget(), labels);
        chooseFrom(*labels, labels->actions().front()->text());
        settle();
    };

    toggleWork();
    ASSERT_EQ(model.visibleThreads()[0].labelIDs, std::vector<reruvaz::Uuid> { fixedUuid(77) });
    EXPECT_GT(rowRect(labelled).height(), plainHeight) << "the pill has no line to stand on";
    EXPECT_EQ(rowRect(plain).height(), plainHeight);
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-label-from-menu");

    // Taken off again, the row is as plain as before.
    toggleWork();
    EXPECT_TRUE(model.visibleThreads()[0].labelIDs.empty());
    EXPECT_EQ(rowRect(labelled).height(), plainHeight);
}

// Shift+click ticks every conversation shown from the one clicked last to the one clicked now, as
// a person selects a run of mail to act on together; before, it only opened the clicked one.
TEST_F(MailListPanesTest, ShiftClickTicksTheRunFromTheLastClickedConversation)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages;
    for (std::uint32_t n = 1; n <= 5; ++n)
        messages.push_back(mail(n, now, "Subject " + std::to_string(n), static_cast<int>(n) * 5));
    storeMail(h, messages);
    auto& model = h.open();
    model.selectMailbox(MailMailboxKind::inbox);
    model.selectedThreadID.set(std::nullopt);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 900));
    settle();
    QListView& view = *list->listView();
    std::vector<std::string> ids;
    for (const MailThread& thread : model.visibleThreads())
        ids.push_back(thread.id);
    ASSERT_EQ(ids.size(), 5u);
    const auto click = [&](std::size_t which, Qt::KeyboardModifiers modifiers) {
        const QRect row = view.visualRect(view.model()->index(rowOf(view, ids[which]), 0));
        // Left of the card's middle, away from the hover icons at its top right.
        const QPoint at = view.viewport()->mapTo(&host.ground, QPoint(row.left() + 60, row.center().y() + 10));
        QTest::mouseClick(host.ground.windowHandle(), Qt::LeftButton, modifiers, at);
        settle();
    };
    const auto ticked = [&](std::initializer_list<std::size_t> which) {
        std::set<std::string> set;
        for (const std::size_t i : which)
            set.insert(ids[i]);
        return set;
    };
    // A run is ticked in one change, told once: told once a conversation, each rebuilt the bulk
    // bar, and a run of a few thousand held the window for seconds.
    int changes = 0;
    auto watch = model.selectedThreadIDs.changed().connect([&] { ++changes; });
    const struct {
        const char* name;
        std::size_t row;
        Qt::KeyboardModifiers modifiers;
        std::set<std::string> selected;
        int changes;
    } steps[] = {
        { "opened", 1, Qt::NoModifier, {}, 0 },
        { "shift down to the fourth", 3, Qt::ShiftModifier, ticked({ 1, 2, 3 }), 1 },
        { "ctrl on the last", 4, Qt::ControlModifier, ticked({ 1, 2, 3, 4 }), 1 },
        { "shift up to the first from the last", 0, Qt::ShiftModifier, ticked({ 0, 1, 2, 3, 4 }), 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        changes = 0;
        click(step.row, step.modifiers);
        EXPECT_EQ(*model.selectedThreadIDs, step.selected);
        EXPECT_EQ(*model.isMultiSelectMode, !step.selected.empty());
        EXPECT_EQ(changes, step.changes);
    }
    watch.disconnect();
    EXPECT_EQ(model.selectedThreadID.get(), ids[1]) << "only the plain click opens";
}

// A screen reader hears each row as its card shows it (who, what, when, unread, starred) in the
// interface's language, and hears which row is open. The arrow keys and an assistive tool's
// "select" open a conversation as a click does, and a conversation chosen elsewhere (J/K) becomes
// the list's selected row. Before, a row read its subject alone, and neither the keys nor the
// tool opened anything: the list moved a focus of its own beside the open conversation.
TEST_F(MailListPanesTest, AScreenReaderHearsRowsAndOpensThemByKeyOrAction)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages { mail(1, now, "First", 5), mail(2, now, "Second", 10),
        mail(3, now, "Third", 15) };
    for (auto& m : messages)
        m.isRead = false;
    messages[1].isStarred = true;
    std::optional<Hosted> shown;
    auto* list = showInbox(messages, shown, QSize(365, 600));
    auto& model = *h.model;
    Hosted& host = *shown;
    QListView& view = *list->listView();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    // The rows as a screen reader finds them after a change: without a running bridge (the
    // offscreen screen) the table keeps rows of the list before, so it is told as the bridge is.
    const auto row = [&](int at) {
        QAccessibleTableModelChangeEvent reset(&view, QAccessibleTableModelChangeEvent::ModelReset);
        table->tableInterface()->modelChange(&reset);
        return table->child(at);
    };
    const auto cell = [&](std::uint32_t n) {
        QAccessibleInterface* found = row(rowOf(view, threadOf(n)));
        EXPECT_NE(found, nullptr) << n;
        return found;
    };
    // Today's times read the same in both languages.
    const auto when = [&](std::size_t i) {
        return MailThreadListView::shortDate(messages[i].date, now, reruvaz::ZirnLanguage::en);
    };

    const struct {
        reruvaz::ZirnLanguage language;
        QString heading, first, second;
    } readings[] = {
        { reruvaz::ZirnLanguage::en, "TODAY", "Sender 1, First, " + when(0) + ", Unread",
            "Sender 2, Second, " + when(1) + ", Unread, Starred" },
        { reruvaz::ZirnLanguage::tr, "BUGÜN", "Sender 1, First, " + when(0) + ", Okunmamış",
            "Sender 2, Second, " + when(1) + ", Okunmamış, Yıldızlı" },
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.heading.toStdString());
        model.setLanguage(reading.language);
        settle();
        EXPECT_EQ(cell(1)->text(QAccessible::Name), reading.first);
        EXPECT_EQ(cell(2)->text(QAccessible::Name), reading.second);
        // The heading is read, and passed over by "select".
        QAccessibleInterface* heading = row(0);
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text(QAccessible::Name), reading.heading);
        EXPECT_FALSE(heading->state().selectable);
    }
    model.setLanguage(reruvaz::ZirnLanguage::en);
    settle();

    const QRect first = view.visualRect(view.model()->index(rowOf(view, threadOf(1)), 0));
    QTest::mouseClick(host.ground.windowHandle(), Qt::LeftButton, {},
        view.viewport()->mapTo(&host.ground, QPoint(first.left() + 60, first.center().y() + 10)));
    settle();
    ASSERT_EQ(model.selectedThreadID.get(), threadOf(1));
    EXPECT_TRUE(cell(1)->state().selected);

    QTest::keyClick(host.ground.windowHandle(), Qt::Key_Down);
    settle();
    EXPECT_EQ(model.selectedThreadID.get(), threadOf(2)) << "Down opens the next conversation";
    EXPECT_TRUE(stored(model, messages[1].id).isRead);
    EXPECT_TRUE(cell(2)->state().selected);
    EXPECT_FALSE(cell(1)->state().selected);

    QAccessibleActionInterface* action = cell(3)->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    action->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_EQ(model.selectedThreadID.get(), threadOf(3)) << "the tool's select opens the row";
    EXPECT_TRUE(stored(model, messages[2].id).isRead);

    const MailThread firstThread = threadNamed(model, threadOf(1));
    model.selectThread(firstThread);
    settle();
    EXPECT_TRUE(cell(1)->state().selected) << "a conversation chosen elsewhere is the selected row";
    EXPECT_FALSE(cell(3)->state().selected);
    EXPECT_EQ(view.currentIndex().row(), rowOf(view, threadOf(1)));
}

TEST_F(MailListPanesTest, EmptyViewShowsThePlaceholder)
{
    storeMail(h, {});
    auto& model = h.open();
    model.selectMailbox(MailMailboxKind::trash);
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 500));
    settle();
    EXPECT_FALSE(list->listView()->isVisible());
    auto* title = list->findChild<QLabel*>(QStringLiteral("emptyTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Inbox Zero"));
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-empty");
}

// A large mailbox's list made on a worker: the pane says it is loading, not "Inbox Zero",
// meanwhile, in either language, and shows the mailbox's rows once the list is in.
TEST_F(MailListPanesTest, AListMadeOnAWorkerIsNoEmptyMailbox)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages { mail(1, now, "Kept for later", 5), mail(2, now, "In the inbox", 1) };
    messages[0].mailbox = MailMailboxKind::archive;
    storeMail(h, messages);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
    auto& model = h.open();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 500));
    settle();
    auto* title = list->findChild<QLabel*>(QStringLiteral("emptyTitle"));
    ASSERT_NE(title, nullptr);
    {
        BusyWorkers busy;
        model.selectMailbox(MailMailboxKind::archive);
        settle();
        ASSERT_TRUE(model.isMakingThreadList());
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->text(), QStringLiteral("Loading conversations…"));
        // How far the making has come: the copy of the messages is done, the grouping waits.
        auto* subtitle = list->findChild<QLabel*>(QStringLiteral("emptySubtitle"));
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->text(), QStringLiteral("20% done"));
        EXPECT_EQ(rowOf(*list->listView(), threadOf(2)), -1) << "the inbox's row under Archive";
        model.language.set(reruvaz::ZirnLanguage::tr);
        settle();
        EXPECT_EQ(title->text(), QStringLiteral("Yazışmalar yükleniyor…"));
        EXPECT_EQ(subtitle->text(), QStringLiteral("%20 tamamlandı"));
        reruvaz::test::saveArtifact(host.ground, "MailThreadList-loading");
    }
    ASSERT_TRUE(h.settle([&] {
        settle();
        return !model.isMakingThreadList() && !model.isRegroupingThreads() && list->listView()->isVisible();
    }));
    EXPECT_GE(rowOf(*list->listView(), threadOf(1)), 0);
    EXPECT_EQ(rowOf(*list->listView(), threadOf(2)), -1);
    EXPECT_FALSE(title->isVisible());
}

// A list kept shown while it is grouped anew on a worker (a snooze's end in Starred): a strip
// over its rows says so with the share done, in either language, and goes once the new list is
// in. The grouping starts with the counts, read first: the strip shows all the same.
TEST_F(MailListPanesTest, AListGroupedAnewShowsItsProgressOverItsRows)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> messages { mail(1, now, "Starred long ago", 50), mail(2, now, "Snoozed", 30) };
    for (MailMessage& message : messages)
        message.isStarred = true;
    messages[1].snoozedUntil = now + 60min;
    storeMail(h, messages);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
    auto& model = h.open();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 500));
    model.selectMailbox(MailMailboxKind::starred);
    ASSERT_TRUE(h.settle([&] {
        settle();
        return !model.isMakingThreadList() && !model.isRegroupingThreads() && list->listView()->isVisible();
    }));
    MailRegroupStrip* strip = list->regroupStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());
    {
        BusyWorkers busy;
        h.clock.advance(61min);
        model.visibleThreads();
        settle();
        ASSERT_TRUE(model.isRegroupingThreads());
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(strip->text(), QStringLiteral("Loading conversations… 20% done"));
        EXPECT_DOUBLE_EQ(strip->share(), 0.2);
        EXPECT_TRUE(list->listView()->isVisible()) << "the rows stay under the strip";
        EXPECT_GE(rowOf(*list->listView(), threadOf(1)), 0);
        reruvaz::test::saveArtifact(host.ground, "MailThreadList-regrouping-en");
        model.language.set(reruvaz::ZirnLanguage::tr);
        settle();
        EXPECT_EQ(strip->text(), QStringLiteral("Yazışmalar yükleniyor… %20 tamamlandı"));
        reruvaz::test::saveArtifact(host.ground, "MailThreadList-regrouping");
    }
    ASSERT_TRUE(h.settle([&] {
        settle();
        return !model.isRegroupingThreads() && !list->rowsPending();
    }));
    EXPECT_FALSE(strip->isVisible());
    EXPECT_GE(rowOf(*list->listView(), threadOf(1)), 0);
    EXPECT_GE(rowOf(*list->listView(), threadOf(2)), 0);
}

TEST(MailThreadListText, ParticipantLabel)
{
    const MailAddress ada("Ada", "ada@example.org"), bob("", "bob@example.org"), cy("Cy", "cy@x"), di("Di", "di@x");
    const std::vector<std::pair<std::vector<MailAddress>, std::string>> table {
        { {}, "" },
        { { ada }, "Ada" },
        { { ada, bob }, "Ada, bob" },
        { { ada, bob, cy }, "Ada, bob +1" },
        { { ada, bob, cy, di }, "Ada, bob +2" },
    };
    for (const auto& [people, expected] : table) {
        MailThread thread;
        thread.participants = people;
        EXPECT_EQ(MailThreadListView::participantLabel(thread), expected);
    }
}

// A list's dates are written in the interface language, as the reader's are: "15 Dec" read
// "15 Dec" in the Turkish interface too while the reader said "15 Ara 2026".
TEST(MailThreadListText, ShortDateShowsTimeTodayAndDayOtherwiseInTheInterfaceLanguage)
{
    const auto at = [](QDate day, QTime time) {
        return reruvaz::TimePoint(
            std::chrono::milliseconds(QDateTime(day, time, QTimeZone::systemTimeZone()).toMSecsSinceEpoch()));
    };
    const auto now = at(QDate(2026, 3, 2), QTime(10, 5));
    const struct {
        const char* name;
        reruvaz::ZirnLanguage language;
        reruvaz::TimePoint date;
        QString shown;
    } rows[] = {
        { "this-morning", reruvaz::ZirnLanguage::en, at(QDate(2026, 3, 2), QTime(9, 5)), QStringLiteral("09:05") },
        { "this-morning-turkish", reruvaz::ZirnLanguage::tr, at(QDate(2026, 3, 2), QTime(0, 0)),
            QStringLiteral("00:00") },
        { "late-yesterday", reruvaz::ZirnLanguage::en, at(QDate(2026, 3, 1), QTime(23, 59)), QStringLiteral("1 Mar") },
        { "december", reruvaz::ZirnLanguage::en, at(QDate(2025, 12, 15), QTime(9, 0)), QStringLiteral("15 Dec") },
        { "december-turkish", reruvaz::ZirnLanguage::tr, at(QDate(2025, 12, 15), QTime(9, 0)),
            QStringLiteral("15 Ara") },
        { "february-turkish", reruvaz::ZirnLanguage::tr, at(QDate(2026, 2, 14), QTime(9, 0)),
            QStringLiteral("14 \u015eub") },
        { "february-german", reruvaz::ZirnLanguage::de, at(QDate(2026, 2, 14), QTime(9, 0)),
            QStringLiteral("14 Feb.") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MailThreadListView::shortDate(row.date, now, row.language).toStdString(), row.shown.toStdString());
    }
}

// A conversation's row in the list writes its date in the interface language, and writes it
// again when the language changes.
TEST_F(MailListPanesTest, ARowsDateFollowsTheInterfaceLanguage)
{
    MailMessage message = mail(1, h.clock.now(), "Quarterly numbers");
    message.date = reruvaz::TimePoint(std::chrono::milliseconds(
        QDateTime(QDate(2026, 12, 15), QTime(10, 0), QTimeZone::systemTimeZone()).toMSecsSinceEpoch()));
    ASSERT_NE(message.date, h.clock.now()) << "the row would show a time of today";
    std::optional<Hosted> shown;
    auto* list = showInbox({ message }, shown, QSize(365, 300));
    QListView& view = *list->listView();
    const struct {
        reruvaz::ZirnLanguage language;
        const char* date;
    } rows[] = {
        { reruvaz::ZirnLanguage::tr, "15 Ara" },
        { reruvaz::ZirnLanguage::en, "15 Dec" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.date);
        h.model->setLanguage(row.language);
        settle();
        const QModelIndex index = view.model()->index(rowOf(view, threadOf(1)), 0);
        const QString spoken = view.model()->data(index, Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(spoken.contains(QString::fromUtf8(row.date))) << spoken.toStdString();
        reruvaz::test::saveArtifact(shown->ground, "MailThreadList-date-" + std::string(reruvaz::toRaw(row.language)));
    }
}

// The sidebar follows the selection: a label row highlights its label and takes the highlight
// from the mailboxes; a mailbox row gives it back.
TEST_F(MailListPanesTest, SidebarSelectsMailboxesAndLabels)
{
    auto& model = h.open();
    ASSERT_FALSE(model.labels->empty());
    auto* sidebar = new MailSidebarView(h.model);
    Hosted host(sidebar, QSize(240, 900));
    const MailLabel label = model.labels->front();
    auto* labelRow = sidebar->findChild<MailSidebarRow*>(QStringLiteral("label-") + toQString(label.id.string()));
    ASSERT_NE(labelRow, nullptr);
    labelRow->click();
    settle();
    EXPECT_EQ(model.selectedLabelID.get(), label.id);
    for (auto* row : sidebar->findChildren<MailSidebarRow*>()) {
        const bool isLabel = row->objectName() == QStringLiteral("label-") + toQString(label.id.string());
        EXPECT_EQ(row->isSelectedRow(), isLabel) << row->objectName().toStdString();
    }
    reruvaz::test::saveArtifact(host.ground, "MailSidebar-label-selected");

    sidebar->findChild<MailSidebarRow*>(QStringLiteral("mailbox-starred"))->click();
    settle();
    EXPECT_EQ(*model.selectedMailbox, MailMailboxKind::starred);
    EXPECT_FALSE(model.selectedLabelID->has_value());
    EXPECT_TRUE(sidebar->findChild<MailSidebarRow*>(QStringLiteral("mailbox-starred"))->isSelectedRow());
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

// A chip counts whole terms only: "has:attachments" neither lights Files nor loses a piece.
TEST(MailThreadListChips, ActiveStateAndTapFollowWholeTerms)
{
    struct Row {
        std::string query;
        std::string token;
        bool active;
        std::string afterTap;
    };
    const std::vector<Row> table {
        { "", "is:unread", false, "is:unread" },
        { "from:ada", "is:starred", false, "from:ada is:starred" },
        { "from:ada is:unread is:starred", "is:unread", true, "from:ada is:starred" },
        { "IS:UNREAD", "is:unread", true, "" },
        { "is:unread x is:unread", "is:unread", true, "x" },
        { "is:vip  a    b   c ", "is:vip", true, "a  b  c" },
        { "has:attachments", "has:attachment", false, "has:attachments has:attachment" },
        { "xis:vip", "is:vip", false, "xis:vip is:vip" },
        { " ", "has:otp", false, "  has:otp" },
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.query + " / " + row.token);
        EXPECT_EQ(MailThreadListView::chipIsActive(row.query, row.token), row.active);
        EXPECT_EQ(MailThreadListView::toggledChipQuery(row.query, row.token), row.afterTap);
    }
}

TEST_F(MailListPanesTest, SearchFieldAndChipsEditTheQuery)
{
    auto& model = h.open();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 800));
    QToolButton* unread = list->findChild<QToolButton*>(QStringLiteral("chip-is:unread"));
    ASSERT_NE(unread, nullptr);
    unread->click();
    settle();
    EXPECT_EQ(*model.searchQuery, "is:unread");
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("is:unread"));
    EXPECT_TRUE(unread->isChecked());
    for (const auto& thread : model.visibleThreads())
        EXPECT_TRUE(thread.hasUnread);
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-unread-chip");
    unread->click();
    settle();
    EXPECT_EQ(*model.searchQuery, "");
    EXPECT_FALSE(unread->isChecked());

    QTest::keyClicks(list->searchField(), "is:vip");
    settle();
    EXPECT_EQ(*model.searchQuery, "is:vip");
    EXPECT_TRUE(list->findChild<QToolButton*>(QStringLiteral("chip-is:vip"))->isChecked());

    // The field's clear button (switched on with its first text) empties the query.
    QToolButton* clear = nullptr;
    for (QToolButton* button : list->searchField()->findChildren<QToolButton*>())
        if (button->isVisible() && (!clear || button->x() > clear->x()))
            clear = button;
    ASSERT_NE(clear, nullptr);
    ASSERT_GT(clear->x(), list->searchField()->width() / 2) << "the magnifying glass alone";
    QTest::mouseClick(clear, Qt::LeftButton);
    settle();
    EXPECT_EQ(*model.searchQuery, "");
    EXPECT_TRUE(list->searchField()->text().isEmpty());
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

// The search field's buttons, its magnifier and the clear button its first text brings, are
// named for a screen reader in the program's language; the clear button had no name at all.
TEST_F(MailListPanesTest, TheSearchFieldsButtonsAreNamed)
{
    const struct {
        const char* name;
        reruvaz::ZirnLanguage typedIn;
        reruvaz::ZirnLanguage readIn;
        std::vector<std::string> names;
    } rows[] = {
        { "english", reruvaz::ZirnLanguage::en, reruvaz::ZirnLanguage::en, { "Search", "Clear Search" } },
        { "turkish", reruvaz::ZirnLanguage::tr, reruvaz::ZirnLanguage::tr, { "Ara", "Aramay\u0131 Temizle" } },
        { "turkish-after-typing-in-english", reruvaz::ZirnLanguage::en, reruvaz::ZirnLanguage::tr,
            { "Ara", "Aramay\u0131 Temizle" } },
    };
    auto& model = h.open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model.searchQuery.set("");
        model.language.set(row.typedIn);
        auto* list = new MailThreadListView(h.model);
        Hosted host(list, QSize(365, 500));
        // Left to right, as a screen reader meets them.
        const auto names = [&] {
            auto buttons = list->searchField()->findChildren<QToolButton*>();
            buttons.removeIf([](const QToolButton* button) { return !button->isVisible(); });
            std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
            std::vector<std::string> found;
            for (QToolButton* button : buttons) {
                QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(button);
                found.push_back(reading ? reading->text(QAccessible::Name).toStdString() : std::string());
            }
            return found;
        };
        EXPECT_EQ(names().size(), 1u) << "an empty field shows the magnifier alone";
        QTest::keyClicks(list->searchField(), "is:vip");
        model.language.set(row.readIn);
        settle();
        EXPECT_EQ(names(), row.names);
    }
}

} // namespace
} // namespace zevezazi::test
