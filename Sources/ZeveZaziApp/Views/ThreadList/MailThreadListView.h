#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/Signal.h"

class QAction;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

namespace SmartTriageEngine {
class DateSectionDay;
} // namespace SmartTriageEngine

class DuruVuvezoViewModel;
struct MailThread;
class MailThreadListModel;
struct MailThreadListRow;
class MailThreadRowPainter;
class MailListControlsBar;
class MailSidewaysStrip;
class MailSmartSplitTabs;
class MailDraftListView;
class MailRegroupStrip;

// The list pane's own transient state: the one conversation under the pointer.
struct MailThreadListUIState {
    std::optional<std::string> hoveredThreadID;
};

// The thread list pane: the search bar and its chips, the controls bar, the split tabs of the
// inbox, and then the saved drafts, the scheduled outbox or the conversations of the view model's
// current view under date headings, in a list view over the rows of MailThreadListModel painted
// by MailThreadRowPainter (no widget per row). A click opens the conversation, a Ctrl+click ticks it, the hover icons
// archive, star and toggle read, the checkbox ticks, the code capsule copies the code, a secondary click opens the
// thread's menu.
class MailThreadListView final : public QWidget {
    Q_OBJECT

public:
    explicit MailThreadListView(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent = nullptr);
    ~MailThreadListView() override;

    // The participants of a thread: one or two short names joined by ", ", else the first two
    // and " +" with the number of the others.
    static std::string participantLabel(const MailThread& thread);
    // "HH:mm" for a date in today, else "d MMM" ("15 Dec", "15 Ara"), in the interface language
    // and the system's time zone.
    static QString shortDate(reruvaz::TimePoint date, reruvaz::TimePoint now, reruvaz::ZirnLanguage language);

    // A query chip is active while one of the query's blank-separated terms is its token, case
    // ignored; a longer term that starts with the token ("has:attachments") does not count.
    static bool chipIsActive(const std::string& query, std::string_view token);
    // The query after a tap on the chip: an active chip takes out the terms that are its token, then
    // runs of two blanks become one (a single pass) and blanks at both ends go; an inactive chip
    // appends its token after one blank (or alone to an empty query), trimming nothing.
    static std::string toggledChipQuery(const std::string& query, std::string_view token);

    // The placeholder of an empty list: a symbol, a title and a line of help, centred.
    static QWidget* emptyState(std::string_view icon, const QString& title, const QString& subtitle);
    // The thread's context menu, owned by the pane.
    QMenu* threadContextMenu(const MailThread& thread);

    enum class Content { threads, drafts, scheduled };
    // Which list the pane shows now.
    Content content() const;

    QListView* listView() const { return m_list; }
    MailRegroupStrip* regroupStrip() const { return m_regroupStrip; }
    MailListControlsBar* controlsBar() const { return m_controls; }
    MailSmartSplitTabs* splitTabs() const { return m_tabs; }
    QScrollArea* splitTabsArea() const { return m_tabsScroll; }
    // The strips of the split tabs and of the filter chips, with their arrows.
    MailSidewaysStrip* splitTabsStrip() const { return m_tabsStrip; }
    MailSidewaysStrip* chipStrip() const { return m_chipStrip; }
    // Made when their mailbox is first shown; none before.
    MailDraftListView* draftsList() const { return m_drafts; }
    MailDraftListView* scheduledOutboxList() const { return m_outbox; }
    QLineEdit* searchField() const { return m_search; }
    const std::vector<QToolButton*>& chips() const { return m_chips; }
    const MailThreadListUIState& uiState() const { return m_uiState; }

    // How much of a new list one turn of the main thread takes on: threads read for their headings
    // and badge lines, and rows laid out beyond the first screenful; and from how many rows on a
    // list's rows are written into room made on a worker. Tests make them small.
    static void setRebuildSharesForTesting(
        std::size_t threadsReadPerTurn, int rowsLaidOutPerTurn, std::size_t rowsMadeAheadFrom = 65'536);
    // Whether rows for the latest list are still to be made; those shown stand in meanwhile.
    bool rowsPending() const { return m_rebuildPending; }
    // Calls `then` once the rows of the latest list are shown: at once when none are pending.
    void afterRowsShown(std::function<void()> then);
    // While no row is shown yet (a large mailbox's first messages land seconds after the window's
    // first frame), sets up what the first rows painted need (see MailThreadRowPainter::warmUp) a
    // step a turn: set up in the turn that painted them, it held that turn some 50 ms.
    void warmUpRowsAhead(std::size_t step = 0);

Q_SIGNALS:
    // A person opened a conversation, before it is selected: a click on its row (also on the one
    // open already), or a row chosen by the keys or an assistive tool.
    void conversationOpened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Scrolls the split-tab strip so that the chosen tab shows whole.
    void revealSelectedTab();
    // `onTimer`: called from a timer's turn, not the pass of posted events a change schedules.
    void rebuild(bool onTimer = false);
    void scheduleRebuild();
    // The rows of the latest list are shown: those waiting for them are called.
    void rowsShown();
    void refreshSearchBar();
    // The empty pane's line under "Loading conversations…": how far the list's making has come.
    void refreshMakingProgress();
    void repaintRows();
    // Marks the view model's selected conversation as the list's selected row; when `chosen`
    // (the selection changed, not the rows) it may also become the current row, scrolled into view.
    void showSelectedThread(bool chosen);
    void markSelectedRow(const QModelIndex& row, bool makeCurrent, bool reveal);
    void setHovered(std::optional<std::string> id);
    void handleClick(const QPoint& position, Qt::KeyboardModifiers modifiers);
    // Shift+click: ticks every conversation shown from the last one clicked to `threadID`.
    void tickRangeTo(const std::string& threadID);
    const MailThread* threadAt(const QPoint& position) const;
    // Asks a worker for room for `rowCount` rows, its memory touched there, unless a list that
    // size fits in what is at hand or has been asked for already.
    void askForRowsAhead(std::size_t rowCount);

    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    MailThreadListUIState m_uiState;
    MailThreadListModel* m_model = nullptr;
    MailThreadRowPainter* m_delegate = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    MailRegroupStrip* m_regroupStrip = nullptr; // over a list kept while it is grouped anew
    MailListControlsBar* m_controls = nullptr;
    QScrollArea* m_tabsScroll = nullptr;
    MailSidewaysStrip* m_tabsStrip = nullptr;
    MailSidewaysStrip* m_chipStrip = nullptr;
    MailSmartSplitTabs* m_tabs = nullptr;
    MailDraftListView* m_drafts = nullptr;
    MailDraftListView* m_outbox = nullptr;
    // The column the lists and the empty state stand in, one shown at a time.
    QVBoxLayout* m_contentLayout = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_searchSymbol = nullptr;
    std::vector<QToolButton*> m_chips;
    bool m_rebuildPending = false;
    std::vector<std::function<void()>> m_afterRowsShown;
    bool m_startAtTop = false; // the next rows are another view of the mail, shown from the top
    std::string m_rangeAnchor; // the conversation clicked last, where a Shift+click range starts
    bool m_repaintDeferred = false;
    bool m_showingSelection = false; // the list's selection is being set from the view model's
    static inline std::size_t s_threadsReadPerTurn = 32'768;
    // The most time one turn's share of that reading takes (checked every thousand threads).
    static constexpr std::chrono::milliseconds shareTime { 8 };
    static inline int s_rowsLaidOutPerTurn = 16'384;
    // Whether each thread of the view model's list shows a badge line, by its place in the list's
    // source (0: not worked out yet); valid for one order of the source and until labels or
    // tracking change.
    std::vector<std::uint8_t> m_badgeLines;
    std::uint64_t m_badgeLinesRevision = 0;
    bool m_badgeLinesStale = true;
    // The date heading of each thread of the source, by place (0: not worked out yet, else the
    // heading plus one); valid for one order of the source and one day of "now".
    std::vector<std::uint8_t> m_sections;
    std::uint64_t m_sectionsRevision = 0;
    std::optional<reruvaz::TimePoint> m_sectionsDay;
    // The headings' bounds for the day of "now", kept while it lasts (see DateSectionDay).
    std::unique_ptr<SmartTriageEngine::DateSectionDay> m_day;
    // Where the next share of the reading goes on in the visible list.
    std::size_t m_readFrom = 0;
    // Rows made on a worker for a list larger than the room the model keeps: written into fresh
    // memory on this thread, the rows of a million messages' conversations took a fault a page,
    // most of the turn that shows the last landing of a load (a tenth of a second). Lists of fewer
    // rows than s_rowsMadeAheadFrom are written here as they come.
    std::vector<MailThreadListRow> m_rowsAhead;
    std::size_t m_rowsAheadAskedFor = 0; // on their way; 0: none
    int m_turnsWaitedForRows = 0;
    static inline std::size_t s_rowsMadeAheadFrom = 65'536;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
