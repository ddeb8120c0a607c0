#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldElementScan.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldHtmlTags.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldMarkupPasses.h"

namespace zevezazi::PrivacyShieldEngine {

namespace {

using html::lowerAsciiCopy;
using reruvaz::RegularExpression;

RegularExpression compiled(std::string_view pattern)
{
    auto result = RegularExpression::compile(pattern);
    // The patterns are fixed texts of this file (or an attribute name spliced into one).
    if (!result)
        throw std::logic_error("privacy shield pattern does not compile: " + result.error());
    return std::move(result).value();
}

struct ActiveContentRule {
    std::string_view name;
    ElementExtent extent;
    bool refreshOnly = false;
};

// In this order: <script>…</script>, <iframe>…</iframe>, <iframe/>, <object>…</object>, <embed>,
// <form>…</form>, <meta http-equiv=refresh>, <base>. An unclosed script or iframe stays.
constexpr ActiveContentRule activeContentRules[] = {
    { "script", ElementExtent::throughClosingTag },
    { "iframe", ElementExtent::throughClosingTag },
    { "iframe", ElementExtent::selfClosedTag },
    { "object", ElementExtent::throughClosingTag },
    { "embed", ElementExtent::tag },
    { "form", ElementExtent::throughClosingTag },
    { "meta", ElementExtent::tag, true },
    { "base", ElementExtent::tag },
};

// Groups: 1 double quote, 2 single quote (absent for a bare value). A quoted value runs to its
// closing quote, so nothing of a script such as javascript:alert('x') is left behind.
const RegularExpression& scriptURLPattern()
{
    static const RegularExpression pattern
        = compiled(R"((?i)(?:href|src|action)\s*=\s*(?:(")\s*(?:(?:javascript|vbscript)\s*:?|data:text/html)[^"]*"?)"
                   R"(|(')\s*(?:(?:javascript|vbscript)\s*:?|data:text/html)[^']*'?)"
                   R"(|(?:(?:javascript|vbscript)\s*:?|data:text/html)[^"'\s>]*))");
    return pattern;
}

const RegularExpression& linkPattern()
{
    static const RegularExpression pattern = compiled(R"((?i)href\s*=\s*(["'])(https?://[^"']+)\1)");
    return pattern;
}

std::string extractPatternText(std::string_view name)
{
    return "(?i)\\b" + std::string(name) + R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re";
}

std::string replacePatternText(std::string_view name)
{
    return "(?i)(\\b" + std::string(name) + R"re(\s*=\s*)(?:"[^"]*"|'[^']*'|[^\s>]+))re";
}

// The image pass reads four attributes per tag; their patterns are compiled once.
const RegularExpression& extractPattern(std::string_view name, std::optional<RegularExpression>& scratch)
{
    static const RegularExpression src = compiled(extractPatternText("src"));
    static const RegularExpression width = compiled(extractPatternText("width"));
    static const RegularExpression height = compiled(extractPatternText("height"));
    static const RegularExpression style = compiled(extractPatternText("style"));
    if (name == "src")
        return src;
    if (name == "width")
        return width;
    if (name == "height")
        return height;
    if (name == "style")
        return style;
    scratch.emplace(compiled(extractPatternText(name)));
    return *scratch;
}

bool isRemoteSource(std::string_view lowerSource)
{
    return lowerSource.starts_with("http://") || lowerSource.starts_with("https://") || lowerSource.starts_with("//");
}

struct Replacement {
    RegularExpression::Range range;
    std::string text;
};

// `replacements` are in reverse document order, as the passes produce them.
std::string applyReversed(std::string_view text, const std::vector<Replacement>& replacements)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        out.append(text.substr(at, it->range.begin - at));
        out.append(it->text);
        at = it->range.end;
    }
    out.append(text.substr(at));
    return out;
}

struct Counts {
    std::vector<std::string> trackers;
    std::int64_t pixels = 0;
    std::int64_t externalImages = 0;
    std::int64_t strippedParameters = 0;
};

std::string processImages(std::string_view html, bool blockTrackingPixels, bool blockExternalImages, Counts& counts)
{
    const auto matches = findElements(html, lowerAsciiCopy(html), "img", ElementExtent::tag);
    std::vector<Replacement> replacements;
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const RegularExpression::Range whole { it->begin, it->end };
        const std::string_view tag = html.substr(whole.begin, whole.end - whole.begin);
        const std::string src = extractAttribute("src", tag).value_or(std::string());
        const bool remote = isRemoteSource(reruvaz::text::lowercased(src));
        const auto tracker = matchTrackerDomain(src);
        const bool pixel = isTrackingPixelTag(tag, src);
        if (tracker || pixel) {
            ++counts.pixels;
            std::string label = tracker ? *tracker : hostLabel(src).value_or("1x1-tracking-pixel");
            if (std::find(counts.trackers.begin(), counts.trackers.end(), label) == counts.trackers.end())
                counts.trackers.push_back(std::move(label));
            if (blockTrackingPixels) {
                replacements.push_back({ whole, {} });
                continue;
            }
        }
        if (remote) {
            ++counts.externalImages;
            if (blockExternalImages)
                replacements.push_back({ whole, replaceAttribute("src", tag, blockedImagePlaceholderDataURI()) });
        }
    }
    return applyReversed(html, replacements);
}

std::string cleanLinks(std::string_view html, Counts& counts)
{
    const auto matches = linkPattern().allMatches(html);
    std::vector<Replacement> replacements;
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const auto quote = html.substr(it->groups[0]->begin, 1);
        const auto url = html.substr(it->groups[1]->begin, it->groups[1]->end - it->groups[1]->begin);
        const auto cleaned = cleanTrackingURLWithCount(reruvaz::text::replacingAll(url, "&amp;", "&"));
        if (cleaned.removedCount <= 0)
            continue;
        counts.strippedParameters += cleaned.removedCount;
        std::string text = "href=";
        text += quote;
        text += reruvaz::text::replacingAll(cleaned.cleanedURL, "&", "&amp;");
        text += quote;
        replacements.push_back({ it->whole, std::move(text) });
    }
    return applyReversed(html, replacements);
}

std::string neutralizeScriptURLs(std::string_view html)
{
    std::vector<Replacement> replacements;
    const auto matches = scriptURLPattern().allMatches(html);
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const std::string_view whole = html.substr(it->whole.begin, it->whole.end - it->whole.begin);
        const std::string_view name = whole.substr(0, whole.find_first_of(" \t\r\n\f="));
        std::string quote;
        if (it->groups[0])
            quote = "\"";
        else if (it->groups[1])
            quote = "'";
        replacements.push_back({ it->whole, std::string(name) + "=" + quote + "#" + quote });
    }
    return applyReversed(html, replacements);
}

} // namespace

PrivacyShieldResult analyzeAndSanitize(std::optional<std::string_view> html, bool blockTrackingPixels,
    bool blockExternalImages, const MailAuthBadge& authBadge)
{
    PrivacyShieldResult result;
    result.report.authBadge = authBadge;
    if (!html || html->empty())
        return result;
    std::string text(*html);
    std::string lower = lowerAsciiCopy(text);
    for (const auto& rule : activeContentRules) {
        std::vector<Replacement> removals;
        for (const auto& match : findElements(text, lower, rule.name, rule.extent, rule.refreshOnly))
            removals.push_back({ { match.begin, match.end }, {} });
        if (removals.empty())
            continue;
        std::reverse(removals.begin(), removals.end());
        text = applyReversed(text, removals);
        lower = lowerAsciiCopy(text); // a removal can join the halves of a later pattern's start
    }
    text = removeEventHandlers(text);
    lower = lowerAsciiCopy(text);
    if (lower.find("javascript") != std::string::npos || lower.find("vbscript") != std::string::npos
        || lower.find("data:text/html") != std::string::npos)
        text = neutralizeScriptURLs(text);
    Counts counts;
    text = processImages(text, blockTrackingPixels, blockExternalImages, counts);
    text = neutralizeRemoteLoads(text, blockExternalImages, blockedImagePlaceholderDataURI());
    text = cleanLinks(text, counts);
    result.sanitizedHTML = std::move(text);
    result.report = MailPrivacyReport(
        std::move(counts.trackers), counts.pixels, counts.externalImages, counts.strippedParameters, authBadge);
    return result;
}

std::optional<std::string> matchTrackerDomain(std::string_view url)
{
    const std::string lower = reruvaz::text::lowercased(url);
    if (lower.empty())
        return std::nullopt;
    for (const auto domain : knownTrackerDomains) {
        if (lower.find(domain) != std::string::npos)
            return std::string(domain);
    }
    for (const auto marker : engineconstants::privacyShieldOpenTrackingMarkers) {
        if (lower.find(marker) != std::string::npos)
            return hostLabel(url).value_or("tracking-beacon");
    }
    return std::nullopt;
}

const std::string& blockedImagePlaceholderDataURI()
{
    static const std::string uri = "data:image/svg+xml;base64,"
        + reruvaz::base64::encoded(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"34\" viewBox=\"0 0 160 34\">\n"
            "  <rect width=\"160\" height=\"34\" rx=\"7\" fill=\"#16335E\" stroke=\"#5CC4FF\" "
            "stroke-opacity=\"0.45\"/>\n"
            "  <text x=\"80\" y=\"21\" text-anchor=\"middle\" font-family=\"-apple-system, sans-serif\" "
            "font-size=\"11\" fill=\"#D9EEFF\">Image Blocked</text>\n"
            "</svg>");
    return uri;
}

bool isTrackingPixelTag(std::string_view tag, std::string_view src)
{
    const auto dimension = [tag](std::string_view name) -> std::optional<std::int64_t> {
        const auto value = extractAttribute(name, tag);
        return value ? parseDimensionNumber(*value) : std::nullopt;
    };
    const auto width = dimension("width");
    const auto height = dimension("height");
    if (width && height && *width <= 2 && *height <= 2)
        return true;
    if (width == 0 || height == 0)
        return true;
    if (const auto style = extractAttribute("style", tag)) {
        std::string compact = reruvaz::text::lowercased(*style);
        std::erase(compact, ' ');
        const auto has = [&compact](std::string_view needle) { return compact.find(needle) != std::string::npos; };
        if (has("display:none") || has("visibility:hidden") || has("opacity:0")
            || (has("width:1px") && has("height:1px")) || (has("width:0") && has("height:0")))
            return true;
    }
    const std::string lowerSource = reruvaz::text::lowercased(src);
    return reruvaz::text::lowercased(tag).find("alt=\"\"") != std::string::npos
        && (lowerSource.find("/open") != std::string::npos || lowerSource.find("beacon") != std::string::npos);
}

std::optional<std::int64_t> parseDimensionNumber(std::string_view value)
{
    const std::string withoutUnit = reruvaz::text::replacingAll(reruvaz::text::lowercased(value), "px", "");
    return reruvaz::number::parseInteger(reruvaz::text::trimWhitespaceAndNewlines(withoutUnit));
}

std::optional<std::string> extractAttribute(std::string_view name, std::string_view tag)
{
    std::optional<RegularExpression> scratch;
    const auto match = extractPattern(name, scratch).firstMatch(tag);
    if (!match)
        return std::nullopt;
    for (const auto& group : match->groups) {
        if (group)
            return std::string(tag.substr(group->begin, group->end - group->begin));
    }
    return std::nullopt;
}

std::string replaceAttribute(std::string_view name, std::string_view tag, std::string_view value)
{
    static const RegularExpression src = compiled(replacePatternText("src"));
    std::optional<RegularExpression> scratch;
    if (name != "src")
        scratch.emplace(compiled(replacePatternText(name)));
    const RegularExpression& pattern = scratch ? *scratch : src;
    const auto match = pattern.firstMatch(tag);
    if (!match)
        return std::string(tag);
    std::string out(tag.substr(0, match->whole.begin));
    out.append(tag.substr(match->groups[0]->begin, match->groups[0]->end - match->groups[0]->begin));
    out += '"';
    out.append(value);
    out += '"';
    out.append(tag.substr(match->whole.end));
    return out;
}

std::optional<std::string> hostLabel(std::string_view url)
{
    std::string text(url);
    if (text.starts_with("//"))
        text.insert(0, "https:");
    const auto origin = reruvaz::ZirnURLOrigin::parse(text);
    if (!origin)
        return std::nullopt;
    return origin->host;
}

} // namespace zevezazi::PrivacyShieldEngine
