#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// Vendor, amount, currency and invoice number found in a receipt.
struct MailInvoiceInfo {
    std::string vendor;
    double amount = 0;
    std::string currency; // the currency code found
    std::string formattedAmount; // amount and currency for display
    std::optional<std::string> invoiceNumber;
    reruvaz::TimePoint detectedAt;

    // Every field, "amount" as a JSON number; "invoiceNumber" only when one was found.
    nlohmann::json toJSON() const;
    // Every key but "invoiceNumber" is required.
    static MailInvoiceInfo fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailInvoiceInfo&, const MailInvoiceInfo&) = default;
};

} // namespace zevezazi
