#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The built-in signature card: a one-cell table with the sender's name, role, company, web site
// and booking button. Every text is HTML-escaped and only http(s) links with a host are written,
// so the block cannot carry markup or script.
namespace zevezazi::HTMLSignatureCardEngine {

// Ten lines, or none when both the name and the company are blank.
std::optional<std::string> buildSignatureHTML(const std::map<std::string, std::string>& config);

// The URL when the text is an http(s) URL with a host; none otherwise.
std::optional<std::string> validatedHTTPURL(std::string_view text);

} // namespace zevezazi::HTMLSignatureCardEngine
