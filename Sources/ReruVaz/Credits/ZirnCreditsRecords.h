#pragma once

#include <optional>

namespace reruvaz {

// The live balance figures the credit gateway attaches to an AI reply (body or headers).
struct ZirnBillingBalance {
    std::optional<double> availableUSD;
    std::optional<double> creditsAvailable;

    bool hasAny() const { return availableUSD.has_value() || creditsAvailable.has_value(); }
    friend bool operator==(const ZirnBillingBalance&, const ZirnBillingBalance&) = default;
};

} // namespace reruvaz
