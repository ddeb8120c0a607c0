#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Versions/ZirnSemVer.h"

namespace reruvaz {

// The application's marketing version and build number with their display forms.
struct ZirnAppVersion {
    std::string shortVersion; // "1.0.0"
    std::string buildNumber; // "100"

    // "CFBundleShortVersionString" and "CFBundleVersion" of the bundle, trimmed; a missing,
    // non-text or blank value gives the fallback unchanged.
    static ZirnAppVersion current(
        const ZirnBundle& bundle, std::string_view fallbackVersion, std::string_view fallbackBuild);
    // current() of the main bundle with the fallbacks every caller uses ("1.0.0", "100").
    static ZirnAppVersion currentMain();

    std::string tag() const; // "v1.0.0"
    std::string detailedDisplay() const; // "v1.0.0 (100)"
    std::optional<ZirnSemVer> semVer() const;

    friend bool operator==(const ZirnAppVersion&, const ZirnAppVersion&) = default;
};

} // namespace reruvaz
