#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Suite/ZirnSuiteApp.h"
#include "ReruVaz/Suite/ZirnVirtualMemorySummary.h"

namespace reruvaz {

// The machine's memory in a glass card: status badges, the physical and virtual gauges, four
// figures and the memory sibling's actions (Smart Offload, Thaw, Disk Lab) over the command bus.
class ZirnVirtualMemoryGaugeCard final : public QWidget {
    Q_OBJECT
public:
    ZirnVirtualMemoryGaugeCard(ZirnVirtualMemorySummary summary, ZirnLanguage language, const QColor& accentColor,
        ZirnSuiteApp sourceApp, std::function<void(const std::string&)> onFeedback, QWidget* parent = nullptr);

    static QColor statusColor(const ZirnVirtualMemorySummary& summary);
    // At least 4 points for a fraction above 0, the whole width from 1 up, none below 0 or for
    // a fraction that is not a number.
    static double gaugeFillWidth(double fraction, double width);
    struct Figure {
        std::string label;
        std::string value;
        std::optional<std::string> detail;
        QColor tint;
    };
    static Figure figure(int index, const ZirnVirtualMemorySummary& summary, ZirnLanguage language);
    static std::string physicalValueText(const ZirnVirtualMemorySummary& summary);
    static std::string virtualValueText(const ZirnVirtualMemorySummary& summary, ZirnLanguage language);
};

} // namespace reruvaz
