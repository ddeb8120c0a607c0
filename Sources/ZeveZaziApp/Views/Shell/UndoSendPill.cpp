#include "ZeveZaziApp/Views/Shell/UndoSendPill.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

UndoSendPill::UndoSendPill(reruvaz::ZirnLanguage language, QWidget* parent)
    : QWidget(parent)
    , m_language(language)
{
    setObjectName(QStringLiteral("UndoSendPill"));
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(reruvaz::ZirnSymbols::pixmap("paperplane.circle.fill", accent, 17, devicePixelRatioF()));
    row->addWidget(symbol);
    m_status = new QLabel(this);
    m_status->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    // One line: a long recipient list is cut by the layout, never wrapped.
    m_status->setWordWrap(false);
    m_status->setMaximumWidth(maximumStatusWidth);
    row->addWidget(m_status, 1);
    m_undo = new QPushButton(QString::fromStdString(reruvaz::zirnText("Undo", "Geri Al", language)), this);
    m_undo->setCursor(Qt::PointingHandCursor);
    // The window's Ctrl+Z undoes the newest send; the hover says so.
    m_undo->setToolTip(QString::fromStdString(reruvaz::zirnText("Undo (Ctrl+Z)", "Geri Al (Ctrl+Z)", language)));
    m_undo->setStyleSheet(QStringLiteral("QPushButton { color: black; font-weight: bold; background: %1;"
                                         " border: none; border-radius: 11px; padding: 5px 12px; }")
                              .arg(reruvaz::ZirnGlassTokens::warning().name(QColor::HexArgb)));
    row->addWidget(m_undo);
    connect(m_undo, &QPushButton::clicked, this, [this] { Q_EMIT undoRequested(m_id); });
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.45 * 255)));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 5);
    setGraphicsEffect(shadow);
}

QString UndoSendPill::statusText(const QString& to, std::int64_t remainingSeconds, reruvaz::ZirnLanguage language)
{
    const std::string seconds = std::to_string(remainingSeconds);
    // A suggestion picked in the composer leaves ", " after the last address: not shown.
    std::string recipients = to.toStdString();
    while (!recipients.empty() && (recipients.back() == ',' || recipients.back() == ' '))
        recipients.pop_back();
    return QString::fromStdString(reruvaz::zirnText("Sending to " + recipients + " in " + seconds + "s…",
        recipients + " adresine " + seconds + " sn içinde gönderiliyor…", language));
}

void UndoSendPill::setPending(const QString& id, const QString& to, std::int64_t remainingSeconds)
{
    m_id = id;
    m_status->setText(statusText(to, remainingSeconds, m_language));
    adjustSize();
}

void UndoSendPill::setLanguage(reruvaz::ZirnLanguage language)
{
    m_language = language;
    m_undo->setText(QString::fromStdString(reruvaz::zirnText("Undo", "Geri Al", language)));
    m_undo->setToolTip(QString::fromStdString(reruvaz::zirnText("Undo (Ctrl+Z)", "Geri Al (Ctrl+Z)", language)));
    adjustSize();
}

void UndoSendPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, QColor(0, 0, 0, static_cast<int>(0.88 * 255)));
    QColor border = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    border.setAlphaF(0.65f);
    painter.setPen(QPen(border, 1.2));
    painter.drawPath(path);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_UndoSendPill.cpp"
