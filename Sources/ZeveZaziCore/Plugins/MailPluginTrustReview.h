#pragma once

#include <string>

#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"

namespace zevezazi {

// What a person approves when trusting an external plugin to run: its manifest and the SHA-256
// (64 lower-case hexadecimal characters) of what would be executed, as it stands now.
struct MailPluginTrustReview {
    ExternalMailPluginManifest manifest;
    std::string sha256;
    friend bool operator==(const MailPluginTrustReview&, const MailPluginTrustReview&) = default;
};

} // namespace zevezazi
