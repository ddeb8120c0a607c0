#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Credits/ZirnCreditsGatewayRecords.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

// What the credits views derive from the account: the header pill's texts, mark and border, the
// spending rows' percent and tint, and the compact bar's fill. Pure; colours are named by their
// design token so that the widgets map them in one place.
namespace reruvaz::ZirnCreditsViewValues {

enum class Tone {
    textMuted,
    borderSubtle,
    success,
    warning,
    danger,
};

struct PillInputs {
    bool isSignedIn = false;
    std::optional<ZirnCreditAccountProfile> profile {};
    std::vector<ZirnBudgetWarning> warnings {};
    ZirnCreditsHealthStatus health = ZirnCreditsHealthStatus::disconnected;
};

// "cr" / "kr".
std::string creditUnit(ZirnLanguage language);
// The formatted credits of the profile and the unit: "1,235 cr".
std::string balanceText(const ZirnCreditAccountProfile& profile, ZirnLanguage language);
// "≈ $2.50": the dollar figure, 0 when negative or not finite.
std::string dollarText(const ZirnCreditAccountProfile& profile);
Tone healthTone(ZirnCreditsHealthStatus health);

std::string pillLabel(const PillInputs& inputs, ZirnLanguage language);
// Signed in: the balance, " · ", the e-mail (the portal's host when it has none or a blank one) and
// " — " with the first warning's message; else the invitation to connect.
std::string tooltipText(const PillInputs& inputs, ZirnLanguage language);
// The warning mark's colour, none when no mark is shown.
std::optional<Tone> warningMark(const PillInputs& inputs);
struct Border {
    Tone tone = Tone::borderSubtle;
    double opacity = 1;
    friend bool operator==(const Border&, const Border&) = default;
};
Border pillBorder(ZirnCreditsHealthStatus health);

// The ratio as a whole percent, halves away from zero, at most 999 (clamped before converting, so
// no ratio overflows); "—" for a ratio that is not a number.
std::string percentText(double ratio);
Tone spendTint(double ratio);
// "12.5 / 50 cr (25%)" for a cap above 0, else "3 cr · No cap".
std::string spendAmountText(
    double spent, std::optional<double> cap, std::optional<double> ratio, ZirnLanguage language);
// The ratio used for a row: the gateway's, else spent over a cap above 0, else none.
std::optional<double> effectiveRatio(double spent, std::optional<double> cap, std::optional<double> ratio);

// The filled width of the compact bar: 0 for a ratio of 0 or less or not a number, the whole
// width above 1, else ratio × width but at least 4.
double progressFillWidth(double ratio, double width);

} // namespace reruvaz::ZirnCreditsViewValues
