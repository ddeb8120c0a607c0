#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Feedback/ZirnFeedbackError.h"
#include "ReruVaz/Feedback/ZirnFeedbackKind.h"
#include "ReruVaz/Feedback/ZirnFeedbackRecords.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

namespace reruvaz {
class ZirnAppLogger;
}

// Feedback submission to the maker's web site, the web feedback page, and the names and system
// description sent with them (stateless; safe on any thread).
namespace reruvaz::ZirnFeedbackService {

inline constexpr std::string_view defaultBaseURL = cloud::defaultPortalURL;
inline constexpr std::string_view baseURLDefaultsKey = "com.davovav.feedbackBaseURL";
inline constexpr std::string_view baseURLEnvironmentVariable = "DAVOVAV_FEEDBACK_BASE_URL";
inline constexpr std::size_t maxScreenshots = 5;
inline constexpr std::size_t maxScreenshotBytes = 5'242'880;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Validates the form, posts it as multipart/form-data to <base URL>/api/v1/feedback and returns
// the endpoint's receipt. Blocks; call it off the main thread. Throws ZirnFeedbackError: the
// first validation fault in the order e-mail, message, screenshot count, screenshot size,
// endpoint, then invalidCharacters for a form the wire format cannot carry, networkFailure for a
// failed transfer (a stop request included) and serverRejected for a status outside 200…299.
// `logger`, when given, receives a warning for a base URL override.
ZirnFeedbackReceipt submit(std::string_view appName, const ZirnAppVersion& version, ZirnFeedbackKind kind,
    std::string_view email, std::string_view senderName, std::string_view subject, std::string_view message,
    const std::vector<ZirnFeedbackScreenshot>& screenshots, ZirnLanguage language,
    std::optional<std::string_view> baseURL = std::nullopt, ZirnAppLogger* logger = nullptr, std::stop_token stop = {});

// The form body: each field with a non-empty value, then each screenshot as "screenshots[]"
// with its file name stripped of '"', CR and LF, then the closing delimiter. Throws
// ZirnFeedbackError::invalidCharacters for a line break or NUL in a field name or media type, a
// NUL in a value or file name, or a value or image that holds the boundary.
std::string buildMultipartBody(
    std::string_view boundary, const FormFields& fields, const std::vector<ZirnFeedbackScreenshot>& screenshots);

// The first of `override`, $DAVOVAV_FEEDBACK_BASE_URL and the user default
// "com.davovav.feedbackBaseURL" that is not blank, trimmed of white space and then of "/" at
// both ends; else defaultBaseURL. A candidate that is a URL but neither https nor http to a
// loopback host is passed over (the form carries the user's address and words), with a warning
// to `logger`; an override in effect is logged at warn level too. Read afresh on every call.
std::string resolvedBaseURL(std::optional<std::string_view> override, ZirnAppLogger* logger = nullptr);

// The web feedback page for the kind, in the language's path ("/tr/geri-bildirim" for Turkish,
// "/<code>/feedback" otherwise), with type, source, os, app (a non-empty slug only) and version
// (non-empty only) in the query; none when the base URL does not make an http(s) URL.
std::optional<std::string> webFeedbackURL(std::string_view appName, const ZirnAppVersion& version,
    ZirnFeedbackKind kind, ZirnLanguage language, std::optional<std::string_view> baseURL = std::nullopt,
    ZirnAppLogger* logger = nullptr);

// Opens webFeedbackURL in the browser (through `opener` when given, else ZirnWebBrowser::open);
// does nothing when there is no page.
using BrowserOpener = std::function<bool(std::string_view url)>;
void openInBrowser(std::string_view appName, const ZirnAppVersion& version, ZirnFeedbackKind kind,
    ZirnLanguage language, std::optional<std::string_view> baseURL = std::nullopt, ZirnAppLogger* logger = nullptr,
    const BrowserOpener& opener = {});

// The running application's name: the bundle's "CFBundleDisplayName", else its
// "CFBundleName" (each only when it is a text), else the process name, each trimmed; the first
// that is not empty wins. When all are empty, `fallback` comes back exactly as passed.
std::string resolvedCurrentAppName(const ZirnBundle& bundle, std::string_view fallback);

// The running process's name (argv[0]'s file name, else /proc/self/comm); may be empty.
std::string currentProcessName();

// The name lower-cased, keeping only letters, marks and digits of any script ("Zeve Zazi!" →
// "zevezazi").
std::string normalizedAppSlug(std::string_view name);

// "<NAME> <VERSION_ID> (<machine>)" of the running system, e.g. "Debian GNU/Linux 12 (x86_64)".
std::string currentOSDescription();
// The same without the machine: "Debian GNU/Linux 12".
std::string currentOSName();
// The same from the text of an os-release file and a machine name; "Linux" stands in for a
// missing NAME, and a missing VERSION_ID is left out.
std::string osDescription(std::string_view osRelease, std::string_view machine);

} // namespace reruvaz::ZirnFeedbackService
