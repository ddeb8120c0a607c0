#include "ReruVaz/UI/ZirnAppBudgetSummaryBlock.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/VisibleText.h"
#include "ReruVaz/UI/ZirnCompactProgressBar.h"
#include "ReruVaz/UI/ZirnToneColor.h"

namespace reruvaz {

using namespace ZirnViewParts;
namespace V = ZirnCreditsViewValues;

namespace {

class WarningRow final : public QWidget {
public:
    WarningRow(const ZirnBudgetWarning& warning)
        : m_color(warning.isCritical() ? ZirnGlassTokens::danger() : ZirnGlassTokens::warning())
    {
        setObjectName(QString::fromStdString(warning.id()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(6);
        auto* iconColumn = new QVBoxLayout;
        iconColumn->setContentsMargins(0, 1, 0, 0);
        iconColumn->addWidget(symbol(
            warning.isCritical() ? "exclamationmark.octagon.fill" : "exclamationmark.triangle.fill", m_color, 11));
        iconColumn->addStretch();
        row->addLayout(iconColumn);
        // The gateway's own words, as one plain line.
        row->addWidget(
            label(text::asPlainLine(warning.message), 11, QFont::Normal, ZirnGlassTokens::textPrimary(), true), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(withOpacity(m_color, 0.14));
        painter.setPen(QPen(withOpacity(m_color, 0.32), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_color;
};

QWidget* spendRow(const std::string& title, double spent, std::optional<double> cap, std::optional<double> gatewayRatio,
    ZirnLanguage language)
{
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(label(title, 11, QFont::Normal, ZirnGlassTokens::textSecondary()));
    line->addStretch();
    const bool capped = cap && *cap > 0;
    auto* amount
        = label(V::spendAmountText(spent, cap, gatewayRatio, language), 11, capped ? QFont::Medium : QFont::Normal,
            capped ? ZirnGlassTokens::textPrimary() : ZirnGlassTokens::textSecondary(), false, true);
    amount->setObjectName(QStringLiteral("amount"));
    line->addWidget(amount);
    column->addLayout(line);
    if (capped) {
        const double ratio = V::effectiveRatio(spent, cap, gatewayRatio).value_or(0);
        column->addWidget(new ZirnCompactProgressBar(ratio, toneColor(V::spendTint(ratio))));
    }
    return row;
}

} // namespace

ZirnAppBudgetSummaryBlock::ZirnAppBudgetSummaryBlock(std::string appName, std::optional<ZirnAppBudgetStatus> budget,
    std::vector<ZirnBudgetWarning> warnings, ZirnLanguage language, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(symbol("gauge.with.dots.needle.33percent", ZirnGlassTokens::textSecondary(), 11));
    title->addWidget(label(zirnText(appName + " Spending", appName + " Harcaması", language), 11.5, QFont::DemiBold,
        ZirnGlassTokens::textPrimary()));
    title->addStretch();
    if (budget && (budget->exceeded || budget->nearLimit)) {
        const QColor color = budget->exceeded ? ZirnGlassTokens::danger() : ZirnGlassTokens::warning();
        auto* badge = chip(budget->exceeded ? zirnText("Cap Reached", "Limit Doldu", language)
                                            : zirnText("Near Cap", "Limite Yakın", language),
            color);
        badge->setFont(badge->font());
        badge->setObjectName(QStringLiteral("badge"));
        title->addWidget(badge);
    }
    column->addLayout(title);

    if (budget) {
        column->addWidget(spendRow(zirnText("Today", "Bugün", language), budget->spentTodayCredits,
            budget->dailyLimitCredits, budget->dailyRatio, language));
        column->addWidget(spendRow(zirnText("This Month", "Bu Ay", language), budget->spentMonthCredits,
            budget->monthlyLimitCredits, budget->monthlyRatio, language));
    } else {
        column->addWidget(label(zirnText("No spending cap configured for " + appName + " yet.",
                                    appName + " için henüz harcama limiti tanımlanmadı.", language),
            11, QFont::Normal, ZirnGlassTokens::textMuted(), true));
    }
    if (!warnings.empty()) {
        auto* list = new QVBoxLayout;
        list->setSpacing(5);
        for (const auto& warning : warnings)
            list->addWidget(new WarningRow(warning));
        column->addLayout(list);
    }
}

} // namespace reruvaz
