#pragma once

#include <string>

#include "ZeveZaziCore/Models/MailPrivacyReport.h"

namespace zevezazi {

// The privacy shield's output for one HTML body: the text that is safe to show and what was found.
struct PrivacyShieldResult {
    std::string sanitizedHTML;
    MailPrivacyReport report;

    friend bool operator==(const PrivacyShieldResult&, const PrivacyShieldResult&) = default;
};

} // namespace zevezazi
