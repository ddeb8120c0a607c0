#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Start tags of an HTML text found the way a browser's tokenizer finds them, for the passes that
// must act on markup only. A regular expression such as <img\b[^>]*> ends a tag at a ">" inside a
// quoted value and misses tags hidden behind comments or raw text; a pass that edits what the
// browser reads as markup has to agree with the browser on where that markup is.
namespace zevezazi::PrivacyShieldEngine::html {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
};

struct Attribute {
    std::size_t separatorBegin = 0; // start of the white space or "/" before the name
    Span name;
    bool hasValue = false;
    Span value; // without its quotes
    char quote = 0; // '"', '\'' or 0 for a bare value
    std::size_t end = 0; // just past the value and its closing quote
};

struct StartTag {
    Span whole; // "<" through ">"
    Span name;
    // For a raw-text element, the end of its content (where its end tag starts, or the end of the
    // text); otherwise whole.end.
    std::size_t rawTextEnd = 0;
};

// The attributes of a start tag in order, read on demand from the text the tag was found in.
class AttributeCursor {
public:
    AttributeCursor(std::string_view text, const StartTag& tag);
    std::optional<Attribute> next();

private:
    std::string_view m_text; // up to the tag's end
    std::size_t m_pos;
    std::size_t m_separator;
};

// Calls `visit` for every start tag in document order, skipping comments, end tags, doctype and
// the content of raw-text elements (style, textarea, title, xmp, noembed, noframes, script and an
// iframe left in place), except inside SVG and MathML, where a style element holds markup. A
// tag left open at the end of the text is not visited: the browser drops it. <noscript> holds
// markup, as it does in the reader view, which runs without JavaScript.
void forEachStartTag(std::string_view text, const std::function<void(const StartTag&)>& visit);
// The same, also passing each attribute of a start tag to `visitAttribute` as the tag is read,
// before `visit` gets the tag: a pass that wants every attribute reads each once. The attributes
// of a tag left open at the end are passed too, though that tag never reaches `visit`.
using AttributeVisitor = std::function<void(const Attribute&)>;
void forEachStartTag(
    std::string_view text, const std::function<void(const StartTag&)>& visit, const AttributeVisitor* visitAttribute);

// ASCII lower-case equality (tag and attribute names are ASCII in every tag that matters here).
bool equalsAsciiLower(std::string_view text, std::string_view lowerName);
char lowerAscii(char c);
// The text with ASCII letters lower-cased and every other byte kept, so offsets stay valid.
std::string lowerAsciiCopy(std::string_view text);
void lowerAsciiInPlace(std::string& text);

} // namespace zevezazi::PrivacyShieldEngine::html
