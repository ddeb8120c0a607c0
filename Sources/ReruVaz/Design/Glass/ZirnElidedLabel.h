#pragma once

#include <QLabel>

namespace reruvaz {

// A one-line plain label that gives way in a crowded row: narrower than its text, it ends the
// text with "…" and shows the whole of it as its tooltip. It asks for its text's width but needs
// no more than the ellipsis, so a row it shares never runs past its edge. text() is always the
// whole text.
class ZirnElidedLabel : public QLabel {
public:
    explicit ZirnElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // Whether the text is cut at the label's present width.
    bool isElided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace reruvaz
