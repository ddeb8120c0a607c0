#pragma once

#include <QBoxLayout>
#include <QWidget>

namespace reruvaz {

// A row of a leading part (a title) and a trailing part (buttons) side by side while the leading
// part fits whole beside the trailing one; narrower, the trailing part goes under the leading one,
// aligned to its start, so the title keeps the whole width instead of being cut to a few letters.
class ZirnWrapRow final : public QWidget {
public:
    explicit ZirnWrapRow(QWidget* parent = nullptr);

    // Margins and spacing are set here.
    QBoxLayout* row() const { return m_row; }
    // `leadingWidth` is what the leading part needs to show uncut; `trailingAlignment` is the
    // trailing part's vertical alignment while side by side.
    void setParts(
        QLayout* leading, QLayout* trailing, int leadingWidth, Qt::Alignment trailingAlignment = Qt::AlignTop);
    // Stacked, the trailing part goes above the leading one, aligned to the end: a toolbar then
    // stays in the top trailing corner in both arrangements, whatever the leading part holds.
    void setTrailingStaysInTheCorner(bool corner);
    bool isSideBySide() const { return m_row->direction() == QBoxLayout::LeftToRight; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QBoxLayout* m_row;
    QLayout* m_leading = nullptr;
    QLayout* m_trailing = nullptr;
    int m_leadingWidth = 0;
    Qt::Alignment m_trailingAlignment = Qt::AlignTop;
    bool m_corner = false;
    bool m_arranged = false;
};

} // namespace reruvaz
