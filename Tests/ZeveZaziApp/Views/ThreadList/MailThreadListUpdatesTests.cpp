#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/ThreadList/ListPaneTestSupport.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

// Every row of the list: a thread's id, or a heading's title.
std::vector<std::string> lines(const QListView& list)
{
    std::vector<std::string> result;
    const auto* model = list.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QVariant id = model->data(index, Qt::UserRole);
        result.push_back(
            id.isValid() ? id.toString().toStdString() : "# " + model->data(index).toString().toStdString());
    }
    return result;
}

std::string currentThread(const QListView& list)
{
    return list.currentIndex().data(Qt::UserRole).toString().toStdString();
}

// Until a list's rows are made in full (a few threads read a turn) and those down to the scroll
// position laid out.
void settleRows(MailThreadListView& list)
{
    settle();
    for (int turns = 0; list.rowsPending() && turns < 10'000; ++turns)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_FALSE(list.rowsPending());
}

// The rows of a new list made over several turns, a few threads read and a few rows laid out in
// each, as a large mailbox's are; or all in one turn, as a small one's are. A large mailbox's
// rows are also written into room asked of a worker (here the tests' main actor is not run while
// the rows settle, so the list waits its turns for that room and then makes its own).
struct Shares {
    const char* name;
    std::size_t threadsReadPerTurn;
    int rowsLaidOutPerTurn;
    std::size_t rowsMadeAheadFrom = 65'536;
};
constexpr Shares kShares[] = {
    { "whole-list-in-one-turn", 32'768, 16'384 },
    { "a-few-threads-a-turn", 3, 4 },
    { "rows-asked-of-a-worker", 3, 4, 1 },
};

class MailThreadListUpdates : public ::testing::TestWithParam<Shares> {
protected:
    void TearDown() override
    {
        MailThreadListView::setRebuildSharesForTesting(kShares[0].threadsReadPerTurn, kShares[0].rowsLaidOutPerTurn);
    }

    // Sixty one-message threads in the inbox, four hours apart (today, yesterday, this week and
    // older headings), every other one "even", numbers 20 and 21 read.
    DuruVuvezoViewModel& openSixtyThreads()
    {
        reruvaz::test::widgetApplication();
        MailThreadListView::setRebuildSharesForTesting(
            GetParam().threadsReadPerTurn, GetParam().rowsLaidOutPerTurn, GetParam().rowsMadeAheadFrom);
        const auto now = h.clock.now();
        std::vector<MailMessage> messages;
        for (std::uint32_t n = 1; n <= 60; ++n) {
            MailMessage m
                = mail(n, now, "Subject " + std::to_string(n) + (n % 2 == 0 ? " even" : ""), static_cast<int>(n) * 240);
            m.threadID = m.messageIDHeader;
            m.isRead = n == 20 || n == 21;
            messages.push_back(m);
        }
        storeMail(h, messages);
        auto& model = h.open();
        model.selectMailbox(MailMailboxKind::inbox);
        return model;
    }

    ViewModelHarness h;
};

INSTANTIATE_TEST_SUITE_P(
    Shares, MailThreadListUpdates, ::testing::ValuesIn(kShares), [](const ::testing::TestParamInfo<Shares>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A list updated change by change tells its view only what changed, so the row the keyboard is on
// and the scroll position stay with their threads; its rows must still be those of a list made
// afresh after each change, also when they are made a share at a time.
TEST_P(MailThreadListUpdates, ChangesKeepTheCurrentRowAndMatchAFreshList)
{
    auto& model = openSixtyThreads();
    model.labels.set({ MailLabel(fixedUuid(77), "Work", "#FF6B6B", "briefcase.fill") });
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 800));
    settleRows(*list);
    QListView& view = *list->listView();
    const std::string kept = threadOf(28); // matches every search below
    // The keyboard on the row without opening it (as Ctrl+Down moves it): opened, it would be
    // read and leave the unread search below.
    view.selectionModel()->setCurrentIndex(view.model()->index(rowOf(view, kept), 0), QItemSelectionModel::NoUpdate);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    ASSERT_GT(view.verticalScrollBar()->value(), 0);

    const auto threadByID = [&](const std::string& id) {
        for (const MailThread& thread : model.visibleThreads()) {
            if (thread.id == id)
                return thread;
        }
        ADD_FAILURE() << "no thread " << id;
        return MailThread {};
    };
    enum class Told { contents, rows, layout, rowsOrLayout };
    struct Step {
        const char* name;
        std::function<void()> change;
        Told told; // what the view is told besides the contents
        bool scrollStays;
    };
    const Step steps[] = {
        { "star-edited", [&] { model.toggleStar(threadByID(threadOf(30))); }, Told::contents, true },
        { "read-flag-edited", [&] { model.markThreadRead(threadByID(threadOf(29)), true); }, Told::contents, true },
        // A badge line more: the rows are laid out again, from the top to below the scroll position
        // in this turn.
        { "label-added", [&] { model.toggleLabel(*model.label(fixedUuid(77)), threadByID(threadOf(2))); },
            Told::contents, true },
        { "three-rows-filtered-out", [&] { model.searchQuery.set("is:unread"); }, Told::rows, false },
        { "filter-taken-back", [&] { model.searchQuery.set(""); }, Told::rows, false },
        { "every-other-row-filtered-out", [&] { model.searchQuery.set("even"); }, Told::layout, false },
        { "typed-on", [&] { model.searchQuery.set("even 8"); }, Told::rowsOrLayout, false },
        { "search-cleared", [&] { model.searchQuery.set(""); }, Told::rowsOrLayout, false },
        // The headings follow the day of "now" though the list's order stays.
        { "a-day-later",
            [&] {
                h.clock.advance(24h);
                model.toggleStar(threadByID(threadOf(30)));
            },
            Told::rowsOrLayout, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
        QSignalSpy layouts(view.model(), &QAbstractItemModel::layoutChanged);
        QSignalSpy removed(view.model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
        const int scroll = view.verticalScrollBar()->value();
        step.change();
        settleRows(*list);

        EXPECT_EQ(resets.count(), 0);
        const bool rows = removed.count() + inserted.count() > 0;
        switch (step.told) {
        case Told::contents:
            EXPECT_FALSE(rows || layouts.count() > 0);
            break;
        case Told::rows:
            EXPECT_TRUE(rows && layouts.count() == 0);
            break;
        case Told::layout:
            EXPECT_TRUE(!rows && layouts.count() > 0);
            break;
        case Told::rowsOrLayout:
            EXPECT_TRUE(rows || layouts.count() > 0);
            break;
        }
        EXPECT_EQ(currentThread(view), kept);
        if (step.scrollStays) {
            EXPECT_EQ(view.verticalScrollBar()->value(), scroll);
        }
        MailThreadListView fresh(h.model);
        fresh.resize(365, 800);
        settleRows(fresh);
        EXPECT_EQ(lines(view), lines(*fresh.listView()));
    }
    reruvaz::test::saveArtifact(host.ground, "MailThreadList-updated");
}

// A search typed while the threads are read a share at a time (a new day makes every heading
// unknown again) shows other threads at the places read already: the rows made at the end still
// match a list made afresh.
TEST_P(MailThreadListUpdates, ASearchTypedWhileTheThreadsAreReadMatchesAFreshList)
{
    auto& model = openSixtyThreads();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 800));
    settleRows(*list);
    QListView& view = *list->listView();
    h.clock.advance(24h);
    model.toggleStar(model.visibleThreads()[40]);
    settle(); // the first share
    model.searchQuery.set("even");
    settleRows(*list);
    MailThreadListView fresh(h.model);
    fresh.resize(365, 800);
    settleRows(fresh);
    EXPECT_EQ(lines(view), lines(*fresh.listView()));
}

// The conversation a load's end opens waits for the rows of its last landing (see
// DuruVuvezoViewModel::afterThreadListShown): asked while a new list's rows are made, the list
// tells once they all show, not at a share's turn; asked with none pending, at once.
TEST_P(MailThreadListUpdates, TellsWhenTheRowsBeingMadeShow)
{
    auto& model = openSixtyThreads();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 800));
    settleRows(*list);
    QListView& view = *list->listView();
    int told = 0;
    list->afterRowsShown([&] { ++told; });
    EXPECT_EQ(told, 1) << "no rows pending";

    model.searchQuery.set("even");
    ASSERT_TRUE(list->rowsPending());
    std::vector<std::string> shownWhenTold;
    list->afterRowsShown([&] {
        ++told;
        shownWhenTold = lines(view);
    });
    EXPECT_EQ(told, 1);
    settleRows(*list);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(shownWhenTold, lines(view));
    EXPECT_TRUE(std::find(shownWhenTold.begin(), shownWhenTold.end(), threadOf(2)) != shownWhenTold.end());
    EXPECT_TRUE(std::find(shownWhenTold.begin(), shownWhenTold.end(), threadOf(1)) == shownWhenTold.end());
}

// Another view of the mail opens at its top. Kept at the old offset, a search typed in a list
// scrolled far down showed its first results above the pane's edge, also when they are all the
// rows there were.
TEST_P(MailThreadListUpdates, AnotherViewOfTheMailStartsAtTheTop)
{
    auto& model = openSixtyThreads();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 800));
    settleRows(*list);
    QListView& view = *list->listView();
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "search-matching-every-row", [&] { model.searchQuery.set("Subject"); } },
        { "search-narrowed", [&] { model.searchQuery.set("even"); } },
        { "search-cleared", [&] { model.searchQuery.set(""); } },
        { "mailbox-away-and-back",
            [&] {
                model.selectMailbox(MailMailboxKind::archive);
                settleRows(*list);
                model.selectMailbox(MailMailboxKind::inbox);
            } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        ASSERT_GT(view.verticalScrollBar()->value(), 0);
        step.change();
        settleRows(*list);
        EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    }
    // A change to the mail itself keeps the place.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const int scroll = view.verticalScrollBar()->value();
    model.toggleStar(model.visibleThreads()[3]);
    settleRows(*list);
    EXPECT_EQ(view.verticalScrollBar()->value(), scroll);
}

// A list written into the room a worker made for it (the main actor run between the turns, so
// that the room comes while the threads are read) shows the rows of a list made here; so does
// the list made after a search, in the room the last one's rows leave.
TEST_P(MailThreadListUpdates, RowsWrittenIntoRoomMadeOnAWorkerMatchAFreshList)
{
    auto& model = openSixtyThreads();
    auto* list = new MailThreadListView(h.model);
    Hosted host(list, QSize(365, 800));
    const auto settleWithMainActor = [&] {
        settle();
        for (int turns = 0; list->rowsPending() && turns < 10'000; ++turns) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            h.loop->runPending();
        }
        ASSERT_FALSE(list->rowsPending());
    };
    for (const char* query : { "", "even", "" }) {
        SCOPED_TRACE(query);
        model.searchQuery.set(query);
        settleWithMainActor();
        MailThreadListView::setRebuildSharesForTesting(kShares[0].threadsReadPerTurn, kShares[0].rowsLaidOutPerTurn);
        MailThreadListView fresh(h.model);
        fresh.resize(365, 800);
        settleRows(fresh);
        EXPECT_EQ(lines(*list->listView()), lines(*fresh.listView()));
        MailThreadListView::setRebuildSharesForTesting(
            GetParam().threadsReadPerTurn, GetParam().rowsLaidOutPerTurn, GetParam().rowsMadeAheadFrom);
    }
}

} // namespace
} // namespace zevezazi::test
