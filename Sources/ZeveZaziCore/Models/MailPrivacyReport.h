#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "ZeveZaziCore/Models/MailAuthBadge.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// What the privacy shield found in a message's HTML, with the message's authentication results.
// The default value is the empty report: nothing found, every status `none`.
struct MailPrivacyReport {
    // Tracking services or hosts of the images judged to be tracking images, each once, whether or
    // not the images were removed.
    std::vector<std::string> blockedTrackers;
    std::int64_t blockedPixelCount = 0; // images judged to be tracking images, removed or not
    std::int64_t externalImageCount = 0; // remote images not removed as tracking images
    std::int64_t strippedUTMCount = 0; // tracking query parameters removed from links
    MailAuthBadge authBadge;

    MailPrivacyReport() = default;
    // Stores negative counts as 0. Reading JSON keeps the stored counts as they are.
    MailPrivacyReport(std::vector<std::string> blockedTrackers, std::int64_t blockedPixelCount,
        std::int64_t externalImageCount, std::int64_t strippedUTMCount, MailAuthBadge authBadge);

    // The larger of the pixel count and the number of tracker labels: one tracker often sends
    // several pixels and one pixel may name no known tracker, so their sum would count twice.
    std::int64_t totalBlockedCount() const;

    // Every field; all five keys are required on reading.
    nlohmann::json toJSON() const;
    // The stored fields in key order, given to `out` (record, integer, texts), for toJSON and for
    // a record's text.
    template <class Out> void encodeFields(Out& out) const
    {
        out.record("authBadge", authBadge);
        out.integer("blockedPixelCount", blockedPixelCount);
        out.texts("blockedTrackers", blockedTrackers);
        out.integer("externalImageCount", externalImageCount);
        out.integer("strippedUTMCount", strippedUTMCount);
    }
    static MailPrivacyReport fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailPrivacyReport&, const MailPrivacyReport&) = default;
};

} // namespace zevezazi
