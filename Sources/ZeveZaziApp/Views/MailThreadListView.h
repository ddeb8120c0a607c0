#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/Signal.h"

class QLineEdit;
class QListView;
class QToolButton;

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailThread;
class MailThreadListModel;

// The list pane's own transient state: the one conversation under the pointer.
struct MailThreadListUIState {
    std::optional<std::string> hoveredThreadID;
};

// The thread list pane: the conversations of the view model's current view under date headings,
// in a list view whose rows are painted by one delegate (no widget per row). A click opens the
// conversation, a Ctrl+click ticks it, the hover icons archive, star and toggle read.
class MailThreadListView final : public QWidget {
    Q_OBJECT

public:
    explicit MailThreadListView(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent = nullptr);
    ~MailThreadListView() override;

    // The participants of a thread: one or two short names joined by ", ", else the first two
    // and " +" with the number of the others.
    static std::string participantLabel(const MailThread& thread);
    // "HH:mm" for a date in today, else "d MMM", in the system locale and time zone.
    static QString shortDate(reruvaz::TimePoint date, reruvaz::TimePoint now);

    // A query chip is active while one of the query's blank-separated terms is its token, case
    // ignored; a longer term that starts with the token ("has:attachments") does not count.
    static bool chipIsActive(const std::string& query, std::string_view token);
    // The query after a tap on the chip: an active chip takes out the terms that are its token, then
    // runs of two blanks become one (a single pass) and blanks at both ends go; an inactive chip
    // appends its token after one blank (or alone to an empty query), trimming nothing.
    static std::string toggledChipQuery(const std::string& query, std::string_view token);

    QListView* listView() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    const std::vector<QToolButton*>& chips() const { return m_chips; }
    const MailThreadListUIState& uiState() const { return m_uiState; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshSearchBar();
    void repaintRows();
    void setHovered(std::optional<std::string> id);
    void handleClick(const QPoint& position, Qt::KeyboardModifiers modifiers);

    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    MailThreadListUIState m_uiState;
    MailThreadListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QLineEdit* m_search = nullptr;
    std::vector<QToolButton*> m_chips;
    bool m_rebuildPending = false;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
