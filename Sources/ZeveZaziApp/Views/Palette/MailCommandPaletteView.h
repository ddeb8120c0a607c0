#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "ZeveZaziApp/Controllers/MailCommandTable.h"

class QLineEdit;
class QListWidget;

namespace zevezazi {

// The command palette: a fixed-size sheet in which typing narrows the command table and a click
// closes the sheet and runs the command. Esc closes it without running anything; Return runs
// nothing. Each opening starts with an empty query.
class MailCommandPaletteView final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize fixedSize { 560, 460 };

    // `context` is read each time the list is drawn, so the rows follow the current state.
    MailCommandPaletteView(std::function<MailCommandContext()> context, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    const std::vector<MailCommandItem>& shownCommands() const { return m_shown; }
    void refresh();
    // Runs the shown row `index`: the sheet closes first, then `commandChosen` is sent.
    void runRow(int index);

Q_SIGNALS:
    void commandChosen(MailCommandAction action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<MailCommandContext()> m_context;
    QLineEdit* m_search;
    QListWidget* m_list;
    std::vector<MailCommandItem> m_shown;
};

} // namespace zevezazi
