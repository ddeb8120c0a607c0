#include "ReruVaz/Credits/ZirnCreditsGatewayRecords.h"

#include <cmath>
#include <limits>

#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Json/JsonFields.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

std::optional<double> ratio(std::optional<double> given, double spent, std::optional<double> limit)
{
    if (given)
        return given;
    if (limit && *limit > 0)
        return spent / *limit;
    return std::nullopt;
}

} // namespace

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t microsFromFigure(double figure, double microsPerUnit)
{
    const double micros = std::round(figure * microsPerUnit); // halves away from zero
    if (!(micros > 0))
        return 0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (micros >= limit)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(micros);
}

Result<ZirnDeviceSignInStart, JsonFieldError> ZirnDeviceSignInStart::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnDeviceSignInStart result {
        .deviceCode = fields.text("device_code"),
        .userCode = fields.text("user_code"),
        .verificationURI = fields.text("verification_uri"),
        .verificationURIComplete = fields.text("verification_uri_complete"),
        .expiresIn = fields.integer("expires_in"),
        .interval = fields.integer("interval"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

std::optional<double> ZirnAppBudgetStatus::effectiveDailyRatio() const
{
    return ratio(dailyRatio, spentTodayCredits, dailyLimitCredits);
}

std::optional<double> ZirnAppBudgetStatus::effectiveMonthlyRatio() const
{
    return ratio(monthlyRatio, spentMonthCredits, monthlyLimitCredits);
}

bool ZirnAppBudgetStatus::hasAnyLimit() const
{
    return (dailyLimitCredits && *dailyLimitCredits > 0) || (monthlyLimitCredits && *monthlyLimitCredits > 0);
}

Result<ZirnAppBudgetStatus, JsonFieldError> ZirnAppBudgetStatus::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAppBudgetStatus result {
        .app = fields.text("app"),
        .dailyLimitCredits = fields.optionalNumber("daily_limit_credits"),
        .monthlyLimitCredits = fields.optionalNumber("monthly_limit_credits"),
        .spentTodayCredits = fields.optionalNumber("spent_today_credits").value_or(0),
        .spentMonthCredits = fields.optionalNumber("spent_month_credits").value_or(0),
        .dailyRatio = fields.optionalNumber("daily_ratio"),
        .monthlyRatio = fields.optionalNumber("monthly_ratio"),
        .nearLimit = fields.optionalBoolean("near_limit").value_or(false),
        .exceeded = fields.optionalBoolean("exceeded").value_or(false),
        .lowBalanceThresholdCredits = fields.optionalNumber("low_balance_threshold_credits"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

std::string ZirnBudgetWarning::id() const { return kind + "|" + severity + "|" + app.value_or("") + "|" + message; }

bool ZirnBudgetWarning::isCritical() const { return text::lowercased(severity) == "critical"; }

Result<ZirnBudgetWarning, JsonFieldError> ZirnBudgetWarning::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnBudgetWarning result {
        .kind = fields.text("kind"),
        .severity = fields.text("severity"),
        .app = fields.optionalText("app"),
        .message = fields.text("message"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

double ZirnCreditAccountProfile::creditsAvailable() const
{
    return static_cast<double>(availableMicros) / static_cast<double>(std::max<std::int64_t>(creditUnitMicros, 1));
}

double ZirnCreditAccountProfile::creditsHeld() const
{
    return static_cast<double>(heldMicros) / static_cast<double>(std::max<std::int64_t>(creditUnitMicros, 1));
}

double ZirnCreditAccountProfile::availableUSD() const { return static_cast<double>(availableMicros) / 1'000'000.0; }

ZirnCreditAccountProfile ZirnCreditAccountProfile::updatingBalance(
    std::optional<double> availableUSD, std::optional<double> creditsAvailable) const
{
    const auto unit = std::max<std::int64_t>(creditUnitMicros, 1);
    std::int64_t available = 0;
    if (availableUSD && std::isfinite(*availableUSD))
        available = microsFromFigure(*availableUSD, 1'000'000.0);
    else if (creditsAvailable && std::isfinite(*creditsAvailable))
        available = microsFromFigure(*creditsAvailable, static_cast<double>(unit));
    else
        return *this;
    auto result = *this;
    result.availableMicros = available;
    result.balanceMicros = saturatingAdd(available, heldMicros);
    result.creditUnitMicros = unit;
    const double threshold = lowBalanceThresholdCredits.value_or(2000.0);
    result.lowBalance = available == 0 || static_cast<double>(available) / static_cast<double>(unit) < threshold;
    return result;
}

Result<ZirnCreditAccountProfile, JsonFieldError> ZirnCreditAccountProfile::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnCreditAccountProfile result {
        .userId = fields.optionalText("user_id"),
        .email = fields.optionalText("email"),
        .name = fields.optionalText("name"),
    };
    const auto balance = fields.optionalInteger("balance_micros");
    result.heldMicros = fields.optionalInteger("held_micros").value_or(0);
    result.availableMicros = fields.optionalInteger("available_micros").value_or(0);
    result.balanceMicros = balance.value_or(saturatingAdd(result.heldMicros, result.availableMicros));
    result.creditUnitMicros = std::max<std::int64_t>(fields.optionalInteger("credit_unit_micros").value_or(1000), 1);
    result.lowBalance = fields.optionalBoolean("low_balance").value_or(false);
    result.portalUrl = fields.optionalText("portal_url").value_or(std::string(cloud::defaultPortalURL));
    result.lowBalanceThresholdCredits = fields.optionalNumber("low_balance_threshold_credits");
    result.appBudgets = fields.optionalRecordList<ZirnAppBudgetStatus>("app_budgets");
    result.currentAppBudget = fields.optionalRecord<ZirnAppBudgetStatus>("current_app_budget");
    result.budgetWarnings = fields.optionalRecordList<ZirnBudgetWarning>("budget_warnings");
    if (fields.failed())
        return fail(fields.error());
    return result;
}

Result<ZirnGatewayAIProvider, JsonFieldError> ZirnGatewayAIProvider::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnGatewayAIProvider result {
        .id = fields.text("id"),
        .name = fields.text("name"),
        .description = fields.text("description"),
        .status = fields.text("status"),
        .priceMultiplier = fields.number("price_multiplier"),
        .holdUSD = fields.number("hold_usd"),
        .models = fields.textList("models"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

Result<ZirnGatewayAIModelsResponse, JsonFieldError> ZirnGatewayAIModelsResponse::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnGatewayAIModelsResponse result {
        .creditUnitMicros = fields.integer("credit_unit_micros"),
        .providers = fields.recordList<ZirnGatewayAIProvider>("providers"),
        .aliases = fields.textList("aliases"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

} // namespace reruvaz
