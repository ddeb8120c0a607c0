#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// The outcome of one authentication mechanism (SPF, DKIM or DMARC) of a received message. The
// raw value is the JSON form.
enum class MailAuthStatus : std::uint8_t {
    pass,
    fail,
    none,
};

std::string_view toRaw(MailAuthStatus status);
// Exact and case-sensitive.
std::optional<MailAuthStatus> mailAuthStatusFromRaw(std::string_view raw);
std::span<const MailAuthStatus> allMailAuthStatuses();
// "PASS", "FAIL" or an em dash; the same in every interface language.
std::string_view label(MailAuthStatus status);

// The SPF, DKIM and DMARC results of a received message.
struct MailAuthBadge {
    MailAuthStatus spf = MailAuthStatus::none;
    MailAuthStatus dkim = MailAuthStatus::none;
    MailAuthStatus dmarc = MailAuthStatus::none;

    // All three pass.
    bool isFullyVerified() const;
    // At least one fails; three `none` are neither verified nor failed.
    bool hasFailure() const;

    // {"dkim", "dmarc", "spf"} as raw values, all three required.
    nlohmann::json toJSON() const;
    // The stored fields in key order, given to `out` (text), for toJSON and for a record's text.
    template <class Out> void encodeFields(Out& out) const
    {
        out.text("dkim", toRaw(dkim));
        out.text("dmarc", toRaw(dmarc));
        out.text("spf", toRaw(spf));
    }
    static MailAuthBadge fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailAuthBadge&, const MailAuthBadge&) = default;
};

} // namespace zevezazi
