#include "ZeveZaziApp/Views/Common/MailLabelPill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"

namespace zevezazi {

namespace tokens = reruvaz::ZirnGlassTokens;

MailLabelPill::MailLabelPill(const MailLabel& label, bool compact, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_color(mailcontrols::mailColor(label.hexColor))
{
    const auto metrics = mailcontrols::labelPillMetrics(compact);
    auto* row = new QHBoxLayout(this);
    const int horizontal = static_cast<int>(std::lround(metrics.horizontalPadding));
    const int vertical = static_cast<int>(std::lround(metrics.verticalPadding));
    row->setContentsMargins(horizontal, vertical, horizontal, vertical);
    row->setSpacing(3);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(reruvaz::ZirnSymbols::pixmap(
        label.symbolName, m_color, static_cast<int>(std::lround(metrics.symbolSize)), devicePixelRatioF()));
    row->addWidget(symbol);
    auto* name = reruvaz::zirnPlainLabel(
        QString::fromStdString(label.name), reruvaz::zirnFont(metrics.nameSize, QFont::DemiBold), m_color);
    name->setObjectName(QStringLiteral("labelPillName"));
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(name);
    if (onRemove) {
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("labelPillRemove"));
        remove->setAutoRaise(true);
        remove->setIcon(reruvaz::ZirnSymbols::icon("xmark", m_color, 8));
        remove->setIconSize(QSize(8, 8));
        remove->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0}"));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
        row->addWidget(remove);
        m_remove = remove;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

namespace {

void paintCapsule(QPainter& painter, const QRectF& box, const QColor& colour)
{
    const QRectF shape = box.adjusted(0.35, 0.35, -0.35, -0.35);
    const qreal radius = shape.height() / 2;
    QColor fill = colour;
    fill.setAlphaF(0.16f);
    QColor line = colour;
    line.setAlphaF(0.38f);
    painter.setPen(QPen(line, 0.7));
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, radius, radius);
}

} // namespace

void MailLabelPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCapsule(painter, QRectF(rect()), m_color);
}

QSizeF MailLabelPill::measure(const MailLabel& label, bool compact)
{
    const auto metrics = mailcontrols::labelPillMetrics(compact);
    const QFontMetricsF name(reruvaz::zirnFont(metrics.nameSize, QFont::DemiBold));
    const qreal horizontal = std::lround(metrics.horizontalPadding);
    const qreal vertical = std::lround(metrics.verticalPadding);
    const qreal symbol = std::lround(metrics.symbolSize);
    return QSizeF(std::ceil(2 * horizontal + symbol + 3 + name.horizontalAdvance(QString::fromStdString(label.name))),
        std::ceil(2 * vertical + std::max<qreal>(symbol, name.height())));
}

qreal MailLabelPill::paint(QPainter& painter, QPointF origin, const MailLabel& label, bool compact)
{
    const auto metrics = mailcontrols::labelPillMetrics(compact);
    const QColor colour = mailcontrols::mailColor(label.hexColor);
    const QRectF box(origin, measure(label, compact));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintCapsule(painter, box, colour);
    const qreal horizontal = std::lround(metrics.horizontalPadding);
    const int symbol = static_cast<int>(std::lround(metrics.symbolSize));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(QPointF(box.left() + horizontal, box.center().y() - symbol / 2.0),
        reruvaz::ZirnSymbols::pixmap(label.symbolName, colour, symbol, dpr));
    painter.setFont(reruvaz::zirnFont(metrics.nameSize, QFont::DemiBold));
    painter.setPen(colour);
    const qreal x = box.left() + horizontal + symbol + 3;
    // A name is user text: one plain line.
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::TextSingleLine,
        QString::fromStdString(label.name));
    painter.restore();
    return box.width();
}

MailGlassPicker::MailGlassPicker(Options options, std::function<void(std::size_t)> onPick, QWidget* parent)
    : QToolButton(parent)
    , m_options(std::move(options))
    , m_menu(new QMenu(this))
{
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setCursor(Qt::PointingHandCursor);
    for (std::size_t i = 0; i < m_options.labels.size(); ++i) {
        auto* action = m_menu->addAction(reruvaz::zirnEscapedMnemonic(QString::fromStdString(m_options.labels[i])));
        if (m_options.selection == i)
            action->setIcon(reruvaz::ZirnSymbols::icon("checkmark", palette().color(QPalette::WindowText), 12));
        connect(action, &QAction::triggered, this, [onPick, i] { onPick(i); });
    }
    if (m_options.minWidth)
        setMinimumWidth(*m_options.minWidth);
    setToolTip(QString::fromStdString(m_options.selectionText));
}

QSize MailGlassPicker::sizeHint() const
{
    const QFontMetrics text(reruvaz::zirnFont(12, QFont::Medium));
    int width = 10 + text.horizontalAdvance(QString::fromStdString(m_options.selectionText)) + 6 + 4 + 10 + 10;
    if (m_options.selectionSymbol)
        width += 11 + 6;
    return { std::max(width, m_options.minWidth.value_or(0)), text.height() + 12 };
}

void MailGlassPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    reruvaz::zirnPaintGlassShape(painter, QRectF(rect()), 8, tokens::surface2(), tokens::borderSubtle());
    qreal x = 10;
    const qreal middle = height() / 2.0;
    if (m_options.selectionSymbol) {
        const auto symbol = reruvaz::ZirnSymbols::pixmap(*m_options.selectionSymbol,
            reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), 11, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, middle - 5.5), symbol);
        x += 11 + 6;
    }
    const QFont font = reruvaz::zirnFont(12, QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const qreal chevronX = width() - 10 - 10;
    const QRectF textRect(x, 0, std::max<qreal>(0, chevronX - 4 - x), height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(
            QString::fromStdString(m_options.selectionText), Qt::ElideRight, static_cast<int>(textRect.width())));
    const auto chevron
        = reruvaz::ZirnSymbols::pixmap("chevron.up.chevron.down", tokens::textMuted(), 10, devicePixelRatioF());
    painter.drawPixmap(QPointF(chevronX, middle - 5), chevron);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailLabelPill.cpp"
