#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"

class QHBoxLayout;
class QToolButton;

namespace zevezazi {

class DuruVuvezoViewModel;

// The row under the thread list's search bar: what the list shows (a server folder, a label or a
// mailbox) and four controls: the sort menu, the density toggle, the multi-select toggle and
// mark all read. Rebuilt from the view model after each change.
class MailListControlsBar final : public QWidget {
    Q_OBJECT

public:
    explicit MailListControlsBar(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent = nullptr);
    ~MailListControlsBar() override;

    void refresh();

private:
    QWidget* titleElement();

    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    QHBoxLayout* m_layout = nullptr;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

// One tab of the split inbox: symbol, title and the number of unread conversations.
class MailSplitTab final : public QAbstractButton {
    Q_OBJECT

public:
    MailSplitTab(
        SmartSplitCategory category, QString title, std::int64_t count, bool selected, QWidget* parent = nullptr);

    SmartSplitCategory category() const { return m_category; }
    void setFace(const QString& title, std::int64_t count, bool selected);
    std::int64_t count() const { return m_count; }
    bool isSelectedTab() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString countText() const;
    // The name and chosen state assistive tools read.
    void readAs();

    SmartSplitCategory m_category;
    std::int64_t m_count;
    bool m_selected;
};

// The split inbox's tab strip; a tab selects its category and the first conversation of it
// without marking it read.
class MailSmartSplitTabs final : public QWidget {
    Q_OBJECT

public:
    explicit MailSmartSplitTabs(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent = nullptr);
    ~MailSmartSplitTabs() override;

    void refresh();
    std::vector<MailSplitTab*> tabs() const;

private:
    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    QHBoxLayout* m_layout = nullptr;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
