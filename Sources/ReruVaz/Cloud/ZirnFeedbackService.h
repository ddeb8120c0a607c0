#pragma once

#include <string>
#include <string_view>

#include "ReruVaz/System/ZirnBundle.h"

// Feedback submission and the names it sends (stateless; safe on any thread).
namespace reruvaz::ZirnFeedbackService {

// The running application's name: the bundle's "CFBundleDisplayName", else its
// "CFBundleName" (each only when it is a text), else the process name, each trimmed; the first
// that is not empty wins. When all are empty, `fallback` comes back exactly as passed.
std::string resolvedCurrentAppName(const ZirnBundle& bundle, std::string_view fallback);

} // namespace reruvaz::ZirnFeedbackService
