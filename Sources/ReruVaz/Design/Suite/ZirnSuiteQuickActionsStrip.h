#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Suite/ZirnKillLiveStatus.h"
#include "ReruVaz/Suite/ZirnSuiteApp.h"
#include "ReruVaz/Suite/ZirnSuiteCommandKind.h"
#include "ReruVaz/Suite/ZirnSuiteCommandResult.h"
#include "ReruVaz/Suite/ZirnVirtualMemorySummary.h"

namespace reruvaz {

// One-tap commands to the memory, kill and pulse siblings, without the host's own group and
// only for siblings that are installed or offer their tool; every tap reports one line.
class ZirnSuiteQuickActionsStrip final : public QWidget {
    Q_OBJECT
public:
    using Availability = std::function<bool(ZirnSuiteApp)>;

    ZirnSuiteQuickActionsStrip(ZirnSuiteApp currentApp, std::optional<ZirnVirtualMemorySummary> vmSummary,
        std::optional<ZirnKillLiveStatus> killStatus, ZirnLanguage language, bool compact,
        std::function<void(const std::string&)> onFeedback, QWidget* parent = nullptr);

    struct Chip {
        int number = 0; // 1…9, as the chips are numbered in their table
        ZirnSuiteCommandKind kind;
        ZirnSuiteApp target;
        std::string title;
        std::string tooltip;
        std::string confirmation;
        std::string symbol;
        QColor tint;
        bool emphasized = false;
    };
    // The chips to show, in order; none when no sibling group is shown.
    static std::vector<Chip> chips(ZirnSuiteApp currentApp, const std::optional<ZirnVirtualMemorySummary>& vmSummary,
        const std::optional<ZirnKillLiveStatus>& killStatus, ZirnLanguage language, bool compact,
        const Availability& isAvailable);
    // The line a tap of the bus route reports for the tool's result.
    static std::string busFeedback(const Chip& chip, const ZirnSuiteCommandResult& result, ZirnLanguage language);
    static std::string notInstalledText(ZirnSuiteApp target, ZirnLanguage language);
    // Whether a sibling can take commands: its tool is found or it is installed. Replaceable for tests.
    static void setAvailability(Availability availability);

    const std::vector<Chip>& shownChips() const { return m_chips; }
    void trigger(const Chip& chip);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZirnSuiteApp m_currentApp;
    ZirnLanguage m_language;
    bool m_compact;
    std::function<void(const std::string&)> m_onFeedback;
    std::vector<Chip> m_chips;
};

} // namespace reruvaz
