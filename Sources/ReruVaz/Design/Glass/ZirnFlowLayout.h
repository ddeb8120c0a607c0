#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>
#include <vector>

namespace reruvaz {

// The wrapping rule of ZirnFlowLayout as plain geometry, over the ideal sizes of the items.
namespace flow {

// The size needed for a proposed width (none: no limit). A line wraps when an item that is not
// the first of its line would end strictly beyond the width. The width is the proposed one when
// given, else the widest line.
QSizeF measure(std::span<const QSizeF> sizes, qreal spacing, qreal lineSpacing, std::optional<qreal> proposedWidth);

// The top-left corner of each item inside `bounds`. Placing tolerates an overshoot of half a
// pixel beyond the right edge before wrapping, where measuring tolerates none: an item that
// overshoots by at most 0.5 is measured on the next line but placed on its own.
std::vector<QPointF> place(std::span<const QSizeF> sizes, const QRectF& bounds, qreal spacing, qreal lineSpacing);

} // namespace flow

// Puts its items side by side in reading order at their ideal sizes, starting a new line when
// the next one does not fit; lines are top-aligned, as tall as their tallest item.
class ZirnFlowLayout final : public QLayout {
public:
    explicit ZirnFlowLayout(QWidget* parent = nullptr, qreal spacing = 8, qreal lineSpacing = 8);
    ~ZirnFlowLayout() override;

    qreal horizontalSpacing() const { return m_spacing; }
    qreal lineSpacing() const { return m_lineSpacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> idealSizes() const;

    QList<QLayoutItem*> m_items;
    qreal m_spacing;
    qreal m_lineSpacing;
};

} // namespace reruvaz
