#include "ReruVaz/Design/Suite/ZirnVirtualMemoryHeaderPill.h"

#include <QPainter>
#include <cmath>

#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Suite/ZirnSuiteAccents.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"

namespace reruvaz {

using ZirnViewParts::qs;
using ZirnViewParts::withOpacity;

namespace {

constexpr qreal dotSize = 6;
constexpr int symbolSize = 10;
constexpr qreal spacing = 5;

QFont titleFont() { return zirnFont(11, QFont::DemiBold, true); }

} // namespace

QColor ZirnVirtualMemoryHeaderPill::toneColor(const ZirnVirtualMemorySummary& summary)
{
    if (summary.pressureLevel == "critical")
        return ZirnGlassTokens::danger();
    if (summary.isZirnRAMVirtualExpansionActive())
        return suiteViolet;
    if (summary.pressureLevel == "warning")
        return ZirnGlassTokens::warning();
    return suiteCyan;
}

std::string ZirnVirtualMemoryHeaderPill::pillTitle(const ZirnVirtualMemorySummary& summary, ZirnLanguage language)
{
    const auto badge = summary.compactBadgeText();
    return zirnText("VM", "Sanal Bellek", language) + (badge.empty() ? std::string(" ON") : ": " + badge);
}

std::string ZirnVirtualMemoryHeaderPill::tooltipText(const ZirnVirtualMemorySummary& summary, ZirnLanguage language)
{
    if (summary.isAnyVirtualMemoryActive())
        return zirnText("Virtual Memory active — click to open ZirnRAM",
            "Sanal Bellek aktif — ZirnRAM ile yönetmek için tıklayın", language);
    return zirnText("Virtual Memory on standby — click to open ZirnRAM",
        "Sanal Bellek hazır — ZirnRAM ile yönetmek için tıklayın", language);
}

ZirnVirtualMemoryHeaderPill::ZirnVirtualMemoryHeaderPill(
    ZirnVirtualMemorySummary summary, ZirnLanguage language, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent)
    , m_summary(std::move(summary))
    , m_tone(toneColor(m_summary))
{
    setText(qs(pillTitle(m_summary, language)));
    setToolTip(qs(tooltipText(m_summary, language)).toHtmlEscaped());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
        else
            suitepresence::launch(ZirnSuiteApp::zirnRAM);
    });
}

QSize ZirnVirtualMemoryHeaderPill::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    const qreal width = 9 * 2 + dotSize + spacing + symbolSize + spacing + metrics.horizontalAdvance(text());
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 8)));
}

void ZirnVirtualMemoryHeaderPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    painter.setBrush(withOpacity(m_tone, 0.2));
    painter.setPen(QPen(withOpacity(m_tone, 0.45), 1));
    painter.drawRoundedRect(bounds, radius, radius);
    qreal x = 9;
    const qreal middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_tone);
    painter.drawEllipse(QRectF(x, middle - dotSize / 2, dotSize, dotSize));
    x += dotSize + spacing;
    painter.drawPixmap(QRectF(x, middle - symbolSize / 2.0, symbolSize, symbolSize),
        ZirnSymbols::pixmap(
            m_summary.isZirnRAMVirtualExpansionActive() ? "externaldrive.badge.timemachine" : "memorychip", m_tone,
            symbolSize, devicePixelRatioF()),
        QRectF());
    x += symbolSize + spacing;
    painter.setFont(titleFont());
    painter.setPen(m_tone);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace reruvaz
