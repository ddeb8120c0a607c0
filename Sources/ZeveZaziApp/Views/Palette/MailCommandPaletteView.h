#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "ZeveZaziApp/Views/Palette/MailCommandTable.h"

class QAbstractButton;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zevezazi {

// The command palette: a fixed-size sheet in which typing narrows the command table and a click
// closes the sheet and runs the command. The keyboard does the same from the search field: the
// first shown row is marked, Down and Up move the mark, Return or Enter runs the marked row. Esc
// (the key or the ESC capsule) closes it without running anything. Each opening starts with an
// empty query.
class MailCommandPaletteView final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize fixedSize { 560, 460 };

    // `context` is read each time the list is drawn, so the rows follow the current state.
    MailCommandPaletteView(std::function<MailCommandContext()> context, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QAbstractButton* escapeButton() const { return m_escape; }
    // One button per shown command, in order.
    const std::vector<QAbstractButton*>& rows() const { return m_rows; }
    const std::vector<MailCommandItem>& shownCommands() const { return m_shown; }
    void refresh();
    // Runs the shown row `index`: the sheet closes first, then `commandChosen` is sent.
    void runRow(int index);
    // The row Return runs: -1 when none is shown.
    int markedRow() const { return m_marked; }

Q_SIGNALS:
    void commandChosen(MailCommandAction action);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markRow(int index);

    std::function<MailCommandContext()> m_context;
    QLineEdit* m_search = nullptr;
    QAbstractButton* m_escape = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::vector<QAbstractButton*> m_rows;
    std::vector<MailCommandItem> m_shown;
    int m_marked = -1;
};

} // namespace zevezazi
