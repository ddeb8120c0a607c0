#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Credits/ZirnCreditsGatewayRecords.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// The current application's spending today and this month against its caps, the gateway's badge
// and its budget warnings. Read-only; redraws from what it is given.
class ZirnAppBudgetSummaryBlock final : public QWidget {
    Q_OBJECT
public:
    ZirnAppBudgetSummaryBlock(std::string appName, std::optional<ZirnAppBudgetStatus> budget,
        std::vector<ZirnBudgetWarning> warnings, ZirnLanguage language, QWidget* parent = nullptr);
};

} // namespace reruvaz
