#pragma once

// Small shared controls in the glass look: the coloured capsule of one label (optionally with a
// remove button) and a compact drop-down chooser of one value out of a fixed list.

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZeveZaziCore/Models/MailLabel.h"

class QMenu;
class QPainter;

namespace zevezazi {

// The label's symbol and name (never cut) in its colour on a capsule of that colour at 16 %.
// Only the "xmark" button, present when `onRemove` is given, takes clicks.
class MailLabelPill final : public QWidget {
    Q_OBJECT

public:
    MailLabelPill(const MailLabel& label, bool compact, std::function<void()> onRemove = {}, QWidget* parent = nullptr);

    // The capsule of the compact or regular form without a remove button, and its painting with
    // the top-left corner at `origin` (the width painted is returned), for list delegates that draw
    // pills without a widget per row. It matches the widget's look.
    static QSizeF measure(const MailLabel& label, bool compact);
    static qreal paint(QPainter& painter, QPointF origin, const MailLabel& label, bool compact);

    QColor pillColor() const { return m_color; }
    // The remove button, none without `onRemove`.
    QAbstractButton* removeButton() const { return m_remove; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QAbstractButton* m_remove = nullptr;
};

// A pull-down chooser: the closed control shows the optional symbol of the current choice in the
// mail accent, its text and "chevron.up.chevron.down"; the menu lists every option with a check
// mark at the current one. Choosing an option (the current one too) calls `onPick` with its index.
// The current choice may be outside the list (`selection` none): no item is checked then, and the
// closed control shows `selectionText`.
class MailGlassPicker final : public QToolButton {
    Q_OBJECT

public:
    struct Options {
        std::vector<std::string> labels;
        std::optional<std::size_t> selection;
        std::string selectionText;
        std::optional<std::string> selectionSymbol;
        std::optional<int> minWidth;
    };

    MailGlassPicker(Options options, std::function<void(std::size_t)> onPick, QWidget* parent = nullptr);

    QMenu* optionsMenu() const { return m_menu; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Options m_options;
    QMenu* m_menu;
};

} // namespace zevezazi
