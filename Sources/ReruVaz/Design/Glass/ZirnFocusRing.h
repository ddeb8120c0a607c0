#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace reruvaz {

// The ring around the button that holds the keyboard focus. The kit's buttons (glass, primary,
// face buttons, pills, symbol buttons under a style sheet) paint no focus of their own, so a
// person moving with Tab could not see where they are. One per application, made at start: it
// follows the focus to every button reached from the keyboard (Tab, Shift+Tab, a shortcut, a
// sheet opened by a key) and stays away for a click. The ring is 2 px of the accent token just
// outside the button, with the button's corner radius (the "zirnCornerRadius" property, else 7)
// grown by its width; it takes no clicks.
class ZirnFocusRing final : public QObject {
    Q_OBJECT

public:
    static constexpr int ringWidth = 2;

    explicit ZirnFocusRing(QApplication& application);
    ~ZirnFocusRing() override;

    // The button the ring is drawn around, none while it is hidden.
    QWidget* target() const;
    // The ring's own widget (a child of the target's parent), none before the first ring.
    QWidget* ring() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Overlay;

    void focusIn(QWidget* widget, Qt::FocusReason reason);
    void follow(QWidget* target);
    void place();
    void hide();

    QPointer<QWidget> m_target;
    QMetaObject::Connection m_targetGone;
    QPointer<Overlay> m_ring;
    // Whether the person's last press was a key rather than the pointer.
    bool m_lastInputWasKey = false;
};

} // namespace reruvaz
