#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldAttributeScan.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldElementScan.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldHtmlTags.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldMarkupPasses.h"

namespace zevezazi::PrivacyShieldEngine {

namespace {

using html::lowerAsciiCopy;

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
// The elements the passes look for by pattern: the active-content rules' and the image pass's.
constexpr std::array<std::string_view, 8> patternElements { "script", "iframe", "object", "embed", "form", "meta",
    "base", "img" };

std::size_t patternElementIndex(std::string_view name)
{
    return static_cast<std::size_t>(
        std::find(patternElements.begin(), patternElements.end(), name) - patternElements.begin());
}

// Where each pattern element starts ("<script", "<img", ...) in `lower`, found in one pass over
// its "<"s: searching the text for each name on its own stopped at every "<" once per name, which
// was a fifth of reading a newsletter's report. Valid for that text only: after an edit the passes
// search again.
using ElementStarts = std::array<std::vector<std::size_t>, patternElements.size()>;

ElementStarts findElementStarts(std::string_view lower)
{
    ElementStarts starts;
    for (std::size_t lt = lower.find('<'); lt != std::string_view::npos; lt = lower.find('<', lt + 1)) {
        const std::string_view rest = lower.substr(lt + 1);
        if (rest.empty())
            break;
        for (std::size_t i = 0; i < patternElements.size(); ++i) {
            if (rest.front() == patternElements[i].front() && rest.starts_with(patternElements[i]))
                starts[i].push_back(lt);
        }
    }
    return starts;
}

// The matches of one element in `text`, from `starts` while the text is the one they were found in.
std::vector<ElementMatch> findPatternElements(std::string_view text, std::string_view lower, std::string_view name,
    ElementExtent extent, bool refreshOnly, const ElementStarts* starts)
{
    if (!starts)
        return findElements(text, lower, name, extent, refreshOnly);
    return findElementsAt(text, lower, name, extent, (*starts)[patternElementIndex(name)], refreshOnly);
}

// Finds which of a fixed list of needles a text holds in one pass over it, each position compared
// only with the needles that begin with its byte. An image address can be megabytes long, and one
// search per needle (some sixty of them) stops at every byte that a needle begins with.
class NeedleSet {
public:
    template <std::size_t count>
    explicit NeedleSet(const std::array<std::string_view, count>& needles)
        : m_needles(needles.begin(), needles.end())
    {
        for (std::size_t i = 0; i < m_needles.size(); ++i) {
            m_byFirstByte[static_cast<unsigned char>(m_needles[i].front())].push_back(i);
            if (m_needles[i].size() < 2)
                m_everyPairStarts = true;
            else
                m_startPairs.set(pairAt(m_needles[i], 0));
        }
    }

    // The lowest index among the needles `text` holds.
    std::optional<std::size_t> firstFound(std::string_view text) const
    {
        std::optional<std::size_t> best;
        for (std::size_t at = 0; at < text.size(); ++at) {
            // Most places of an address start no needle's first two bytes.
            if (!m_everyPairStarts && (at + 1 == text.size() || !m_startPairs.test(pairAt(text, at))))
                continue;
            for (const std::size_t i : m_byFirstByte[static_cast<unsigned char>(text[at])]) {
                const std::string_view needle = m_needles[i];
                // The last byte first: a run of one letter passes the first-byte test everywhere.
                if ((!best || i < *best) && text.size() - at >= needle.size()
                    && text[at + needle.size() - 1] == needle.back() && text.substr(at, needle.size()) == needle)
                    best = i;
            }
            if (best == 0)
                break;
        }
        return best;
    }

private:
    static std::size_t pairAt(std::string_view text, std::size_t at)
    {
        return static_cast<std::size_t>(static_cast<unsigned char>(text[at])) << 8
            | static_cast<unsigned char>(text[at + 1]);
    }

    std::vector<std::string_view> m_needles;
    std::array<std::vector<std::size_t>, 256> m_byFirstByte;
    std::bitset<65536> m_startPairs;
    bool m_everyPairStarts = false; // a one-byte needle starts anywhere
};

bool isRemoteSource(std::string_view lowerSource)
{
    return lowerSource.starts_with("http://") || lowerSource.starts_with("https://") || lowerSource.starts_with("//");
}

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Replacement {
    Range range;
    std::string text;
};

// `replacements` are in reverse document order, as the passes produce them; `out` is not `text`.
void applyReversedInto(std::string& out, std::string_view text, const std::vector<Replacement>& replacements)
{
    out.clear();
    out.reserve(text.size());
    std::size_t at = 0;
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        out.append(text.substr(at, it->range.begin - at));
        out.append(it->text);
        at = it->range.end;
    }
    out.append(text.substr(at));
}

// Takes the ranges of `removals`, deletions in reverse document order, out of `text` in place.
void eraseReversed(std::string& text, const std::vector<Replacement>& removals)
{
    std::size_t write = 0;
    std::size_t read = 0;
    const auto keep = [&](std::size_t end) {
        std::memmove(text.data() + write, text.data() + read, end - read);
        write += end - read;
    };
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
        keep(it->range.begin);
        read = it->range.end;
    }
    keep(text.size());
    text.resize(write);
}

std::string applyReversed(std::string_view text, const std::vector<Replacement>& replacements)
{
    std::string out;
    applyReversedInto(out, text, replacements);
    return out;
}

// memmem skips ahead by up to the needle's length, where std::string::find stops at every byte
// equal to the needle's first: the "d" of "data:" and the "r" of "refresh" stand every few bytes
// in markup.
bool holdsText(std::string_view text, std::string_view needle)
{
    return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

// Working copies that each thread keeps from one report to the next, up to a bound: a
// newsletter's copies made in fresh memory cost more in page faults than reading them did.
struct ReportScratch {
    std::string lower;
    std::string withoutPixels;
};

class ScratchLease {
public:
    ScratchLease()
        : m_scratch(threadScratch())
    {
    }
    ~ScratchLease()
    {
        for (std::string* buffer : { &m_scratch.lower, &m_scratch.withoutPixels }) {
            if (buffer->capacity() > keptBytes)
                std::string().swap(*buffer);
        }
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    ReportScratch& operator*() const { return m_scratch; }

private:
    static constexpr std::size_t keptBytes = 1U << 20;
    static ReportScratch& threadScratch()
    {
        thread_local ReportScratch scratch;
        return scratch;
    }
    ReportScratch& m_scratch;
};

// The attributes of an image tag that the image pass reads, found in one pass over it.
struct ImageAttributes {
    std::optional<std::string_view> src;
    std::optional<std::string_view> width;
    std::optional<std::string_view> height;
    std::optional<std::string_view> style;
};

ImageAttributes imageAttributes(std::string_view tag)
{
    static constexpr std::array<std::string_view, 4> names { "src", "width", "height", "style" };
    std::array<std::optional<attributeScan::Assignment>, names.size()> found;
    attributeScan::findAssignments(tag, names, found);
    const auto value = [&](std::size_t i) -> std::optional<std::string_view> {
        if (!found[i])
            return std::nullopt;
        return tag.substr(found[i]->valueBegin, found[i]->valueEnd - found[i]->valueBegin);
    };
    return { value(0), value(1), value(2), value(3) };
}

bool isTrackingPixel(std::string_view tag, std::string_view src, const ImageAttributes& attributes)
{
    const auto dimension = [](const std::optional<std::string_view>& value) -> std::optional<std::int64_t> {
        return value ? parseDimensionNumber(*value) : std::nullopt;
    };
    const auto width = dimension(attributes.width);
    const auto height = dimension(attributes.height);
    if (width && height && *width <= 2 && *height <= 2)
        return true;
    if (width == 0 || height == 0)
        return true;
    if (attributes.style) {
        std::string compact = reruvaz::text::lowercased(*attributes.style);
        std::erase(compact, ' ');
        const auto has = [&compact](std::string_view needle) { return compact.find(needle) != std::string::npos; };
        if (has("display:none") || has("visibility:hidden") || has("opacity:0")
            || (has("width:1px") && has("height:1px")) || (has("width:0") && has("height:0")))
            return true;
    }
    // An empty alt="" needs two quotes side by side, which most tags lack: the source is
    // lower-cased only for those that have them.
    if (tag.find("\"\"") == std::string_view::npos || lowerAsciiCopy(tag).find("alt=\"\"") == std::string::npos)
        return false;
    const std::string lowerSource = reruvaz::text::lowercased(src);
    return lowerSource.find("/open") != std::string::npos || lowerSource.find("beacon") != std::string::npos;
}

struct Counts {
    std::vector<std::string> trackers;
    std::int64_t pixels = 0;
    std::int64_t externalImages = 0;
    std::int64_t strippedParameters = 0;
};

// The image pass: counts what it finds into `counts` and gives the edits, in reverse document
// order. `lower` is `html` with ASCII letters in lower case.
std::vector<Replacement> scanImages(std::string_view html, std::string_view lower, const ElementStarts* starts,
    bool blockTrackingPixels, bool blockExternalImages, Counts& counts)
{
    const auto matches = findPatternElements(html, lower, "img", ElementExtent::tag, false, starts);
    std::vector<Replacement> replacements;
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const Range whole { it->begin, it->end };
        const std::string_view tag = html.substr(whole.begin, whole.end - whole.begin);
        const ImageAttributes attributes = imageAttributes(tag);
        const std::string_view src = attributes.src.value_or(std::string_view());
        // Only the scheme counts, and a source may be megabytes long.
        const bool remote = isRemoteSource(lowerAsciiCopy(src.substr(0, 8)));
        const auto tracker = matchTrackerDomain(src);
        const bool pixel = isTrackingPixel(tag, src, attributes);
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
    return replacements;
}

std::string cleanLinks(std::string_view html, Counts& counts)
{
    const auto links = attributeScan::findQuotedWebLinks(html, lowerAsciiCopy(html));
    std::vector<Replacement> replacements;
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        const auto url = html.substr(it->addressBegin, it->addressEnd - it->addressBegin);
        const auto cleaned = cleanTrackingURLWithCount(reruvaz::text::replacingAll(url, "&amp;", "&"));
        if (cleaned.removedCount <= 0)
            continue;
        counts.strippedParameters += cleaned.removedCount;
        std::string text = "href=";
        text += it->quote;
        text += reruvaz::text::replacingAll(cleaned.cleanedURL, "&", "&amp;");
        text += it->quote;
        replacements.push_back({ { it->begin, it->end }, std::move(text) });
    }
    return applyReversed(html, replacements);
}

// What cleanLinks adds to the stripped parameters, without rewriting anything. `lower` is `html`
// lower-cased.
std::int64_t linkTrackingParameterCount(std::string_view html, std::string_view lower)
{
    std::int64_t count = 0;
    for (const auto& link : attributeScan::findQuotedWebLinks(html, lower)) {
        const auto url = html.substr(link.addressBegin, link.addressEnd - link.addressBegin);
        count += url.find("&amp;") == std::string_view::npos
            ? trackingParameterCount(url)
            : trackingParameterCount(reruvaz::text::replacingAll(url, "&amp;", "&"));
    }
    return count;
}

// The address becomes "#", in the quotes it had, so nothing of a script such as
// javascript:alert('x') is left behind.
std::optional<std::string> neutralizeScriptURLs(std::string_view html)
{
    std::vector<Replacement> replacements;
    const auto addresses = attributeScan::findScriptAddresses(html);
    if (addresses.empty())
        return std::nullopt;
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
        std::string text(html.substr(it->begin, it->nameEnd - it->begin));
        text += '=';
        if (it->quote != 0)
            text += it->quote;
        text += '#';
        if (it->quote != 0)
            text += it->quote;
        replacements.push_back({ { it->begin, it->end }, std::move(text) });
    }
    return applyReversed(html, replacements);
}

// The text as the image pass reads it: scripts, frames, objects, forms, refreshes and base
// elements, event handlers and script addresses taken out. None when there was nothing to take
// out. `lower` comes in as `html` lower-cased, with `starts` found in it, and goes out as the
// result (or `html`) lower-cased.
std::optional<std::string> withoutActiveContent(std::string_view html, std::string& lower, const ElementStarts& starts)
{
    std::optional<std::string> edited;
    const auto current = [&]() -> std::string_view { return edited ? std::string_view(*edited) : html; };
    for (const auto& rule : activeContentRules) {
        std::vector<Replacement> removals;
        for (const auto& match :
            findPatternElements(current(), lower, rule.name, rule.extent, rule.refreshOnly, edited ? nullptr : &starts))
            removals.push_back({ { match.begin, match.end }, {} });
        if (removals.empty())
            continue;
        std::reverse(removals.begin(), removals.end());
        edited = applyReversed(current(), removals);
        lower = lowerAsciiCopy(*edited); // a removal can join the halves of a later pattern's start
    }
    if (auto withoutHandlers = removeEventHandlers(current())) {
        edited = std::move(withoutHandlers);
        lower = lowerAsciiCopy(*edited);
    }
    // "script" first: it stands in both scheme names, and mail rarely holds it at all.
    const bool mayHoldScriptAddress = holdsText(lower, "script")
        ? holdsText(lower, "javascript") || holdsText(lower, "vbscript") || holdsText(lower, "data:text/html")
        : holdsText(lower, "data:text/html");
    if (mayHoldScriptAddress) {
        if (auto neutralized = neutralizeScriptURLs(current())) {
            edited = std::move(neutralized);
            lower = lowerAsciiCopy(*edited);
        }
    }
    return edited;
}

} // namespace

PrivacyShieldResult analyzeAndSanitize(std::optional<std::string_view> html, bool blockTrackingPixels,
    bool blockExternalImages, const MailAuthBadge& authBadge)
{
    PrivacyShieldResult result;
    result.report.authBadge = authBadge;
    if (!html || html->empty())
        return result;
    std::string lower = lowerAsciiCopy(*html);
    const ElementStarts starts = findElementStarts(lower);
    auto stripped = withoutActiveContent(*html, lower, starts);
    std::string text = stripped ? std::move(*stripped) : std::string(*html);
    Counts counts;
    text = applyReversed(
        text, scanImages(text, lower, stripped ? nullptr : &starts, blockTrackingPixels, blockExternalImages, counts));
    if (auto neutralized = neutralizeRemoteLoads(text, blockExternalImages, blockedImagePlaceholderDataURI()))
        text = std::move(*neutralized);
    text = cleanLinks(text, counts);
    result.sanitizedHTML = std::move(text);
    result.report = MailPrivacyReport(
        std::move(counts.trackers), counts.pixels, counts.externalImages, counts.strippedParameters, authBadge);
    return result;
}

MailPrivacyReport ingestionReport(std::optional<std::string_view> html, const MailAuthBadge& authBadge)
{
    if (!html || html->empty()) {
        MailPrivacyReport report;
        report.authBadge = authBadge;
        return report;
    }
    // The same passes over the same text as analyzeAndSanitize(html, true, false, authBadge), each
    // of which only reads until it has something to take out.
    const ScratchLease lease;
    ReportScratch& scratch = *lease;
    std::string& lower = scratch.lower;
    lower.assign(*html);
    html::lowerAsciiInPlace(lower);
    const ElementStarts starts = findElementStarts(lower);
    const auto stripped = withoutActiveContent(*html, lower, starts);
    const std::string_view text = stripped ? std::string_view(*stripped) : *html;
    Counts counts;
    const auto removals = scanImages(text, lower, stripped ? nullptr : &starts, true, false, counts);
    if (!removals.empty()) {
        applyReversedInto(scratch.withoutPixels, text, removals);
        eraseReversed(lower, removals); // only deletions, so the offsets still agree
    }
    const std::string_view shown = removals.empty() ? text : std::string_view(scratch.withoutPixels);
    // With images allowed the next pass takes out only a meta refresh, whose value says "refresh".
    const auto withoutRefresh = holdsText(lower, "refresh")
        ? neutralizeRemoteLoads(shown, false, blockedImagePlaceholderDataURI())
        : std::nullopt;
    counts.strippedParameters = withoutRefresh
        ? linkTrackingParameterCount(*withoutRefresh, lowerAsciiCopy(*withoutRefresh))
        : linkTrackingParameterCount(shown, lower);
    return MailPrivacyReport(
        std::move(counts.trackers), counts.pixels, counts.externalImages, counts.strippedParameters, authBadge);
}

std::optional<std::string> matchTrackerDomain(std::string_view url)
{
    const std::string lower = reruvaz::text::lowercased(url);
    if (lower.empty())
        return std::nullopt;
    static const NeedleSet domains(knownTrackerDomains);
    static const NeedleSet markers(engineconstants::privacyShieldOpenTrackingMarkers);
    if (const auto domain = domains.firstFound(lower))
        return std::string(knownTrackerDomains[*domain]);
    if (markers.firstFound(lower))
        return hostLabel(url).value_or("tracking-beacon");
    return std::nullopt;
}

namespace {

std::string placeholderDataURI(std::string_view label)
{
    return "data:image/svg+xml;base64,"
        + reruvaz::base64::encoded(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"34\" viewBox=\"0 0 160 34\">\n"
            "  <rect width=\"160\" height=\"34\" rx=\"7\" fill=\"#16335E\" stroke=\"#5CC4FF\" "
            "stroke-opacity=\"0.45\"/>\n"
            "  <text x=\"80\" y=\"21\" text-anchor=\"middle\" font-family=\"-apple-system, sans-serif\" "
            "font-size=\"11\" fill=\"#D9EEFF\">"
            + std::string(label) + "</text>\n</svg>");
}

} // namespace

const std::string& blockedImagePlaceholderDataURI()
{
    static const std::string uri = placeholderDataURI("Image Blocked");
    return uri;
}

std::string withBlockedImagePlaceholdersIn(std::string document, reruvaz::ZirnLanguage language)
{
    if (language != reruvaz::ZirnLanguage::tr)
        return document;
    static const std::string turkish = placeholderDataURI("Görsel Engellendi");
    const std::string& english = blockedImagePlaceholderDataURI();
    for (std::size_t at = document.find(english); at != std::string::npos;
         at = document.find(english, at + turkish.size()))
        document.replace(at, english.size(), turkish);
    return document;
}

bool isTrackingPixelTag(std::string_view tag, std::string_view src)
{
    return isTrackingPixel(tag, src, imageAttributes(tag));
}

std::optional<std::int64_t> parseDimensionNumber(std::string_view value)
{
    // Nearly every width and height is plain digits, which no step below changes.
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return reruvaz::number::parseInteger(value);
    const std::string withoutUnit = reruvaz::text::replacingAll(reruvaz::text::lowercased(value), "px", "");
    return reruvaz::number::parseInteger(reruvaz::text::trimWhitespaceAndNewlines(withoutUnit));
}

std::optional<std::string> extractAttribute(std::string_view name, std::string_view tag)
{
    const auto assignment = attributeScan::findAssignment(tag, lowerAsciiCopy(name));
    if (!assignment)
        return std::nullopt;
    return std::string(tag.substr(assignment->valueBegin, assignment->valueEnd - assignment->valueBegin));
}

std::string replaceAttribute(std::string_view name, std::string_view tag, std::string_view value)
{
    const auto assignment = attributeScan::findAssignment(tag, lowerAsciiCopy(name));
    if (!assignment)
        return std::string(tag);
    std::string out(tag.substr(0, assignment->valueStart));
    out += '"';
    out.append(value);
    out += '"';
    out.append(tag.substr(assignment->end));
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
