#pragma once

#include <QObject>

class QApplication;
class QWidget;

namespace reruvaz {

// Names for screen readers (and for whatever finds controls through the accessibility tree) of
// the controls that show no text of their own: a symbol-only button is named by its tooltip, a
// face button by the texts on its face, a field by its placeholder, else its tooltip, else the
// label just before it in its layout. A name the code gave a control stays; a derived one is
// derived again whenever the control is shown, painted, gets the focus or changes its tooltip, so
// it follows a change of language. One per application, made at start.
class ZirnAccessibleNames final : public QObject {
    Q_OBJECT

public:
    explicit ZirnAccessibleNames(QApplication& application);

    // The name `control` would be given now (empty when it needs none or none can be found).
    static QString derivedName(const QWidget& control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace reruvaz
