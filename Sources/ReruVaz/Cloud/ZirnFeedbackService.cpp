#include "ReruVaz/Cloud/ZirnFeedbackService.h"

#include <cerrno>
#include <fstream>
#include <optional>

#include "ReruVaz/Utilities/Text.h"

namespace reruvaz::ZirnFeedbackService {

namespace {

std::string processName()
{
    // glibc sets this from argv[0] before main(); /proc covers a C library without it and a
    // process started with an empty argv[0].
#ifdef __GLIBC__
    if (program_invocation_short_name && *program_invocation_short_name)
        return program_invocation_short_name;
#endif
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

std::string resolvedCurrentAppName(const ZirnBundle& bundle, std::string_view fallback)
{
    for (const auto* key : { "CFBundleDisplayName", "CFBundleName" }) {
        if (const auto value = bundle.infoString(key)) {
            auto trimmed = text::trimWhitespaceAndNewlines(*value);
            if (!trimmed.empty())
                return trimmed;
        }
    }
    auto process = text::trimWhitespaceAndNewlines(processName());
    if (!process.empty())
        return process;
    return std::string(fallback);
}

} // namespace reruvaz::ZirnFeedbackService
