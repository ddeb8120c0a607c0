#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/Signal.h"

class QListView;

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

    QListView* listView() const { return m_list; }
    const MailThreadListUIState& uiState() const { return m_uiState; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void repaintRows();
    void setHovered(std::optional<std::string> id);
    void handleClick(const QPoint& position, Qt::KeyboardModifiers modifiers);

    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    MailThreadListUIState m_uiState;
    MailThreadListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    bool m_rebuildPending = false;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
