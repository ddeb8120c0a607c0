#include "ReruVaz/Design/Suite/ZirnVirtualMemoryGaugeCard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Suite/ZirnRoundedProgressBar.h"
#include "ReruVaz/Design/Suite/ZirnSuiteAccents.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ReruVaz/Suite/ZirnSuiteCLIBridge.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"

namespace reruvaz {

using namespace ZirnViewParts;

namespace {

const QColor mint(71, 230, 193);

std::string fmt(std::int64_t bytes) { return ZirnByteFormatter::format(bytes); }

// Rounded half away from zero after clamping, so any double gives a defined whole number.
std::string wholePercent(double percent)
{
    if (!std::isfinite(percent))
        percent = 0;
    return std::to_string(static_cast<long long>(std::round(std::clamp(percent, 0.0, 100.0))));
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

QLabel* capsule(
    const std::string& text, const QColor& foreground, const QColor& background, qreal size, bool monospaced)
{
    auto* result = label(text, size, monospaced ? QFont::Bold : QFont::DemiBold, foreground, false, monospaced);
    result->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 8px; padding: 2px 7px;")
                              .arg(background.red())
                              .arg(background.green())
                              .arg(background.blue())
                              .arg(background.alphaF()));
    return result;
}

QWidget* gauge(
    const std::string& title, const std::string& value, double fraction, const QColor& tint, const char* name)
{
    auto* box = new QWidget;
    box->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->addWidget(label(title, 10, QFont::Bold, ZirnGlassTokens::textSecondary()));
    row->addStretch();
    auto* valueLabel = label(value, 10.5, QFont::DemiBold, ZirnGlassTokens::textPrimary(), false, true);
    valueLabel->setObjectName(QStringLiteral("value"));
    row->addWidget(valueLabel);
    column->addLayout(row);
    auto* bar = new ZirnRoundedProgressBar(fraction, &ZirnVirtualMemoryGaugeCard::gaugeFillWidth,
        { QColor(255, 255, 255, 20), tint, withOpacity(tint, 0.55) }, 6);
    bar->setObjectName(QStringLiteral("gaugeBar"));
    column->addWidget(bar);
    return box;
}

} // namespace

QColor ZirnVirtualMemoryGaugeCard::statusColor(const ZirnVirtualMemorySummary& summary)
{
    if (summary.pressureLevel == "critical")
        return ZirnGlassTokens::danger();
    if (summary.isZirnRAMVirtualExpansionActive())
        return suiteViolet;
    if (summary.swapUsedBytes >= 1)
        return suiteCyan;
    return ZirnGlassTokens::success();
}

double ZirnVirtualMemoryGaugeCard::gaugeFillWidth(double fraction, double width)
{
    if (!(fraction > 0))
        return 0;
    return std::max(4.0, fraction >= 1 ? width : fraction * width);
}

std::string ZirnVirtualMemoryGaugeCard::physicalValueText(const ZirnVirtualMemorySummary& summary)
{
    return fmt(summary.physicalUsedBytes) + " / " + fmt(summary.physicalTotalBytes) + " ("
        + wholePercent(summary.physicalUsedPercent()) + "%)";
}

std::string ZirnVirtualMemoryGaugeCard::virtualValueText(const ZirnVirtualMemorySummary& summary, ZirnLanguage language)
{
    if (summary.totalVirtualAllocatedBytes() < 1)
        return zirnText("0 B (Standby)", "0 B (Boşta)", language);
    return fmt(summary.totalVirtualUsedBytes()) + " / " + fmt(summary.totalVirtualAllocatedBytes()) + " ("
        + wholePercent(summary.virtualUsedPercent()) + "%)";
}

ZirnVirtualMemoryGaugeCard::Figure ZirnVirtualMemoryGaugeCard::figure(
    int index, const ZirnVirtualMemorySummary& s, ZirnLanguage language)
{
    const auto t = [language](std::string_view en, std::string_view tr) { return zirnText(en, tr, language); };
    const auto nonEmpty = [](std::string text) { return text.empty() ? std::nullopt : std::optional(std::move(text)); };
    switch (index) {
    case 1: {
        std::optional<std::string> detail;
        if (s.swapTotalBytes >= 1)
            detail = wholePercent(s.swapUsedPercent()) + "% • " + (s.swapEncrypted ? "AES-XTS" : "Plain");
        return { s.swapFileCount < 1 ? "Linux Swap" : "Linux Swap (" + std::to_string(s.swapFileCount) + ")",
            fmt(s.swapUsedBytes) + " / " + fmt(s.swapTotalBytes), detail,
            s.swapUsedBytes >= 1 ? suiteCyan : ZirnGlassTokens::textSecondary() };
    }
    case 2:
        return { t("mmap Disk Pools", "Disk Bellek Havuzu"),
            s.activeDiskPoolCount < 1 ? t("Off", "Kapalı")
                                      : fmt(s.diskPoolActualDiskBytes) + " / " + fmt(s.diskPoolVirtualBytes),
            nonEmpty(joined(s.diskPoolNames)),
            s.activeDiskPoolCount >= 1 ? suiteViolet : ZirnGlassTokens::textMuted() };
    case 3:
        return { t("Virtual Disk", "Sanal Disk"),
            s.mountedSparseDiskCount < 1 ? t("Off", "Kapalı")
                                         : fmt(s.sparseDiskActualBytes) + " / " + fmt(s.sparseDiskVirtualBytes),
            nonEmpty(joined(s.sparseDiskNames)), s.mountedSparseDiskCount >= 1 ? mint : ZirnGlassTokens::textMuted() };
    default:
        return { t("RAM-Disk / Frozen", "RAM-Disk / Donuk"),
            s.mountedRAMDiskCount < 1 ? std::to_string(s.frozenAppCount) + " " + t("frozen", "donuk")
                                      : fmt(s.ramDiskTotalBytes),
            s.reclaimedFromFrozenBytes >= 1 ? std::optional("↓ " + fmt(s.reclaimedFromFrozenBytes))
                                            : nonEmpty(joined(s.ramDiskNames)),
            s.mountedRAMDiskCount >= 1 || s.frozenAppCount >= 1 ? ZirnGlassTokens::warning()
                                                                : ZirnGlassTokens::textMuted() };
    }
}

ZirnVirtualMemoryGaugeCard::ZirnVirtualMemoryGaugeCard(ZirnVirtualMemorySummary summary, ZirnLanguage language,
    const QColor& accentColor, ZirnSuiteApp sourceApp, std::function<void(const std::string&)> onFeedback,
    QWidget* parent)
    : QWidget(parent)
{
    const auto t = [language](std::string_view en, std::string_view tr) { return zirnText(en, tr, language); };
    const QColor status = statusColor(summary);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ZirnGlassCard(14, 13);
    outer->addWidget(card);
    auto* column = card->contentLayout();
    column->setSpacing(10);

    // Header: badges, then the sibling's actions when it can receive them.
    auto* header = new QWidget;
    auto* flow = new ZirnFlowLayout(header, 7, 5);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* titleBox = new QWidget;
    auto* titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(symbol("externaldrive.badge.timemachine", status, 14));
    titleRow->addWidget(label(t("Virtual Memory & ZirnRAM Pools", "Sanal Bellek & ZirnRAM Havuzları"), 13, QFont::Bold,
        ZirnGlassTokens::textPrimary()));
    flow->addWidget(titleBox);
    auto* state = capsule(summary.isAnyVirtualMemoryActive() ? t("ACTIVE", "AÇIK") : t("STANDBY", "HAZIR"), status,
        withOpacity(status, 0.22), 9.5, true);
    state->setObjectName(QStringLiteral("stateBadge"));
    flow->addWidget(state);
    if (summary.isZirnRAMRunning) {
        auto* live = capsule(
            "ZirnRAM Live", ZirnGlassTokens::success(), withOpacity(ZirnGlassTokens::success(), 0.18), 9.5, false);
        live->setObjectName(QStringLiteral("liveBadge"));
        flow->addWidget(live);
    }
    if (summary.totalVirtualAllocatedBytes() >= 1) {
        auto* effective = capsule(t("Effective: ", "Efektif: ") + fmt(summary.totalEffectiveMemoryCapacityBytes()),
            ZirnGlassTokens::textSecondary(), ZirnGlassTokens::surface2(), 9.5, true);
        effective->setObjectName(QStringLiteral("effectiveBadge"));
        flow->addWidget(effective);
    }
    const bool installed = suitepresence::isInstalled(ZirnSuiteApp::zirnRAM);
    if (ZirnSuiteCLIBridge::isCLIAvailable(ZirnSuiteApp::zirnRAM) || installed) {
        const auto run = [sourceApp, language, onFeedback](ZirnSuiteCommandKind kind, std::string fallback) {
            // The command runs to its end off the main thread, then reports on it, even when the
            // card has gone meanwhile.
            WorkerPool::shared().post([kind, sourceApp, onFeedback, fallback = std::move(fallback)] {
                auto result = ZirnSuiteCommandBus::shared().execute(kind, sourceApp, ZirnSuiteApp::zirnRAM,
                    std::nullopt, std::nullopt, std::nullopt, false, false, {}, 45);
                MainActor::post([result = std::move(result), onFeedback, fallback] {
                    if (!onFeedback)
                        return;
                    onFeedback(result.succeeded && result.summary.empty() ? fallback : result.summary);
                });
            });
            (void)language;
        };
        auto* offload = new ZirnGlassButton(qs(t("Smart Offload", "Akıllı RAM Aç")));
        offload->setObjectName(QStringLiteral("smartOffload"));
        offload->setSymbol("bolt.fill");
        offload->setActive(true);
        connect(offload, &QAbstractButton::clicked, this, [run, t] {
            run(ZirnSuiteCommandKind::ramSmartOffload,
                t("Completed ZirnRAM Smart RAM Offload", "ZirnRAM Akıllı RAM Açma tamamlandı"));
        });
        flow->addWidget(offload);
        if (summary.frozenAppCount >= 1) {
            const std::string count = std::to_string(summary.frozenAppCount);
            auto* thaw = new ZirnGlassButton(qs(t("Thaw (" + count + ")", "Uyandır (" + count + ")")));
            thaw->setObjectName(QStringLiteral("thaw"));
            thaw->setSymbol("sun.max.fill");
            connect(thaw, &QAbstractButton::clicked, this, [run, t] {
                run(ZirnSuiteCommandKind::ramThawAll,
                    t("Thawed all frozen apps via ZirnRAM CLI", "ZirnRAM CLI ile donuk uygulamalar uyandırıldı"));
            });
            flow->addWidget(thaw);
        }
        if (installed) {
            auto* diskLab = new ZirnGlassButton(QStringLiteral("Disk Lab"));
            diskLab->setObjectName(QStringLiteral("diskLab"));
            diskLab->setSymbol("externaldrive.badge.timemachine");
            connect(diskLab, &QAbstractButton::clicked, this, [sourceApp] {
                (void)ZirnSuiteCommandBus::shared().send(ZirnSuiteCommandKind::ramOpenDiskLab, sourceApp,
                    ZirnSuiteApp::zirnRAM, std::nullopt, std::nullopt, std::nullopt, true, true);
            });
            flow->addWidget(diskLab);
        }
    }
    column->addWidget(header);

    auto* gauges = new QGridLayout;
    gauges->setHorizontalSpacing(14);
    gauges->setVerticalSpacing(10);
    gauges->addWidget(gauge(t("Physical RAM", "Fiziksel RAM"), physicalValueText(summary),
                          summary.physicalUsedPercent() / 100.0, accentColor, "physicalGauge"),
        0, 0);
    gauges->addWidget(
        gauge(t("Virtual RAM Area (Swap + ZirnRAM)", "Sanal RAM Alanı (Swap + ZirnRAM)"),
            virtualValueText(summary, language), summary.virtualUsedPercent() / 100.0, status, "virtualGauge"),
        0, 1);
    column->addLayout(gauges);

    auto* figures = new QGridLayout;
    figures->setSpacing(8);
    for (int index = 1; index <= 4; ++index) {
        const auto f = figure(index, summary, language);
        auto* box = surfacePanel();
        box->setObjectName(QStringLiteral("figure%1").arg(index));
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(9, 7, 9, 7);
        stack->setSpacing(2);
        stack->addWidget(label(f.label, 9.5, QFont::Normal, ZirnGlassTokens::textMuted()));
        auto* value = label(f.value, 10.5, QFont::Bold, f.tint, false, true);
        value->setObjectName(QStringLiteral("value"));
        stack->addWidget(value);
        if (f.detail) {
            auto* detail = label(*f.detail, 9, QFont::Normal, ZirnGlassTokens::textSecondary(), false, true);
            detail->setObjectName(QStringLiteral("detail"));
            stack->addWidget(detail);
        }
        figures->addWidget(box, (index - 1) / 2, (index - 1) % 2);
    }
    column->addLayout(figures);
}

} // namespace reruvaz
