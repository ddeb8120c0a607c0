#include "ReruVaz/Design/Sheets/ZirnVersionBadge.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

namespace reruvaz {

namespace {
constexpr qreal kPaddingX = 7;
constexpr qreal kPaddingY = 2.5;
} // namespace

ZirnVersionBadge::ZirnVersionBadge(const ZirnAppVersion& version, bool showBuild, QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(zirnFont(10, QFont::DemiBold, true));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(zirnEscapedMnemonic(caption(version, showBuild)));
}

QString ZirnVersionBadge::caption(const ZirnAppVersion& version, bool showBuild)
{
    QString text = QStringLiteral("v") + QString::fromStdString(version.shortVersion);
    if (showBuild)
        text += QStringLiteral(" (") + QString::fromStdString(version.buildNumber) + QStringLiteral(")");
    return text;
}

QSize ZirnVersionBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    return { static_cast<int>(std::ceil(metrics.horizontalAdvance(shown) + 2 * kPaddingX)),
        static_cast<int>(std::ceil(metrics.height() + 2 * kPaddingY)) };
}

void ZirnVersionBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    zirnPaintGlassShape(painter, rect(), height() / 2.0, ZirnGlassTokens::surface2(), ZirnGlassTokens::borderSubtle());
    painter.setFont(font());
    painter.setPen(ZirnGlassTokens::textSecondary());
    const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
}

} // namespace reruvaz
