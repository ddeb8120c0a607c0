#include "ReruVaz/Feedback/ZirnFeedbackService.h"

#include <curl/curl.h>
#include <sys/utsname.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Http/ZirnEndpointOverride.h"
#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::ZirnFeedbackService {

namespace {

constexpr std::string_view logCategory = "feedback";

// One value of an os-release file (a shell-style assignment): quotes removed, and within double
// quotes the backslash escapes of \", \\, \$ and \` resolved.
std::string osReleaseValue(std::string_view raw)
{
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return std::string(raw);
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()
            && std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos)
            ++i;
        value += raw[i];
    }
    return value;
}

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// `base` + `path` parsed as one URL, with `query` as its whole query; none when it does not
// parse. The parser is the one the HTTP client uses.
std::optional<std::string> urlWithQuery(const std::string& joined, const std::string& query)
{
    const std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, joined.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

} // namespace

std::string currentProcessName()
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

std::string resolvedCurrentAppName(const ZirnBundle& bundle, std::string_view fallback)
{
    for (const auto* key : { "CFBundleDisplayName", "CFBundleName" }) {
        if (const auto value = bundle.infoString(key)) {
            auto trimmed = text::trimWhitespaceAndNewlines(*value);
            if (!trimmed.empty())
                return trimmed;
        }
    }
    auto process = text::trimWhitespaceAndNewlines(currentProcessName());
    if (!process.empty())
        return process;
    return std::string(fallback);
}

std::string resolvedBaseURL(std::optional<std::string_view> override, ZirnAppLogger* logger)
{
    const endpoint::Candidate candidates[] = {
        { "the caller", override ? std::optional<std::string>(*override) : std::nullopt },
        { "DAVOVAV_FEEDBACK_BASE_URL", endpoint::environmentValue(baseURLEnvironmentVariable.data()) },
        { "the user defaults", ZirnDefaults::standard().string(baseURLDefaultsKey) },
    };
    endpoint::Warn warn;
    if (logger)
        warn = [logger](const std::string& message) { logger->warn(message, logCategory); };
    const auto chosen = endpoint::firstSafeCandidate(candidates, endpoint::Slashes::strip, "feedback base URL", warn);
    if (!chosen)
        return std::string(defaultBaseURL);
    return chosen->url;
}

std::optional<std::string> webFeedbackURL(std::string_view appName, const ZirnAppVersion& version,
    ZirnFeedbackKind kind, ZirnLanguage language, std::optional<std::string_view> baseURL, ZirnAppLogger* logger)
{
    const auto path = language == ZirnLanguage::tr ? std::string("/tr/geri-bildirim")
                                                   : "/" + std::string(toRaw(language)) + "/feedback";
    const auto joined = resolvedBaseURL(baseURL, logger) + path;
    if (!ZirnWebBrowser::isOpenable(joined))
        return std::nullopt;
    FormFields query {
        { "type", std::string(toRaw(kind)) },
        { "source", "desktop_app" },
        { "os", currentOSDescription() },
    };
    if (auto slug = normalizedAppSlug(appName); !slug.empty())
        query.emplace_back("app", std::move(slug));
    if (!version.shortVersion.empty())
        query.emplace_back("version", version.shortVersion);
    return urlWithQuery(joined, urlquery::encoded(query));
}

void openInBrowser(std::string_view appName, const ZirnAppVersion& version, ZirnFeedbackKind kind,
    ZirnLanguage language, std::optional<std::string_view> baseURL, ZirnAppLogger* logger, const BrowserOpener& opener)
{
    const auto page = webFeedbackURL(appName, version, kind, language, baseURL, logger);
    if (!page)
        return;
    if (opener)
        (void)opener(*page);
    else
        (void)ZirnWebBrowser::open(*page);
}

std::string normalizedAppSlug(std::string_view name)
{
    // Letters, marks and digits: the categories of the platform's alphanumeric set this slug
    // was defined by, so "é" written with a combining accent keeps its accent.
    constexpr auto kept = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    const auto lower = text::lowercased(name);
    std::string slug;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
    const auto length = static_cast<std::int32_t>(lower.size());
    for (std::int32_t index = 0; index < length;) {
        const auto start = index;
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c >= 0 && (U_GET_GC_MASK(c) & kept) != 0)
            slug.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(index - start));
    }
    return slug;
}

std::string osDescription(std::string_view osRelease, std::string_view machine)
{
    std::string name = "Linux";
    std::string version;
    while (!osRelease.empty()) {
        const auto end = osRelease.find('\n');
        auto line = osRelease.substr(0, end);
        osRelease.remove_prefix(end == std::string_view::npos ? osRelease.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const auto key = line.substr(0, equals);
        auto value = text::trimWhitespaceAndNewlines(osReleaseValue(line.substr(equals + 1)));
        if (key == "NAME" && !value.empty())
            name = std::move(value);
        else if (key == "VERSION_ID")
            version = std::move(value);
    }
    auto description = version.empty() ? name : name + " " + version;
    if (!machine.empty())
        description += " (" + std::string(machine) + ")";
    return description;
}

namespace {

// os-release(5): /etc/os-release, else the vendor's copy in /usr/lib.
std::string osReleaseText()
{
    auto release = readFile("/etc/os-release", 65536);
    if (!release)
        release = readFile("/usr/lib/os-release", 65536);
    return release ? *release : std::string();
}

} // namespace

std::string currentOSDescription()
{
    utsname system {};
    const bool named = ::uname(&system) == 0;
    return osDescription(osReleaseText(), named ? system.machine : "");
}

std::string currentOSName() { return osDescription(osReleaseText(), ""); }

} // namespace reruvaz::ZirnFeedbackService
