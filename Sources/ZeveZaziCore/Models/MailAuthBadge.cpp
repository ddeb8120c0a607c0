#include "ZeveZaziCore/Models/MailAuthBadge.h"

#include <array>

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {
constexpr std::array kAllStatuses { MailAuthStatus::pass, MailAuthStatus::fail, MailAuthStatus::none };

MailAuthStatus readStatus(const nlohmann::json& json, std::string_view key)
{
    return coding::requiredEnum<MailAuthStatus>(json, key, mailAuthStatusFromRaw);
}
} // namespace

std::string_view toRaw(MailAuthStatus status)
{
    switch (status) {
    case MailAuthStatus::pass:
        return "pass";
    case MailAuthStatus::fail:
        return "fail";
    case MailAuthStatus::none:
        return "none";
    }
    return "none";
}

std::optional<MailAuthStatus> mailAuthStatusFromRaw(std::string_view raw)
{
    for (const auto status : kAllStatuses) {
        if (toRaw(status) == raw)
            return status;
    }
    return std::nullopt;
}

std::span<const MailAuthStatus> allMailAuthStatuses() { return kAllStatuses; }

std::string_view label(MailAuthStatus status)
{
    switch (status) {
    case MailAuthStatus::pass:
        return "PASS";
    case MailAuthStatus::fail:
        return "FAIL";
    case MailAuthStatus::none:
        return "\u2014";
    }
    return "\u2014";
}

bool MailAuthBadge::isFullyVerified() const
{
    return spf == MailAuthStatus::pass && dkim == MailAuthStatus::pass && dmarc == MailAuthStatus::pass;
}

bool MailAuthBadge::hasFailure() const
{
    return spf == MailAuthStatus::fail || dkim == MailAuthStatus::fail || dmarc == MailAuthStatus::fail;
}

nlohmann::json MailAuthBadge::toJSON() const { return coding::fieldsJson(*this); }

MailAuthBadge MailAuthBadge::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailAuthBadge");
    return { readStatus(json, "spf"), readStatus(json, "dkim"), readStatus(json, "dmarc") };
}

} // namespace zevezazi
