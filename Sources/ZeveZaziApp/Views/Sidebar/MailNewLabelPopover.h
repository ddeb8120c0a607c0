#pragma once

#include <QFrame>

#include <memory>

class QAbstractButton;
class QLineEdit;

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailSidebarUIState;

// The small form that creates a label: a name, one of the palette's eight colours and one of
// eight symbols. Its fields live in the sidebar's UI state, so the chosen colour and symbol stay
// for the next label; Create hands the name as typed to the view model and closes the form
// whatever the outcome. Clicking outside closes it too.
class MailNewLabelPopover final : public QFrame {
    Q_OBJECT

public:
    MailNewLabelPopover(std::shared_ptr<DuruVuvezoViewModel> viewModel, MailSidebarUIState& uiState, QWidget* parent);

    QLineEdit* nameField() const { return m_name; }
    // Shows the form under `anchor` with the state's fields.
    void showBelow(QWidget* anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildChoices();
    void updateCreateEnabled();

    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    MailSidebarUIState& m_uiState;
    QLineEdit* m_name = nullptr;
    QWidget* m_choices = nullptr;
    QAbstractButton* m_create = nullptr;
};

} // namespace zevezazi
