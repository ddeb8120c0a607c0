#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Json/JsonFieldError.h"

// The records of the credit gateway's replies. Members are read by their snake_case names; an
// absent member (missing or null) takes the default noted beside it, "required" ones fail the
// record, and a member of the wrong JSON type always fails it. Money is in micros (1,000,000 to
// the US dollar) as signed 64-bit counts; caps and spending are double-precision credits.
namespace reruvaz {

struct ZirnDeviceSignInStart {
    std::string deviceCode; // "device_code", required
    std::string userCode; // "user_code", required
    std::string verificationURI; // "verification_uri", required
    std::string verificationURIComplete; // "verification_uri_complete", required
    std::int64_t expiresIn = 0; // "expires_in" seconds, required
    std::int64_t interval = 0; // "interval" seconds between polls, required

    static Result<ZirnDeviceSignInStart, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    friend bool operator==(const ZirnDeviceSignInStart&, const ZirnDeviceSignInStart&) = default;
};

// One application's spending caps; identified by `app`.
struct ZirnAppBudgetStatus {
    std::string app; // required
    std::optional<double> dailyLimitCredits {};
    std::optional<double> monthlyLimitCredits {};
    double spentTodayCredits = 0;
    double spentMonthCredits = 0;
    std::optional<double> dailyRatio {};
    std::optional<double> monthlyRatio {};
    bool nearLimit = false;
    bool exceeded = false;
    std::optional<double> lowBalanceThresholdCredits {};

    // The given ratio, else spending over a cap above 0, else none.
    std::optional<double> effectiveDailyRatio() const;
    std::optional<double> effectiveMonthlyRatio() const;
    bool hasAnyLimit() const;

    static Result<ZirnAppBudgetStatus, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    friend bool operator==(const ZirnAppBudgetStatus&, const ZirnAppBudgetStatus&) = default;
};

struct ZirnBudgetWarning {
    std::string kind; // required
    std::string severity; // required
    std::optional<std::string> app {};
    std::string message; // required, ready to show

    // "kind|severity|app|message", app empty when absent.
    std::string id() const;
    bool isCritical() const;

    static Result<ZirnBudgetWarning, JsonFieldError> fromJson(const nlohmann::json& value, std::string_view path = {});
    friend bool operator==(const ZirnBudgetWarning&, const ZirnBudgetWarning&) = default;
};

struct ZirnCreditAccountProfile {
    std::optional<std::string> userId {};
    std::optional<std::string> email {};
    std::optional<std::string> name {};
    std::int64_t balanceMicros = 0; // absent: held + available, saturated
    std::int64_t heldMicros = 0;
    std::int64_t availableMicros = 0;
    std::int64_t creditUnitMicros = 1000; // a present value below 1 is 1
    bool lowBalance = false;
    std::string portalUrl {}; // absent: the built-in portal; an empty text stays empty
    std::optional<double> lowBalanceThresholdCredits {};
    std::optional<std::vector<ZirnAppBudgetStatus>> appBudgets {};
    std::optional<ZirnAppBudgetStatus> currentAppBudget {};
    std::optional<std::vector<ZirnBudgetWarning>> budgetWarnings {};

    double creditsAvailable() const;
    double creditsHeld() const;
    double availableUSD() const;

    // The profile with the live figures of an AI reply: the dollar figure when finite, else the
    // credit figure when finite (rounded half away from zero, negative to 0, beyond 64 bits
    // saturated); lowBalance when nothing or less than the threshold (2000 credits by default)
    // is left. Unchanged when neither figure is finite.
    ZirnCreditAccountProfile updatingBalance(
        std::optional<double> availableUSD, std::optional<double> creditsAvailable) const;

    static Result<ZirnCreditAccountProfile, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    friend bool operator==(const ZirnCreditAccountProfile&, const ZirnCreditAccountProfile&) = default;
};

struct ZirnGatewayAIProvider {
    std::string id;
    std::string name;
    std::string description;
    std::string status;
    double priceMultiplier = 0; // "price_multiplier"
    double holdUSD = 0; // "hold_usd"
    std::vector<std::string> models;

    static Result<ZirnGatewayAIProvider, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    friend bool operator==(const ZirnGatewayAIProvider&, const ZirnGatewayAIProvider&) = default;
};

struct ZirnGatewayAIModelsResponse {
    std::int64_t creditUnitMicros = 0;
    std::vector<ZirnGatewayAIProvider> providers;
    std::vector<std::string> aliases;

    static Result<ZirnGatewayAIModelsResponse, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    friend bool operator==(const ZirnGatewayAIModelsResponse&, const ZirnGatewayAIModelsResponse&) = default;
};

// One poll of a device-code sign-in.
struct ZirnDevicePollResult {
    enum class Kind {
        approved,
        pending,
        slowDown,
        denied,
        expired,
    };
    Kind kind = Kind::pending;
    std::string token {}; // approved only

    friend bool operator==(const ZirnDevicePollResult&, const ZirnDevicePollResult&) = default;
};

enum class ZirnCreditsHealthStatus {
    disconnected,
    healthy,
    warning,
    critical,
};

// Micros for a figure in dollars or credits: rounded half away from zero, negative to 0, and
// saturated at the largest count when the product leaves 64 bits.
std::int64_t microsFromFigure(double figure, double microsPerUnit);
// a + b without leaving the signed 64-bit range.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

} // namespace reruvaz
