#include "ReruVaz/Versions/ZirnAppVersion.h"

#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

// Fallback is returned as passed (not trimmed): callers rely on getting exactly their default.
std::string infoTextOr(const ZirnBundle& bundle, std::string_view key, std::string_view fallback)
{
    if (const auto value = bundle.infoString(key)) {
        auto trimmed = text::trimWhitespaceAndNewlines(*value);
        if (!trimmed.empty())
            return trimmed;
    }
    return std::string(fallback);
}

} // namespace

ZirnAppVersion ZirnAppVersion::current(
    const ZirnBundle& bundle, std::string_view fallbackVersion, std::string_view fallbackBuild)
{
    return ZirnAppVersion { infoTextOr(bundle, "CFBundleShortVersionString", fallbackVersion),
        infoTextOr(bundle, "CFBundleVersion", fallbackBuild) };
}

ZirnAppVersion ZirnAppVersion::currentMain() { return current(ZirnBundle::main(), "1.0.0", "100"); }

std::string ZirnAppVersion::tag() const { return "v" + shortVersion; }

std::string ZirnAppVersion::detailedDisplay() const { return "v" + shortVersion + " (" + buildNumber + ")"; }

std::optional<ZirnSemVer> ZirnAppVersion::semVer() const { return ZirnSemVer::parsing(shortVersion); }

} // namespace reruvaz
