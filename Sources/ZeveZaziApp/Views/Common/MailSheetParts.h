#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

#include <QStringList>

#include <functional>
#include <optional>
#include <string_view>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/ViewModels/Published.h"

class QAbstractButton;
class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace reruvaz {
class ZirnSheetHeader;
} // namespace reruvaz

namespace zevezazi {

class MailGlassPicker;

// A window-modal sheet of the studio window, shown while a view-model flag is true: it closes
// when the flag goes false, and closing it any other way puts the flag back to false. Escape runs
// `onClose`; without one Escape does nothing. It lies on the cobalt ground; subclasses fill
// `column()` top to bottom.
class MailSheetDialog : public QDialog {
public:
    MailSheetDialog(Published<bool>& shownFlag, std::function<void()> onClose, QWidget* parent);
    ~MailSheetDialog() override;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // What the close symbol and Escape do: `onClose`, when there is one.
    void requestClose();
    bool hasClose() const { return static_cast<bool>(m_onClose); }

    QWidget* ground() const { return m_ground; }
    QVBoxLayout* column() const { return m_column; }
    // The header row: the brand mark, then the title (16 px bold white) and, when asked for, a
    // subtitle under it; the caller adds its actions and then addHeaderClose.
    reruvaz::ZirnSheetHeader* addHeader(
        reruvaz::ZirnLanguage language, int bottomMargin = 14, bool hasSubtitle = false);
    // The header's ×, doing what requestClose does; none (null) when the sheet has no `onClose`.
    QAbstractButton* addHeaderClose(reruvaz::ZirnSheetHeader& header);
    // A borderSubtle line across the sheet.
    void addDivider();
    // A vertical scroll area taking the rest of the height; `content` is its column (margins 18,
    // spacing 14).
    QScrollArea* addScrollingContent(QVBoxLayout*& content);

private:
    Published<bool>& m_flag;
    std::function<void()> m_onClose;
    QWidget* m_ground = nullptr;
    QVBoxLayout* m_column = nullptr;
    bool m_closed = false;
    reruvaz::Signal<>::Connection m_flagConnection;
};

// Holds a MailGlassPicker over options that change (a language, a state refresh): each change
// puts a fresh picker in its place. A choice from the menu stores the index and calls `onChosen`.
class MailPickerSlot final : public QWidget {
public:
    explicit MailPickerSlot(std::optional<int> minWidth = std::nullopt, QWidget* parent = nullptr);

    void setOptions(const QStringList& labels);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    QString currentText() const;
    // Chooses as the menu does.
    void choose(int index);
    MailGlassPicker* picker() const { return m_picker; }

    std::function<void(int)> onChosen;

private:
    void rebuild();

    std::optional<int> m_minWidth;
    QStringList m_labels;
    int m_current = -1;
    MailGlassPicker* m_picker = nullptr;
};

// A label showing the symbol `symbol` at `size` points in `colour`, its name kept in the "symbol"
// property.
QLabel* mailSymbolLabel(std::string_view symbol, const QColor& colour, int size, QWidget* parent);

// A vertical scroll area without a frame or a horizontal bar, over a transparent column with
// margins 18 and spacing 14.
QScrollArea* makeSheetScrollArea(QVBoxLayout*& content);

// Empties a layout of rows; the row widgets go later, not at once, because one of them may be the
// sender of the click that asked for the new rows.
void clearSheetRows(QLayout* layout);

// A place for a card's headline (a symbol and a text), filled and refilled by setSheetHeadline.
QWidget* sheetHeadlineSlot(QWidget* parent);
void setSheetHeadline(
    QWidget* slot, const QString& text, std::string_view symbol, const QColor& colour, bool subheadline = false);

} // namespace zevezazi
