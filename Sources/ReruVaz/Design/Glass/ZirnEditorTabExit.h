#pragma once

#include <QObject>

class QApplication;
class QWidget;

namespace reruvaz {

// Ctrl+Tab and Ctrl+Shift+Tab leave a multi-line editor that keeps Tab for typing (a mail body, a
// template), to the next or the previous control, as in the desktops' own text views. Without it
// Tab typed blanks into the body for ever and the controls after it (attach, send) were out of
// the keyboard's reach going forward. One per application, made at start.
class ZirnEditorTabExit final : public QObject {
    Q_OBJECT

public:
    explicit ZirnEditorTabExit(QApplication& application);

    // The control Tab (or Shift+Tab, `forward` false) reaches from `from` in its window, none when
    // no other control takes the focus.
    static QWidget* nextStop(QWidget& from, bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace reruvaz
