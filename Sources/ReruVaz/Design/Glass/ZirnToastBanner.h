#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

namespace reruvaz {

// The result pill: a check mark in the success colour, or a warning triangle in the warning colour
// for a problem, beside the message in plain white text (never rich text, never cut to one line),
// on a black capsule with a hairline border and a soft shadow. It has no timer of its own.
// Whatever reaches it (a server's 64 KB answer, one word longer than a line, thousands of line
// breaks), it is never taller than kMaxLines lines: a longer message is cut at the end of the
// last, which then ends in "…".
class ZirnToastBanner final : public QWidget {
    Q_OBJECT

public:
    ZirnToastBanner(const QString& message, bool isError, QWidget* parent = nullptr);

    void setMessage(const QString& message, bool isError);
    QString message() const;
    // The message's lines as drawn at the banner's present width: at most kMaxLines.
    QStringList shownLines() const;
    bool isError() const { return m_isError; }
    // The message on one line up to kMaxLineWidth, wrapped beyond, and as high as that needs.
    QSize sizeHint() const override;
    static constexpr int kMaxLineWidth = 520;
    static constexpr int kMaxLines = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_icon;
    QLabel* m_message; // a label that draws at most kMaxLines lines
    bool m_isError = false;
};

} // namespace reruvaz
