#include "ReruVaz/Design/Glass/ZirnWrapRow.h"

#include <QResizeEvent>

#include <algorithm>

namespace reruvaz {

ZirnWrapRow::ZirnWrapRow(QWidget* parent)
    : QWidget(parent)
    , m_row(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
}

void ZirnWrapRow::setParts(QLayout* leading, QLayout* trailing, int leadingWidth, Qt::Alignment trailingAlignment)
{
    m_leading = leading;
    m_trailing = trailing;
    m_leadingWidth = leadingWidth;
    m_trailingAlignment = trailingAlignment;
    m_row->addLayout(leading, 1);
    m_row->addLayout(trailing);
    m_arranged = false;
    arrange(width());
}

void ZirnWrapRow::setTrailingStaysInTheCorner(bool corner)
{
    m_corner = corner;
    m_arranged = false;
    arrange(width());
}

QSize ZirnWrapRow::minimumSizeHint() const
{
    // What the stacked arrangement needs: the row may always be that narrow.
    const QMargins margins = m_row->contentsMargins();
    const int width
        = std::max(m_leading ? m_leading->minimumSize().width() : 0, m_trailing ? m_trailing->sizeHint().width() : 0);
    return { margins.left() + margins.right() + width, QWidget::minimumSizeHint().height() };
}

void ZirnWrapRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void ZirnWrapRow::arrange(int width)
{
    if (!m_leading || !m_trailing)
        return;
    const QMargins margins = m_row->contentsMargins();
    const bool sideBySide = width
        >= margins.left() + margins.right() + m_leadingWidth + m_row->spacing() + m_trailing->sizeHint().width();
    const auto stacked = m_corner ? QBoxLayout::BottomToTop : QBoxLayout::TopToBottom;
    const auto direction = sideBySide ? QBoxLayout::LeftToRight : stacked;
    if (m_row->direction() == direction && m_arranged)
        return;
    m_arranged = true;
    m_row->setDirection(direction);
    const Qt::Alignment stackedAlignment = m_corner ? Qt::AlignRight : Qt::AlignLeft;
    m_row->setAlignment(m_trailing, sideBySide ? m_trailingAlignment : stackedAlignment);
    // Laid out again now, not a loop turn later: nothing is drawn in the old arrangement.
    m_row->activate();
}

} // namespace reruvaz
