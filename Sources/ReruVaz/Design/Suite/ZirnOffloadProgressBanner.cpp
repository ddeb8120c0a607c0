#include "ReruVaz/Design/Suite/ZirnOffloadProgressBanner.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Suite/ZirnRoundedProgressBar.h"
#include "ReruVaz/Design/Suite/ZirnSuiteAccents.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"

namespace reruvaz {

using namespace ZirnViewParts;

namespace {

QLabel* capsuleLabel(
    const QString& text, const QColor& color, double fillOpacity, const QFont& font, int horizontal, int vertical)
{
    auto* result = new QLabel(text);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    const QColor fill = withOpacity(color, fillOpacity);
    result->setStyleSheet(QStringLiteral(
        "color: rgba(%1,%2,%3,%4); background: rgba(%5,%6,%7,%8); border-radius: 8px; padding: %9px %10px;")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue())
                              .arg(color.alphaF())
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue())
                              .arg(fill.alphaF())
                              .arg(vertical)
                              .arg(horizontal));
    return result;
}

} // namespace

QColor ZirnOffloadProgressBanner::accentColor(const ZirnRAMOffloadLiveProgress& progress)
{
    if (progress.isCompletedSummary)
        return ZirnGlassTokens::success();
    if (progress.livePressure == "critical")
        return ZirnGlassTokens::danger();
    if (progress.livePressure == "warning")
        return ZirnGlassTokens::warning();
    return suiteViolet;
}

std::string ZirnOffloadProgressBanner::percentText(double fraction)
{
    if (std::isnan(fraction))
        return "—%";
    // A file may hold any double: clamp while still in floating point so the conversion is defined.
    const double percent = std::round(std::clamp(fraction * 100.0, -1e15, 1e15));
    return std::to_string(static_cast<long long>(percent)) + "%";
}

double ZirnOffloadProgressBanner::fillWidth(double fraction, double width)
{
    if (!(fraction > 0))
        return 0;
    return std::max(6.0, std::min(fraction, 1e6) * width);
}

ZirnOffloadProgressBanner::PillState ZirnOffloadProgressBanner::pillState(
    int index, const ZirnRAMOffloadLiveProgress& progress)
{
    return { progress.isCompletedSummary || index < progress.stepIndex,
        progress.isRunning && index == progress.stepIndex };
}

ZirnOffloadProgressBanner::ZirnOffloadProgressBanner(ZirnRAMOffloadLiveProgress progress, ZirnLanguage language,
    bool compact, std::function<void()> onCancel, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
    , m_accent(accentColor(progress))
    , m_compact(compact)
{
    const auto t = [language](std::string_view en, std::string_view tr) { return zirnText(en, tr, language); };
    auto* column = new QVBoxLayout(this);
    column->setSpacing(compact ? 6 : 8);
    column->setContentsMargins(compact ? 10 : 14, compact ? 8 : 10, compact ? 10 : 14, compact ? 8 : 10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    if (progress.isRunning)
        header->addWidget(spinner(12));
    else
        header->addWidget(symbol("checkmark.seal.fill", ZirnGlassTokens::success(), compact ? 12 : 14));
    const std::string badge = progress.isCompletedSummary
        ? t("DONE", "TAMAMLANDI")
        : t("STEP ", "ADIM ") + std::to_string(progress.stepIndex) + "/" + std::to_string(progress.totalSteps);
    QFont badgeFont = QFont(QStringLiteral("monospace"));
    badgeFont.setStyleHint(QFont::Monospace);
    badgeFont.setBold(true);
    badgeFont.setPointSizeF(compact ? 9 : 9.5);
    auto* badgeLabel = capsuleLabel(qs(badge), m_accent, 0.24, badgeFont, 6, 2);
    badgeLabel->setObjectName(QStringLiteral("stepBadge"));
    header->addWidget(badgeLabel);
    auto* title = label(zirnText(progress.phaseTitleEN, progress.phaseTitleTR, language), compact ? 11 : 12.5,
        QFont::DemiBold, ZirnGlassTokens::textPrimary());
    title->setObjectName(QStringLiteral("phaseTitle"));
    header->addWidget(title);
    header->addStretch();
    header->addSpacing(4);
    if (progress.isRunning && progress.targetBytes >= 1) {
        auto* bytes = label(ZirnByteFormatter::format(progress.allocatedBytes) + " / "
                + ZirnByteFormatter::format(progress.targetBytes),
            compact ? 9.5 : 10.5, QFont::DemiBold, ZirnGlassTokens::textSecondary(), false, true);
        bytes->setObjectName(QStringLiteral("bytes"));
        header->addWidget(bytes);
    }
    auto* percent
        = label(percentText(progress.fractionCompleted), compact ? 10.5 : 11.5, QFont::Bold, m_accent, false, true);
    percent->setObjectName(QStringLiteral("percent"));
    header->addWidget(percent);
    if (progress.isRunning && onCancel) {
        auto* cancel = new ZirnGlassButton(qs(t("Cancel", "İptal")));
        cancel->setObjectName(QStringLiteral("cancel"));
        connect(cancel, &QAbstractButton::clicked, this, [onCancel] { onCancel(); });
        header->addWidget(cancel);
    } else if (!progress.isRunning && onDismiss) {
        auto* dismiss = new QToolButton;
        dismiss->setObjectName(QStringLiteral("dismiss"));
        // A bare "x": it says what it does on hover, and a screen reader says it.
        dismiss->setToolTip(qs(t("Dismiss", "Kapat")));
        dismiss->setAccessibleName(dismiss->toolTip());
        dismiss->setAutoRaise(true);
        dismiss->setIcon(ZirnSymbols::icon("xmark", ZirnGlassTokens::textMuted(), 10));
        connect(dismiss, &QToolButton::clicked, this, [onDismiss] { onDismiss(); });
        header->addWidget(dismiss);
    }
    column->addLayout(header);
    auto* bar = new ZirnRoundedProgressBar(progress.fractionCompleted, &ZirnOffloadProgressBanner::fillWidth,
        { QColor(255, 255, 255, 26), withOpacity(m_accent, 0.75), m_accent }, compact ? 5 : 7);
    bar->setObjectName(QStringLiteral("offloadBar"));
    column->addWidget(bar);

    if (const auto detail = zirnText(progress.detailEN, progress.detailTR, language); !detail.empty()) {
        auto* detailLabel
            = label(detail, compact ? 9.5 : 10.5, QFont::Normal, ZirnGlassTokens::textSecondary(), compact, true);
        detailLabel->setObjectName(QStringLiteral("detail"));
        detailLabel->setMaximumHeight(detailLabel->fontMetrics().lineSpacing() * (compact ? 2 : 1) + 2);
        column->addWidget(detailLabel);
    }

    if (!compact) {
        struct Pill {
            const char* en;
            const char* tr;
        };
        const Pill pills[]
            = { { "1. Measure RAM", "1. Bellek Ölçümü" }, { "2. Freeze Idle Apps", "2. Pasifleri Dondur" },
                  { "3. Swap Wave", "3. Swap Dalgası" }, { "4. Release & Verify", "4. İade & Sonuç" } };
        m_pillGrid = new QGridLayout;
        m_pillGrid->setSpacing(6);
        for (int index = 1; index <= 4; ++index) {
            const auto state = pillState(index, progress);
            const QColor color = state.done ? ZirnGlassTokens::success()
                : state.current             ? m_accent
                                            : ZirnGlassTokens::textMuted();
            auto* pill = new QWidget;
            pill->setObjectName(QStringLiteral("pill%1").arg(index));
            pill->setProperty("fillOpacity", state.current ? 0.22 : state.done ? 0.14 : 0.06);
            pill->setStyleSheet(QStringLiteral("#pill%1 { background: rgba(%2,%3,%4,%5); border-radius: 9px; }")
                                    .arg(index)
                                    .arg(color.red())
                                    .arg(color.green())
                                    .arg(color.blue())
                                    .arg(color.alphaF() * pill->property("fillOpacity").toDouble()));
            pill->setAttribute(Qt::WA_StyledBackground);
            auto* row = new QHBoxLayout(pill);
            row->setContentsMargins(7, 3, 7, 3);
            row->setSpacing(4);
            row->addStretch();
            auto* icon = symbol(state.done ? "checkmark.circle.fill"
                    : state.current        ? "bolt.circle.fill"
                                           : "circle",
                color, 10);
            row->addWidget(icon);
            row->addWidget(label(zirnText(pills[index - 1].en, pills[index - 1].tr, language), 9.5,
                state.done || state.current ? QFont::DemiBold : QFont::Normal, color));
            row->addStretch();
            m_pills.push_back(pill);
        }
        column->addLayout(m_pillGrid);
        placePills();
    }
}

void ZirnOffloadProgressBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePills();
}

// As many columns of at least 135 points as the width holds, the pills filling their cells.
void ZirnOffloadProgressBanner::placePills()
{
    if (!m_pillGrid)
        return;
    const int inner = width() - 28;
    const int columns = std::clamp((inner + 6) / (135 + 6), 1, 4);
    for (auto* pill : m_pills)
        m_pillGrid->removeWidget(pill);
    for (int column = 0; column < 4; ++column)
        m_pillGrid->setColumnStretch(column, column < columns ? 1 : 0);
    for (std::size_t index = 0; index < m_pills.size(); ++index)
        m_pillGrid->addWidget(m_pills[index], static_cast<int>(index) / columns, static_cast<int>(index) % columns);
}

void ZirnOffloadProgressBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_compact ? 10 : 11;
    painter.setBrush(withOpacity(m_accent, 0.12));
    painter.setPen(QPen(withOpacity(m_accent, 0.4), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace reruvaz
