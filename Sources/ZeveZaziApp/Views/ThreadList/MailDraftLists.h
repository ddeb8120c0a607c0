#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziCore/Models/MailDraft.h"

class QVBoxLayout;

namespace zevezazi {

class DuruVuvezoViewModel;

// One saved draft or scheduled draft as a card; a click outside its buttons opens it in the
// composer.
class MailDraftCard final : public QWidget {
    Q_OBJECT

public:
    MailDraftCard(const MailDraft& draft, QColor border, std::function<void()> open, QWidget* parent = nullptr);
    const MailDraft& draft() const { return m_draft; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MailDraft m_draft;
    QColor m_border;
    std::function<void()> m_open;
};

// What the thread list pane shows for the Drafts mailbox (`scheduled` false: the saved drafts, a
// trash button each) or the Scheduled mailbox (the outbox: edit, send now, or back to the drafts).
// Rebuilt from the view model after each change of its list; while hidden (another mailbox is
// shown), only once it is shown again.
class MailDraftListView final : public QScrollArea {
    Q_OBJECT

public:
    MailDraftListView(std::shared_ptr<DuruVuvezoViewModel> viewModel, bool scheduled, QWidget* parent = nullptr);
    ~MailDraftListView() override;

    void refresh();
    std::vector<MailDraftCard*> cards() const;
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void build();
    QWidget* draftCard(const MailDraft& draft, QWidget* parent);
    QWidget* scheduledCard(const MailDraft& draft, QWidget* parent);

    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    bool m_scheduled;
    bool m_refreshPending = false;
    // A change came while hidden: the shown cards are not the view model's.
    bool m_stale = true;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
