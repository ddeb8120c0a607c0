#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Finds `name = value` assignments in mail HTML by hand, each in one forward pass. The shield once
// read them with patterns such as (?i)\bsrc\s*=\s*(?:"([^"]*)"|…), which a backtracking engine
// retries blank by blank: "<img src" followed by megabytes of blanks took seconds and then ran out
// of backtracking stack, which failed the whole message. Each scanner below matches what such a
// pattern matched on ordinary markup; a start that leads nowhere costs only the blanks after it.
namespace zevezazi::PrivacyShieldEngine::attributeScan {

// The blanks around "=" and at the end of a bare value (HTML's white space: space, tab, LF, FF, CR).
bool isBlank(char c);

// `name = value`: `name` ASCII case-insensitive and not preceded by a letter, digit or "_" (so
// "data-src" holds a "src"), then a value in double quotes, in single quotes or bare up to a blank
// or ">". The quotes must close; an empty bare value is none.
struct Assignment {
    std::size_t begin = 0; // the name
    std::size_t valueStart = 0; // after "=" and the blanks behind it: at the opening quote, if any
    std::size_t valueBegin = 0; // the value without its quotes
    std::size_t valueEnd = 0;
    std::size_t end = 0; // past the value and its closing quote
};
// The first one in `text`; `lowerName` is lower-case ASCII.
std::optional<Assignment> findAssignment(std::string_view text, std::string_view lowerName);
// The first one of each name, as findAssignment finds it, in one pass over `text` (a tag read for
// four attributes was read four times). `found` has a place for each name.
void findAssignments(
    std::string_view text, std::span<const std::string_view> lowerNames, std::span<std::optional<Assignment>> found);

// href, src or action (also as the end of a longer name) set to a javascript:, vbscript: or
// data:text/html address, quoted or bare. A quoted value without its closing quote runs to the end
// of the text, so nothing of the script is left behind.
struct ScriptAddress {
    std::size_t begin = 0; // the name
    std::size_t nameEnd = 0;
    std::size_t end = 0;
    char quote = 0; // '"', '\'' or 0 for a bare value
};
// Every one in `text`, in order and not overlapping.
std::vector<ScriptAddress> findScriptAddresses(std::string_view text);

// href set to a quoted http or https address that is closed by the same quote.
struct QuotedWebLink {
    std::size_t begin = 0; // "href"
    std::size_t end = 0; // past the closing quote
    char quote = '"';
    std::size_t addressBegin = 0;
    std::size_t addressEnd = 0;
};
// `lower` is `text` with ASCII letters lower-cased.
std::vector<QuotedWebLink> findQuotedWebLinks(std::string_view text, std::string_view lower);

// Whether `text` holds http-equiv = refresh (the value optionally quoted, and only its beginning
// read, as in "refresh;url=…").
bool holdsRefresh(std::string_view text);

} // namespace zevezazi::PrivacyShieldEngine::attributeScan
