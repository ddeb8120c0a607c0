#include "ZeveZaziCore/Models/MailPrivacyReport.h"

#include <algorithm>

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

MailPrivacyReport::MailPrivacyReport(std::vector<std::string> blockedTrackers, std::int64_t blockedPixelCount,
    std::int64_t externalImageCount, std::int64_t strippedUTMCount, MailAuthBadge authBadge)
    : blockedTrackers(std::move(blockedTrackers))
    , blockedPixelCount(std::max<std::int64_t>(blockedPixelCount, 0))
    , externalImageCount(std::max<std::int64_t>(externalImageCount, 0))
    , strippedUTMCount(std::max<std::int64_t>(strippedUTMCount, 0))
    , authBadge(authBadge)
{
}

std::int64_t MailPrivacyReport::totalBlockedCount() const
{
    return std::max(blockedPixelCount, static_cast<std::int64_t>(blockedTrackers.size()));
}

nlohmann::json MailPrivacyReport::toJSON() const { return coding::fieldsJson(*this); }

MailPrivacyReport MailPrivacyReport::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailPrivacyReport");
    MailPrivacyReport report;
    if (!coding::member(json, "blockedTrackers"))
        throw MailDecodingError("blockedTrackers", "missing");
    report.blockedTrackers = coding::stringsOr(json, "blockedTrackers", {});
    report.blockedPixelCount = coding::requiredInteger(json, "blockedPixelCount");
    report.externalImageCount = coding::requiredInteger(json, "externalImageCount");
    report.strippedUTMCount = coding::requiredInteger(json, "strippedUTMCount");
    const auto* badge = coding::member(json, "authBadge");
    if (!badge)
        throw MailDecodingError("authBadge", "missing");
    report.authBadge = MailAuthBadge::fromJSON(*badge, context);
    return report;
}

} // namespace zevezazi
