#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi::MarkdownHTMLComposer {

namespace {

constexpr std::string_view kDocumentHead = "<!doctype html>\n"
                                           "<html>\n"
                                           "<head><meta charset=\"utf-8\"></head>\n"
                                           "<body style=\"margin:0;padding:14px 18px;font-family:-apple-system,"
                                           "BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,sans-serif;"
                                           "font-size:14px;line-height:1.6;color:#142138;background:#FFFFFF;\">\n"
                                           "<div style=\"max-width:680px;\">";
constexpr std::string_view kDocumentTail = "</div>\n"
                                           "</body>\n"
                                           "</html>";

constexpr std::string_view kRule = "<hr style=\"border:none;border-top:1px solid #DCE5F2;margin:14px 0;\">";
constexpr std::string_view kHeadingStyle = " style=\"margin:14px 0 6px;font-size:";
constexpr std::string_view kHeadingStyleTail = ";font-weight:700;color:#0E2346;\">";
constexpr std::string_view kQuoteOpen = "<blockquote style=\"margin:10px 0;padding:8px 14px;border-left:3px solid "
                                        "#3B82F6;background:#F2F6FC;color:#3E5573;border-radius:0 6px 6px 0;\">";
constexpr std::string_view kBulletOpen = "<ul style=\"margin:8px 0 10px;padding-left:22px;\">";
constexpr std::string_view kNumberedOpen = "<ol style=\"margin:8px 0 10px;padding-left:22px;\">";
constexpr std::string_view kItemOpen = "<li style=\"margin:3px 0;\">";
constexpr std::string_view kParagraphOpen = "<p style=\"margin:0 0 10px;\">";
constexpr std::string_view kCodeOpen = "<code style=\"font-family:'SF Mono',Menlo,Consolas,monospace;"
                                       "background:#EDF3FB;color:#113A73;padding:1px 5px;border-radius:4px;"
                                       "font-size:12.5px;\">";
// Begins with the quote that closes the href value.
constexpr std::string_view kAnchorTail = "\" style=\"color:#1558B0;text-decoration:underline;\">";

// Stands in for code spans and link tags while the later inline steps run. BEL cannot come from
// the input: it is dropped there (HTML forbids it in text anyway), so a typed placeholder cannot
// pull in markup.
constexpr char kPlaceholderMark = '\x07';

reruvaz::RegularExpression compiled(std::string_view pattern)
{
    auto expression = reruvaz::RegularExpression::compile(pattern);
    if (!expression)
        throw std::logic_error("markdown pattern does not compile: " + expression.error());
    return std::move(expression).value();
}

const reruvaz::RegularExpression& codeSpan()
{
    static const reruvaz::RegularExpression expression = compiled("`([^`]+)`");
    return expression;
}

const reruvaz::RegularExpression& linkMarkup()
{
    static const reruvaz::RegularExpression expression = compiled(R"re(\[([^\]]+)\]\(([^)\s]+)\))re");
    return expression;
}

// The emphasis steps are scanned by hand: as regular-expression passes they took half of a
// preview's rendering, converting every line that holds an asterisk for ICU twice over. Neither
// content may hold an asterisk or a line feed, so a failed start scans only up to the next
// asterisk, and a line is read once.
// `marker`text`marker` as <tag>text</tag>, leftmost first, left to right ("**" for bold); with
// `alone`, neither marker may touch another asterisk ("*" for italic).
std::string withEmphasis(std::string_view text, std::string_view marker, std::string_view tag, bool alone)
{
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.substr(at, marker.size()) == marker && !(alone && at > 0 && text[at - 1] == '*')) {
            const std::size_t begin = at + marker.size();
            std::size_t end = begin;
            while (end < text.size() && text[end] != '*' && text[end] != '\n')
                ++end;
            const std::size_t after = end + marker.size();
            if (end > begin && text.substr(end, marker.size()) == marker
                && !(alone && after < text.size() && text[after] == '*')) {
                out += '<';
                out += tag;
                out += '>';
                out += text.substr(begin, end - begin);
                out += "</";
                out += tag;
                out += '>';
                at = after;
                continue;
            }
        }
        out += text[at++];
    }
    return out;
}

std::string_view slice(std::string_view text, const reruvaz::RegularExpression::Range& range)
{
    return text.substr(range.begin, range.end - range.begin);
}

std::string placeholder(std::string_view kind, std::size_t count)
{
    std::string result(1, kPlaceholderMark);
    result += kind;
    result += reruvaz::number::formatInteger(static_cast<std::int64_t>(count));
    result += kPlaceholderMark;
    return result;
}

struct Stash {
    std::string placeholder;
    std::string html;
    std::string source; // the markup the placeholder replaced
};

bool isLinkTarget(std::string target)
{
    const std::string probe = reruvaz::text::lowercased(
        reruvaz::text::trimWhitespaceAndNewlines(reruvaz::text::replacingAll(target, "&amp;", "&")));
    return probe.starts_with("https://") || probe.starts_with("http://") || probe.starts_with("mailto:");
}

std::string formatInline(std::string_view line)
{
    std::string input(line);
    std::erase(input, kPlaceholderMark);
    std::string text = escapeHTML(input);

    // Each step below runs only when its marker character occurs: most lines of a draft are plain
    // prose, and every regular-expression pass converts the whole line for ICU.
    std::vector<Stash> codes;
    const auto codeMatches = text.find('`') == std::string::npos ? std::vector<reruvaz::RegularExpression::Match> {}
                                                                 : codeSpan().allMatches(text);
    for (auto match = codeMatches.rbegin(); match != codeMatches.rend(); ++match) {
        Stash code { placeholder("CODE", codes.size()), std::string(kCodeOpen),
            std::string(slice(text, match->whole)) };
        code.html += slice(text, *match->groups[0]);
        code.html += "</code>";
        text.replace(match->whole.begin, match->whole.end - match->whole.begin, code.placeholder);
        codes.push_back(std::move(code));
    }

    // The opening tag is set aside as well, so the bold and italic steps below cannot reach into
    // the href value (an asterisk in a URL would otherwise become <em> inside the attribute).
    std::vector<Stash> anchors;
    const auto linkMatches = text.find('[') == std::string::npos ? std::vector<reruvaz::RegularExpression::Match> {}
                                                                 : linkMarkup().allMatches(text);
    for (auto match = linkMatches.rbegin(); match != linkMatches.rend(); ++match) {
        const std::string label(slice(text, *match->groups[0]));
        std::string target(slice(text, *match->groups[1]));
        std::string replacement = label;
        if (isLinkTarget(target)) {
            // A code span inside a target goes back to its backticked text: its element carries
            // quotes that would end the href value early.
            for (const Stash& code : codes)
                target = reruvaz::text::replacingAll(target, code.placeholder, code.source);
            Stash anchor { placeholder("LINK", anchors.size()), "<a href=\"" + target, {} };
            anchor.html += kAnchorTail;
            replacement = anchor.placeholder + label + "</a>";
            anchors.push_back(std::move(anchor));
        }
        text.replace(match->whole.begin, match->whole.end - match->whole.begin, replacement);
    }

    if (text.find('*') != std::string::npos) {
        text = withEmphasis(text, "**", "strong", false);
        text = withEmphasis(text, "*", "em", true);
    }

    for (const Stash& anchor : anchors)
        text = reruvaz::text::replacingAll(text, anchor.placeholder, anchor.html);
    for (const Stash& code : codes)
        text = reruvaz::text::replacingAll(text, code.placeholder, code.html);
    return text;
}

// Level and text of "# ", "## " or "### " lines; four or more number signs are no heading.
std::optional<std::pair<int, std::string>> parseHeading(std::string_view line)
{
    for (int level = 3; level >= 1; --level) {
        const std::string marker = std::string(static_cast<std::size_t>(level), '#') + " ";
        if (line.starts_with(marker)) {
            std::string text = reruvaz::text::trimWhitespace(line.substr(marker.size()));
            if (text.empty())
                return std::nullopt;
            return std::pair { level, std::move(text) };
        }
    }
    return std::nullopt;
}

// Any Unicode number counts before the full stop (other scripts' digits, fractions, Roman
// numeral letters); the number itself is not kept since lists always count from one.
std::optional<std::string> stripOrderedListPrefix(std::string_view line)
{
    const std::size_t stop = line.find('.');
    if (stop == std::string_view::npos || stop == 0 || stop + 1 >= line.size() || line[stop + 1] != ' ')
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto length = static_cast<std::int32_t>(stop);
    for (std::int32_t index = 0; index < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            return std::nullopt;
    }
    return reruvaz::text::trimWhitespace(line.substr(stop + 2));
}

bool isRule(std::string_view line) { return line == "---" || line == "***" || line == "--"; }

bool isBulletItem(std::string_view line)
{
    return line.size() >= 3 && (line.starts_with("- ") || line.starts_with("* "));
}

bool startsParagraphLine(std::string_view trimmed)
{
    return !trimmed.empty() && !trimmed.starts_with('>') && !parseHeading(trimmed) && !isBulletItem(trimmed)
        && !stripOrderedListPrefix(trimmed) && !isRule(trimmed);
}

std::vector<std::string_view> splitLines(std::string_view text, std::string& storage)
{
    storage.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\r') {
            storage += '\n';
            if (index + 1 < text.size() && text[index + 1] == '\n')
                ++index;
        } else {
            storage += text[index];
        }
    }
    std::vector<std::string_view> lines;
    const std::string_view all = storage;
    std::size_t begin = 0;
    for (std::size_t end = all.find('\n'); end != std::string_view::npos; end = all.find('\n', begin)) {
        lines.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
    lines.push_back(all.substr(begin));
    return lines;
}

std::string heading(int level, std::string_view text)
{
    static constexpr std::string_view sizes[] = { "20px", "17px", "15px" };
    const std::string tag = "h" + reruvaz::number::formatInteger(level);
    std::string html = "<" + tag;
    html += kHeadingStyle;
    html += sizes[level - 1];
    html += kHeadingStyleTail;
    html += formatInline(text);
    html += "</" + tag + ">";
    return html;
}

} // namespace

std::string escapeHTML(std::string_view text) { return reruvaz::text::escapedHTML(text); }

std::string renderBodyFragment(std::string_view markdown)
{
    std::string storage;
    const std::vector<std::string_view> lines = splitLines(markdown, storage);
    std::vector<std::string> trimmed;
    trimmed.reserve(lines.size());
    for (const std::string_view line : lines)
        trimmed.push_back(reruvaz::text::trimWhitespace(line));

    std::string fragment;
    const auto addBlock = [&fragment](std::string_view html) {
        if (!fragment.empty())
            fragment += '\n';
        fragment += html;
    };

    std::size_t index = 0;
    while (index < lines.size()) {
        const std::string& line = trimmed[index];
        if (line.empty()) {
            ++index;
        } else if (isRule(line)) {
            addBlock(kRule);
            ++index;
        } else if (const auto parsed = parseHeading(line)) {
            addBlock(heading(parsed->first, parsed->second));
            ++index;
        } else if (line.starts_with('>')) {
            std::string html(kQuoteOpen);
            for (bool first = true; index < lines.size() && trimmed[index].starts_with('>'); ++index, first = false) {
                std::string_view text = std::string_view(trimmed[index]).substr(1);
                if (text.starts_with(' '))
                    text.remove_prefix(1);
                if (!first)
                    html += "<br>";
                html += formatInline(text);
            }
            addBlock(html + "</blockquote>");
        } else if (isBulletItem(line)) {
            std::string html(kBulletOpen);
            for (; index < lines.size() && isBulletItem(trimmed[index]); ++index) {
                html += kItemOpen;
                html += formatInline(reruvaz::text::trimWhitespace(std::string_view(trimmed[index]).substr(2)));
                html += "</li>";
            }
            addBlock(html + "</ul>");
        } else if (stripOrderedListPrefix(line)) {
            std::string html(kNumberedOpen);
            for (; index < lines.size(); ++index) {
                const auto item = stripOrderedListPrefix(trimmed[index]);
                if (!item)
                    break;
                html += kItemOpen;
                html += formatInline(*item);
                html += "</li>";
            }
            addBlock(html + "</ol>");
        } else {
            std::string html(kParagraphOpen);
            for (bool first = true; index < lines.size() && startsParagraphLine(trimmed[index]);
                 ++index, first = false) {
                if (!first)
                    html += "<br>";
                html += formatInline(lines[index]);
            }
            addBlock(html + "</p>");
        }
    }
    return fragment;
}

std::string renderEmailHTML(std::string_view markdown)
{
    std::string document(kDocumentHead);
    document += renderBodyFragment(markdown);
    document += kDocumentTail;
    return document;
}

} // namespace zevezazi::MarkdownHTMLComposer
