#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace reruvaz {

namespace flow {

QSizeF measure(std::span<const QSizeF> sizes, qreal spacing, qreal lineSpacing, std::optional<qreal> proposedWidth)
{
    const qreal available = proposedWidth.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0;
    qreal y = 0;
    qreal lineHeight = 0;
    qreal widest = 0;
    for (const QSizeF& size : sizes) {
        if (x > 0 && x + size.width() > available) {
            y += lineHeight + lineSpacing;
            lineHeight = 0;
            x = 0;
        }
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return { proposedWidth.has_value() && std::isfinite(available) ? available : widest, y + lineHeight };
}

std::vector<QPointF> place(std::span<const QSizeF> sizes, const QRectF& bounds, qreal spacing, qreal lineSpacing)
{
    std::vector<QPointF> origins;
    origins.reserve(sizes.size());
    qreal x = bounds.left();
    qreal y = bounds.top();
    qreal lineHeight = 0;
    for (const QSizeF& size : sizes) {
        if (x > bounds.left() && x + size.width() > bounds.right() + 0.5) {
            y += lineHeight + lineSpacing;
            x = bounds.left();
            lineHeight = 0;
        }
        origins.emplace_back(x, y);
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return origins;
}

} // namespace flow

ZirnFlowLayout::ZirnFlowLayout(QWidget* parent, qreal spacing, qreal lineSpacing)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ZirnFlowLayout::~ZirnFlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ZirnFlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }
int ZirnFlowLayout::count() const { return static_cast<int>(m_items.size()); }
QLayoutItem* ZirnFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}
QLayoutItem* ZirnFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}
Qt::Orientations ZirnFlowLayout::expandingDirections() const { return {}; }
bool ZirnFlowLayout::hasHeightForWidth() const { return true; }

std::vector<QSizeF> ZirnFlowLayout::idealSizes() const
{
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            sizes.emplace_back(0, 0);
        else
            sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

int ZirnFlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const auto sizes = idealSizes();
    const qreal inner = std::max(0, width - margins.left() - margins.right());
    return static_cast<int>(std::ceil(flow::measure(sizes, m_spacing, m_lineSpacing, inner).height())) + margins.top()
        + margins.bottom();
}

QSize ZirnFlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = flow::measure(idealSizes(), m_spacing, m_lineSpacing, std::nullopt);
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())))
        .grownBy(margins);
}

QSize ZirnFlowLayout::minimumSize() const
{
    // Each item as narrow as it allows (a label that elides, a button that cuts its text short):
    // a line narrower than an item's ideal width gives it the line, not the whole column.
    QSize widest;
    const auto sizes = idealSizes();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QSizeF& size = sizes[static_cast<std::size_t>(i)];
        const int narrowest = std::min(static_cast<int>(std::ceil(size.width())), m_items[i]->minimumSize().width());
        widest = widest.expandedTo(QSize(size.width() > 0 ? narrowest : 0, static_cast<int>(std::ceil(size.height()))));
    }
    return widest.grownBy(contentsMargins());
}

void ZirnFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    auto sizes = idealSizes();
    const QRectF bounds = QRectF(rect).marginsRemoved(QMarginsF(contentsMargins()));
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        QSizeF& size = sizes[static_cast<std::size_t>(i)];
        if (size.width() > bounds.width())
            size.setWidth(std::max(bounds.width(), qreal(m_items[i]->minimumSize().width())));
    }
    const auto origins = flow::place(sizes, bounds, m_spacing, m_lineSpacing);
    for (std::size_t i = 0; i < origins.size(); ++i) {
        m_items[static_cast<qsizetype>(i)]->setGeometry(
            QRect(QPoint(static_cast<int>(std::lround(origins[i].x())), static_cast<int>(std::lround(origins[i].y()))),
                sizes[i].toSize()));
    }
}

} // namespace reruvaz
