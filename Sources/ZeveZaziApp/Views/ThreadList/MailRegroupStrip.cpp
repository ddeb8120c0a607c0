#include "ZeveZaziApp/Views/ThreadList/MailRegroupStrip.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"

namespace zevezazi {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;

constexpr int sideMargin = 12;
constexpr int barHeight = 2;

} // namespace

MailRegroupStrip::MailRegroupStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("regroupStrip"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sideMargin, 5, sideMargin, 5 + barHeight + 2);
    layout->setSpacing(0);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("regroupProgress"));
    m_text->setFont(reruvaz::zirnFont(10.5, QFont::Medium));
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(Tokens::textSecondary().name(QColor::HexArgb)));
    layout->addWidget(m_text);
}

void MailRegroupStrip::setProgress(double share, const QString& text)
{
    const double clamped = std::clamp(share, 0.0, 1.0);
    if (clamped == m_share && text == m_text->text())
        return;
    m_share = clamped;
    m_text->setText(text);
    update();
}

QString MailRegroupStrip::text() const { return m_text->text(); }

void MailRegroupStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(sideMargin, height() - barHeight - 4, std::max(0, width() - 2 * sideMargin), barHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(Tokens::borderSubtle());
    p.drawRoundedRect(track, 1, 1);
    p.setBrush(reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt));
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * m_share, track.height()), 1, 1);
}

} // namespace zevezazi
