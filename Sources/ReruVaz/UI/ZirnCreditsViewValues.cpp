#include "ReruVaz/UI/ZirnCreditsViewValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/VisibleText.h"

namespace reruvaz::ZirnCreditsViewValues {

namespace {

bool showsAccount(const PillInputs& inputs) { return inputs.isSignedIn && inputs.profile.has_value(); }

std::string twoDecimals(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(buffer, end) : std::string("0.00");
}

} // namespace

std::string creditUnit(ZirnLanguage language) { return zirnText("cr", "kr", language); }

std::string balanceText(const ZirnCreditAccountProfile& profile, ZirnLanguage language)
{
    return ZirnCreditsUIFormatter::formatCredits(profile.creditsAvailable(), language) + " " + creditUnit(language);
}

std::string dollarText(const ZirnCreditAccountProfile& profile)
{
    double dollars = profile.availableUSD();
    if (!std::isfinite(dollars) || dollars < 0)
        dollars = 0;
    return "≈ $" + twoDecimals(dollars);
}

Tone healthTone(ZirnCreditsHealthStatus health)
{
    switch (health) {
    case ZirnCreditsHealthStatus::disconnected:
        return Tone::textMuted;
    case ZirnCreditsHealthStatus::healthy:
        return Tone::success;
    case ZirnCreditsHealthStatus::warning:
        return Tone::warning;
    case ZirnCreditsHealthStatus::critical:
        return Tone::danger;
    }
    return Tone::textMuted;
}

std::string pillLabel(const PillInputs& inputs, ZirnLanguage language)
{
    if (showsAccount(inputs))
        return balanceText(*inputs.profile, language);
    return zirnText("Credits", "Kredi", language);
}

std::string tooltipText(const PillInputs& inputs, ZirnLanguage language)
{
    const std::string host(cloud::portalHost);
    if (!showsAccount(inputs))
        return zirnText(
            "Connect your " + host + " shared credits wallet", host + " ortak kredi cüzdanınızı bağlayın", language);
    std::string text = balanceText(*inputs.profile, language) + " · ";
    const auto& email = inputs.profile->email;
    // A blank e-mail would leave the tooltip ending in "· "; the portal's host says where the
    // account lives instead.
    text += email && !text::trimWhitespaceAndNewlines(*email).empty() ? *email : host;
    // The gateway's own words, as one plain line.
    if (!inputs.warnings.empty())
        text += " — " + text::asPlainLine(inputs.warnings.front().message);
    return text;
}

std::optional<Tone> warningMark(const PillInputs& inputs)
{
    if (!inputs.isSignedIn)
        return std::nullopt;
    const bool alert = (inputs.profile && inputs.profile->lowBalance) || !inputs.warnings.empty()
        || inputs.health == ZirnCreditsHealthStatus::warning || inputs.health == ZirnCreditsHealthStatus::critical;
    if (!alert)
        return std::nullopt;
    return inputs.health == ZirnCreditsHealthStatus::critical ? Tone::danger : Tone::warning;
}

Border pillBorder(ZirnCreditsHealthStatus health)
{
    switch (health) {
    case ZirnCreditsHealthStatus::warning:
        return { Tone::warning, 0.55 };
    case ZirnCreditsHealthStatus::critical:
        return { Tone::danger, 0.65 };
    case ZirnCreditsHealthStatus::disconnected:
    case ZirnCreditsHealthStatus::healthy:
        return { Tone::borderSubtle, 1 };
    }
    return { Tone::borderSubtle, 1 };
}

std::string percentText(double ratio)
{
    if (std::isnan(ratio))
        return "—";
    // Clamped in floating point first: a gateway ratio of 1e300 must not reach the integer conversion.
    const double percent = std::round(std::clamp(ratio * 100.0, -1e9, 999.0));
    return std::to_string(static_cast<long long>(percent));
}

Tone spendTint(double ratio)
{
    if (ratio >= 1)
        return Tone::danger;
    if (ratio >= 0.8)
        return Tone::warning;
    return Tone::success;
}

std::optional<double> effectiveRatio(double spent, std::optional<double> cap, std::optional<double> ratio)
{
    if (ratio)
        return ratio;
    if (cap && *cap > 0)
        return spent / *cap;
    return std::nullopt;
}

std::string spendAmountText(double spent, std::optional<double> cap, std::optional<double> ratio, ZirnLanguage language)
{
    const std::string unit = creditUnit(language);
    const std::string spentText = ZirnCreditsUIFormatter::formatCredits(spent, language);
    if (cap && *cap > 0) {
        return spentText + " / " + ZirnCreditsUIFormatter::formatCredits(*cap, language) + " " + unit + " ("
            + percentText(effectiveRatio(spent, cap, ratio).value_or(0)) + "%)";
    }
    return spentText + " " + unit + " · " + zirnText("No cap", "Limitsiz", language);
}

double progressFillWidth(double ratio, double width)
{
    if (std::isnan(ratio) || ratio <= 0)
        return 0;
    const double r = std::min(ratio, 1.0);
    return std::max(4.0, r * width);
}

} // namespace reruvaz::ZirnCreditsViewValues
