#include "ZeveZaziApp/Views/Common/MailSidewaysStrip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

namespace {

// How far the row fades out at a cut edge.
constexpr int fadeWidth = 28;

QToolButton* arrowButton(bool forward, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(forward ? QStringLiteral("stripForward") : QStringLiteral("stripBack"));
    // The pills are the Tab stops; the arrows are for the pointer, as a scroll bar's are.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRepeat(true);
    QIcon icon;
    for (const auto& [mode, colour] : { std::pair { QIcon::Normal, reruvaz::ZirnGlassTokens::textPrimary() },
             std::pair { QIcon::Disabled, reruvaz::ZirnGlassTokens::textMuted() } }) {
        QPixmap face = reruvaz::ZirnSymbols::pixmap("chevron.right", colour, 10, button->devicePixelRatioF());
        // There is no left chevron among the symbols: the right one, mirrored.
        if (!forward)
            face = face.transformed(QTransform().scale(-1, 1));
        icon.addPixmap(face, mode);
    }
    button->setIcon(icon);
    button->setIconSize(QSize(10, 10));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 9px; background: %1; }"
                                         "QToolButton:disabled { background: %2; }")
                              .arg(reruvaz::ZirnGlassTokens::surface2().name(QColor::HexArgb),
                                  reruvaz::ZirnGlassTokens::surface1().name(QColor::HexArgb)));
    button->setFixedSize(18, 18);
    return button;
}

} // namespace

MailSidewaysStrip::MailSidewaysStrip(QWidget* row, reruvaz::ZirnLanguage language, QMargins margins, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(margins);
    layout->setSpacing(4);
    m_back = arrowButton(false, this);
    m_forward = arrowButton(true, this);
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_area->setWidgetResizable(true);
    // Its pills take the focus; the strip keeps none.
    reruvaz::zirnMakeScrollPane(m_area, Qt::NoFocus);
    m_area->setWidget(row);
    row->setAutoFillBackground(false); // setWidget turned it on; the pane's ground shows through
    m_area->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_back, 0, Qt::AlignVCenter);
    layout->addWidget(m_area, 1);
    layout->addWidget(m_forward, 0, Qt::AlignVCenter);
    setFixedHeight(row->sizeHint().height() + margins.top() + margins.bottom());

    // The row itself goes transparent toward a cut edge, so whatever lies under the strip shows
    // through as it does elsewhere.
    m_fade = new QGraphicsOpacityEffect(m_area->viewport());
    m_fade->setOpacity(1.0);
    m_area->viewport()->setGraphicsEffect(m_fade);

    connect(m_back, &QAbstractButton::clicked, this, [this] { scrollBy(-m_area->viewport()->width() * 2 / 3); });
    connect(m_forward, &QAbstractButton::clicked, this, [this] { scrollBy(m_area->viewport()->width() * 2 / 3); });
    QScrollBar* bar = m_area->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { refresh(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { refresh(); });
    m_area->viewport()->installEventFilter(this);
    watchRowParts(row);
    setLanguage(language);
    refresh();
}

void MailSidewaysStrip::setLanguage(reruvaz::ZirnLanguage language)
{
    const auto name = [language](std::string_view en, std::string_view tr) {
        return toQString(reruvaz::zirnText(en, tr, language));
    };
    m_back->setAccessibleName(name("Scroll Left", "Sola Kaydır"));
    m_back->setToolTip(m_back->accessibleName());
    m_forward->setAccessibleName(name("Scroll Right", "Sağa Kaydır"));
    m_forward->setToolTip(m_forward->accessibleName());
}

void MailSidewaysStrip::watchRowParts(QObject* part)
{
    // Presses land on the pills, not the row: each pill is watched, also those added later.
    part->installEventFilter(this);
    for (QObject* child : part->children()) {
        if (child->isWidgetType())
            watchRowParts(child);
    }
}

void MailSidewaysStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void MailSidewaysStrip::scrollBy(int pixels)
{
    QScrollBar* bar = m_area->horizontalScrollBar();
    bar->setValue(bar->value() + pixels);
}

void MailSidewaysStrip::refresh()
{
    // Whether the row is cut depends on the strip's own width, never on the arrows beside it, so
    // showing them cannot make them unneeded.
    const QMargins margins = layout()->contentsMargins();
    const bool cut = m_row->sizeHint().width() > width() - margins.left() - margins.right();
    if (m_back->isVisibleTo(this) != cut) {
        m_back->setVisible(cut);
        m_forward->setVisible(cut);
    }
    const QScrollBar* bar = m_area->horizontalScrollBar();
    const bool before = cut && bar->value() > bar->minimum();
    const bool after = cut && bar->value() < bar->maximum();
    m_back->setEnabled(before);
    m_forward->setEnabled(after);
    const int shown = m_area->viewport()->width();
    if (!before && !after) {
        m_fade->setEnabled(false);
        return;
    }
    const qreal fade = std::min<qreal>(fadeWidth, shown / 3.0);
    QLinearGradient mask(0, 0, std::max(shown, 1), 0);
    mask.setColorAt(0, before ? Qt::transparent : Qt::black);
    mask.setColorAt(fade / std::max(shown, 1), Qt::black);
    mask.setColorAt(1 - fade / std::max(shown, 1), Qt::black);
    mask.setColorAt(1, after ? Qt::transparent : Qt::black);
    m_fade->setOpacityMask(QBrush(mask));
    m_fade->setEnabled(true);
}

bool MailSidewaysStrip::eventFilter(QObject* watched, QEvent* event)
{
    QScrollBar* bar = m_area->horizontalScrollBar();
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto* added = static_cast<QChildEvent*>(event)->child(); added && added->isWidgetType())
            watchRowParts(added);
        return false;
    case QEvent::Wheel: {
        if (watched != m_area->viewport() || bar->maximum() <= 0)
            return false;
        const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
        const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
        // One notch of 120 moves about a tab's width.
        bar->setValue(bar->value() - delta * 60 / 120);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        m_pressed = true;
        m_dragging = false;
        m_pressX = press->globalPosition().toPoint().x();
        m_pressValue = bar->value();
        return false; // the pill still takes its press
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!m_pressed || !(move->buttons() & Qt::LeftButton))
            return false;
        const int moved = move->globalPosition().toPoint().x() - m_pressX;
        if (!m_dragging) {
            if (bar->maximum() <= 0 || std::abs(moved) < QApplication::startDragDistance())
                return false;
            m_dragging = true;
            // The pill under the pointer moves along with the row: let go, it is not clicked.
            if (auto* button = qobject_cast<QAbstractButton*>(watched))
                button->setDown(false);
        }
        bar->setValue(m_pressValue - moved);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || !m_pressed)
            return false;
        m_pressed = false;
        if (!std::exchange(m_dragging, false))
            return false;
        if (auto* button = qobject_cast<QAbstractButton*>(watched))
            button->setDown(false);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zevezazi
