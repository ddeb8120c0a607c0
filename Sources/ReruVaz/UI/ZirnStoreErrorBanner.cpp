#include "ReruVaz/UI/ZirnStoreErrorBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

namespace reruvaz {

using namespace ZirnViewParts;

ZirnStoreErrorBanner::ZirnStoreErrorBanner(const std::string& message, qreal fontSize, int padding, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(6);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(symbol("exclamationmark.triangle.fill", ZirnGlassTokens::warning(), 11));
    iconColumn->addStretch();
    row->addLayout(iconColumn);
    auto* text = label(message, fontSize, QFont::Normal, ZirnGlassTokens::textPrimary(), true);
    text->setObjectName(QStringLiteral("errorText"));
    row->addWidget(text, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void ZirnStoreErrorBanner::addIfError(
    QBoxLayout* layout, const std::optional<std::string>& error, qreal fontSize, int padding)
{
    if (!error || error->empty())
        return;
    auto* banner = new ZirnStoreErrorBanner(*error, fontSize, padding);
    banner->setObjectName(QStringLiteral("errorBanner"));
    layout->addWidget(banner);
}

QString ZirnStoreErrorBanner::message() const { return findChild<QLabel*>(QStringLiteral("errorText"))->text(); }

void ZirnStoreErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(ZirnGlassTokens::danger(), 0.16));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace reruvaz
