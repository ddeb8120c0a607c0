#pragma once

// A plain-styled button whose face is a row of widgets (its layout), optionally on a rounded fill
// with a hairline inside its edge. The whole face takes the click.

#include <QAbstractButton>
#include <QColor>

namespace zevezazi {

class MailFaceButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit MailFaceButton(QColor fill = QColor(0, 0, 0, 0), QColor border = QColor(0, 0, 0, 0), qreal radius = 0,
        QWidget* parent = nullptr);

    // A new fill and hairline, drawn at once (a row picked with the keyboard, say).
    void setFace(QColor fill, QColor border);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

} // namespace zevezazi
