#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Design/Glass/ZirnChoiceAccessible.h"

class QVariantAnimation;

namespace reruvaz {

// A text for QAbstractButton::setText or QAction::setText with every "&" doubled, so that a name
// from outside ("Tom & Jerry") is shown as written instead of turning a letter into a shortcut.
QString zirnEscapedMnemonic(const QString& text);

// Shows `reason` as the tooltip of a disabled `button` (the tooltip of an enabled one is left as
// it is), so that a button that cannot be pressed says what it waits for. True when the event was
// such a tooltip request and has been answered.
bool zirnShowDisabledReason(QWidget& button, QEvent& event, const QString& reason);

// What the glass and the primary button share: a one-line label with an optional symbol before
// it, the tooltip of a disabled button saying what it waits for, and a rounded shape that is both
// what a click hits and what the keyboard's focus ring follows. Each subclass sizes and paints it.
class ZirnLabelledButton : public QAbstractButton {
    Q_OBJECT

public:
    // The setters leave a button given what it already shows alone: a sheet refreshed on every
    // keystroke would otherwise lay out and repaint its unchanged buttons each time.
    void setLabel(const QString& label);
    const QString& label() const { return m_label; }
    // An optional symbol (see ZirnSymbols) before the label.
    void setSymbol(std::string symbolName);
    const std::string& symbol() const { return m_symbol; }

    // What the tooltip says while the button is disabled: what it waits for.
    void setDisabledReason(const QString& reason);
    const QString& disabledReason() const { return m_disabledReason; }

protected:
    ZirnLabelledButton(const QString& label, const QFont& font, qreal cornerRadius, QWidget* parent);

    const QFont& labelFont() const { return m_font; }
    void setLabelFont(const QFont& font);

    bool event(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString m_disabledReason;
    QString m_label;
    std::string m_symbol;
    QFont m_font;
    qreal m_cornerRadius = 0;
};

// The glass button: one line of 12.5 px medium text in textPrimary, padded 11 by 6, on a rounded
// rectangle of radius 8 (surface2 with a borderSubtle hairline, or surface3 with borderStrong when
// active). While pressed the whole button is drawn at opacity 0.78, switching at once. Disabled, it
// is drawn in the tokens' disabled tone: surface1 under a borderSubtle hairline, label and symbol
// in textMuted, whatever its content colour or active state. A label wider than the button is
// elided, never wrapped. Texts are plain; "&" is no mnemonic.
class ZirnGlassButton : public ZirnLabelledButton {
    Q_OBJECT

public:
    explicit ZirnGlassButton(const QString& label = {}, QWidget* parent = nullptr);

    using ZirnLabelledButton::setLabelFont;

    // Read by assistive tools as a tab or an option, chosen while active (ZirnChoiceAccessible.h);
    // set once, right after the button is made.
    void setChoiceRole(ZirnChoiceRole role);
    ZirnChoiceRole choiceRole() const;

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Label and symbol in `colour` instead of textPrimary (a destructive action reads in danger).
    void setContentColour(const QColor& colour);
    QColor contentColour() const;
    // While busy, a small turning arc stands in the symbol's place: the button's work is running.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // 0.78 while the button is held down, else 1.
    qreal drawnOpacity() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active = false;
    std::optional<QColor> m_contentColour;
    bool m_busy = false;
    QVariantAnimation* m_spin = nullptr; // made when first busy
    qreal m_spinDegrees = 0;
};

// The filled call-to-action button: one line of 13 px semibold black text (opacity 0.9), padded
// 14 by 7, on a near-white rounded rectangle of radius 9 (white 0.96). Pressing eases out over
// 120 ms to white 0.82 at 98 % size, releasing eases back. Disabled, it is drawn in the tokens'
// disabled tone instead: surface2 under a borderSubtle hairline, label and symbol in textMuted.
class ZirnPrimaryButton : public ZirnLabelledButton {
    Q_OBJECT

public:
    static constexpr int pressAnimationMilliseconds = 120;

    // The symbol, when there is one, is drawn in the label's colour.
    explicit ZirnPrimaryButton(const QString& label = {}, QWidget* parent = nullptr);

    // 0 at rest, 1 fully pressed; the scale and fill follow it.
    qreal pressProgress() const { return m_progress; }
    qreal drawnScale() const { return 1.0 - 0.02 * m_progress; }
    QColor drawnFill() const;
    const QVariantAnimation* pressAnimation() const { return m_animation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(qreal target);
    // The symbol and the gap after it; 0 without a symbol.
    qreal symbolWidth() const;

    qreal m_progress = 0;
    QVariantAnimation* m_animation;
};

// A bare symbol that acts as a button (a sheet's close, a thumbnail's remove): `side` pixels
// square in `colour`, no frame and no style sheet to polish, drawn at opacity 0.7 while held down.
class ZirnSymbolButton final : public QAbstractButton {
    Q_OBJECT

public:
    ZirnSymbolButton(std::string_view symbol, const QColor& colour, int side, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    int m_side = 0;
};

} // namespace reruvaz
