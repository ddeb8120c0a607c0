#include "ReruVaz/Design/Suite/ZirnSuiteQuickActionsStrip.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Suite/ZirnSuiteAccents.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ReruVaz/Suite/ZirnSuiteCLIBridge.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"

namespace reruvaz {

using namespace ZirnViewParts;
using Kind = ZirnSuiteCommandKind;

namespace {

const QColor rose(255, 107, 129);

ZirnSuiteQuickActionsStrip::Availability& availability()
{
    static ZirnSuiteQuickActionsStrip::Availability check
        = [](ZirnSuiteApp app) { return ZirnSuiteCLIBridge::isCLIAvailable(app) || suitepresence::isInstalled(app); };
    return check;
}

class ChipButton final : public QAbstractButton {
public:
    ChipButton(const ZirnSuiteQuickActionsStrip::Chip& chip, bool compact)
        : m_chip(chip)
        , m_compact(compact)
    {
        setText(qs(chip.title));
        setToolTip(qs(chip.tooltip).toHtmlEscaped());
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("chip%1").arg(chip.number));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font_());
        const qreal width = (m_compact ? 8 : 10) * 2 + symbolSize() + 5 + metrics.horizontalAdvance(text());
        return QSize(
            static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + (m_compact ? 8 : 10))));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = bounds.height() / 2;
        painter.setBrush(withOpacity(m_chip.tint, m_chip.emphasized ? 0.30 : 0.14));
        painter.setPen(QPen(withOpacity(m_chip.tint, m_chip.emphasized ? 0.65 : 0.32), 1));
        painter.drawRoundedRect(bounds, radius, radius);
        const QColor foreground = m_chip.emphasized ? QColor(Qt::white) : m_chip.tint;
        qreal x = m_compact ? 8 : 10;
        const int side = symbolSize();
        painter.drawPixmap(QRectF(x, (height() - side) / 2.0, side, side),
            ZirnSymbols::pixmap(m_chip.symbol, foreground, side, devicePixelRatioF()), QRectF());
        x += side + 5;
        painter.setFont(font_());
        painter.setPen(foreground);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QFont font_() const { return zirnFont(m_compact ? 10 : 11, QFont::DemiBold); }
    int symbolSize() const { return m_compact ? 10 : 11; }

    ZirnSuiteQuickActionsStrip::Chip m_chip;
    bool m_compact;
};

} // namespace

void ZirnSuiteQuickActionsStrip::setAvailability(Availability check)
{
    availability() = check ? std::move(check) : [](ZirnSuiteApp app) {
        return ZirnSuiteCLIBridge::isCLIAvailable(app) || suitepresence::isInstalled(app);
    };
}

std::string ZirnSuiteQuickActionsStrip::notInstalledText(ZirnSuiteApp target, ZirnLanguage language)
{
    const std::string name(toRaw(target));
    return zirnText(name + " is not installed", name + " kurulu değil", language);
}

std::vector<ZirnSuiteQuickActionsStrip::Chip> ZirnSuiteQuickActionsStrip::chips(ZirnSuiteApp currentApp,
    const std::optional<ZirnVirtualMemorySummary>& vmSummary, const std::optional<ZirnKillLiveStatus>& killStatus,
    ZirnLanguage language, bool compact, const Availability& isAvailable)
{
    const auto t = [language](std::string_view en, std::string_view tr) { return zirnText(en, tr, language); };
    const auto shown = [&](ZirnSuiteApp app) { return app != currentApp && isAvailable(app); };
    std::vector<Chip> result;
    if (shown(ZirnSuiteApp::zirnRAM)) {
        result.push_back({ 1, Kind::ramSmartOffload, ZirnSuiteApp::zirnRAM, t("Smart RAM Offload", "Akıllı RAM Aç"),
            t("Trigger ZirnRAM smart memory offload in the background",
                "Arka planda ZirnRAM akıllı bellek rahatlatmayı çalıştır"),
            t("Sent Smart RAM Offload to ZirnRAM", "ZirnRAM Akıllı RAM Açma tetiklendi"), "bolt.fill", suiteViolet,
            false });
        if (vmSummary && vmSummary->frozenAppCount >= 1) {
            const std::string count = std::to_string(vmSummary->frozenAppCount);
            result.push_back({ 2, Kind::ramThawAll, ZirnSuiteApp::zirnRAM,
                t("Thaw Apps (" + count + ")", "Donukları Uyandır (" + count + ")"),
                t("Resume all apps frozen by ZirnRAM", "ZirnRAM tarafından dondurulan tüm uygulamaları uyandır"),
                t("Sent Thaw All command to ZirnRAM", "ZirnRAM tüm donukları uyandırma komutu gönderildi"),
                "sun.max.fill", ZirnGlassTokens::warning(), false });
        }
        if (!compact) {
            result.push_back({ 3, Kind::ramOpenDiskLab, ZirnSuiteApp::zirnRAM, t("Virtual Disk Lab", "Sanal Disk Lab"),
                t("Open ZirnRAM Virtual Disk & mmap Pool Lab", "ZirnRAM Sanal Disk ve Bellek Havuzu Laboratuvarını aç"),
                t("Opening ZirnRAM Virtual Disk Lab", "ZirnRAM Sanal Disk Laboratuvarı açılıyor"),
                "externaldrive.badge.timemachine", suiteViolet, false });
        }
    }
    if (shown(ZirnSuiteApp::zirnKill)) {
        const bool counted = killStatus && killStatus->problematicCount >= 1;
        const std::string count = counted ? " (" + std::to_string(killStatus->problematicCount) + ")" : "";
        result.push_back({ 4, Kind::killAllFrozen, ZirnSuiteApp::zirnKill,
            t("Kill Frozen" + count, "Donmuşları Öldür" + count),
            t("Terminate unresponsive or frozen apps via ZirnKill",
                "Yanıt vermeyen/donmuş uygulamaları ZirnKill ile sonlandır"),
            t("Sent Kill All Frozen command to ZirnKill", "ZirnKill'e donmuş uygulamaları öldürme komutu gönderildi"),
            "xmark.octagon.fill", ZirnGlassTokens::danger(), counted });
        result.push_back({ 5, Kind::killOpenCrosshair, ZirnSuiteApp::zirnKill, t("Target Window", "Pencere Hedefle"),
            t("Activate ZirnKill crosshair to click-kill any frozen window",
                "Herhangi bir donmuş pencereyi tıklayıp öldürmek için ZirnKill nişangahını aç"),
            t("ZirnKill window targeter activated", "ZirnKill pencere hedefleme nişangahı açıldı"), "scope", rose,
            false });
        result.push_back({ 6, Kind::killToggleQuickHUD, ZirnSuiteApp::zirnKill, t("Quick Kill HUD", "Hızlı Öldür HUD"),
            t("Toggle ZirnKill floating Quick Kill HUD", "ZirnKill yüzen Hızlı Öldürme panelini aç/kapat"),
            t("Toggled ZirnKill Quick HUD", "ZirnKill Hızlı Öldür HUD açıldı/kapatıldı"), "bolt.circle.fill", rose,
            false });
        if (!compact) {
            result.push_back({ 7, Kind::killOpenAnalytics24h, ZirnSuiteApp::zirnKill, t("24h Usage", "24s Analiz"),
                t("Open ZirnKill 24h CPU / RAM / Disk analytics", "ZirnKill 24 saatlik CPU / RAM / Disk analizini aç"),
                t("Opening ZirnKill 24h Analytics", "ZirnKill 24 Saatlik Analiz açılıyor"), "chart.bar.xaxis", rose,
                false });
        }
    }
    if (shown(ZirnSuiteApp::zirnPulse)) {
        result.push_back({ 8, Kind::pulseToggleHUD, ZirnSuiteApp::zirnPulse, "Pulse HUD",
            t("Show or hide the ZirnPulse floating desktop telemetry HUD",
                "ZirnPulse masaüstü yüzen sensör HUD'unu aç/kapat"),
            t("Toggled ZirnPulse Floating HUD", "ZirnPulse Masaüstü HUD açıldı/kapatıldı"),
            "rectangle.inset.topright.filled", suiteCyan, false });
        if (!compact) {
            result.push_back(
                { 9, Kind::pulseOpenThermalsPower, ZirnSuiteApp::zirnPulse, t("Thermals & Fan", "Sıcaklık & Fan"),
                    t("Open ZirnPulse live thermal sensors, fan RPM & power view",
                        "ZirnPulse canlı sıcaklık sensörleri, fan RPM ve güç ekranını aç"),
                    t("Opening ZirnPulse Thermals & Power", "ZirnPulse Sıcaklık ve Fan ekranı açılıyor"),
                    "thermometer.medium", suiteCyan, false });
        }
    }
    return result;
}

std::string ZirnSuiteQuickActionsStrip::busFeedback(
    const Chip& chip, const ZirnSuiteCommandResult& result, ZirnLanguage language)
{
    if (!result.summary.empty())
        return result.summary;
    if (result.succeeded)
        return chip.confirmation;
    const std::string name(toRaw(chip.target));
    return zirnText(name + " CLI is unavailable", name + " CLI bulunamadı", language);
}

ZirnSuiteQuickActionsStrip::ZirnSuiteQuickActionsStrip(ZirnSuiteApp currentApp,
    std::optional<ZirnVirtualMemorySummary> vmSummary, std::optional<ZirnKillLiveStatus> killStatus,
    ZirnLanguage language, bool compact, std::function<void(const std::string&)> onFeedback, QWidget* parent)
    : QWidget(parent)
    , m_currentApp(currentApp)
    , m_language(language)
    , m_compact(compact)
    , m_onFeedback(std::move(onFeedback))
    , m_chips(chips(currentApp, vmSummary, killStatus, language, compact, availability()))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_chips.empty()) {
        setFixedHeight(0);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    zirnMakeScrollPane(scroll, Qt::NoFocus);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(compact ? 6 : 8);
    layout->setContentsMargins(compact ? 2 : 14, compact ? 0 : 7, compact ? 2 : 14, compact ? 0 : 7);
    if (!compact) {
        layout->addWidget(symbol("square.grid.2x2.fill", ZirnGlassTokens::textMuted(), 10));
        auto* heading = label(zirnText("Suite Actions", "Suite Hızlı İşlemler", language), 10.5, QFont::Bold,
            ZirnGlassTokens::textMuted());
        heading->setObjectName(QStringLiteral("heading"));
        layout->addWidget(heading);
        layout->addSpacing(2);
    }
    for (const auto& chip : m_chips) {
        auto* button = new ChipButton(chip, compact);
        connect(button, &QAbstractButton::clicked, this, [this, chip] { trigger(chip); });
        layout->addWidget(button);
    }
    layout->addStretch();
    scroll->setWidget(row);
    scroll->setFixedHeight(row->sizeHint().height());
    outer->addWidget(scroll);
}

void ZirnSuiteQuickActionsStrip::trigger(const Chip& chip)
{
    const auto onFeedback = m_onFeedback;
    const auto language = m_language;
    const auto from = m_currentApp;
    if (executionStyle(chip.kind) == ZirnSuiteCommandExecutionStyle::headlessFeature) {
        // The tool may run for a while: off the main thread, the line reported back on it.
        WorkerPool::shared().post([chip, from, onFeedback, language] {
            const auto result = ZirnSuiteCommandBus::shared().execute(
                chip.kind, from, chip.target, std::nullopt, std::nullopt, std::nullopt, false, false, {}, 45);
            MainActor::post([chip, result, onFeedback, language] {
                if (onFeedback)
                    onFeedback(busFeedback(chip, result, language));
            });
        });
        return;
    }
    const bool bringToFront = executionStyle(chip.kind) == ZirnSuiteCommandExecutionStyle::openUI;
    // A start that fails is reported as a missing sibling, never as a delivered command.
    const bool delivered = ZirnSuiteCommandBus::shared().send(
        chip.kind, from, chip.target, std::nullopt, std::nullopt, std::nullopt, true, bringToFront);
    if (onFeedback)
        onFeedback(delivered ? chip.confirmation : notInstalledText(chip.target, language));
}

void ZirnSuiteQuickActionsStrip::paintEvent(QPaintEvent*)
{
    if (m_compact || m_chips.empty())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), ZirnGlassTokens::surface1());
}

} // namespace reruvaz
