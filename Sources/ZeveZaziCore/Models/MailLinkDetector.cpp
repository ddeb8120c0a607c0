#include "ZeveZaziCore/Models/MailLinkDetector.h"

#include <algorithm>
#include <stdexcept>

#include "ReruVaz/Text/RegularExpression.h"

namespace zevezazi {

namespace {

const reruvaz::RegularExpression& linkExpression()
{
    // The look-behind keeps a link from starting inside a word, a longer scheme or an e-mail
    // address ("user@www.example.com" is not a web link).
    static const reruvaz::RegularExpression expression = [] {
        auto compiled = reruvaz::RegularExpression::compile(
            R"re((?<![\p{L}\p{N}+.\-@])(?:([A-Za-z][A-Za-z0-9+.\-]*://)|(?i:www)\.)[^\s\p{Cc}"'<>`]+)re");
        if (!compiled)
            throw std::logic_error("link pattern does not compile: " + compiled.error());
        return std::move(compiled).value();
    }();
    return expression;
}

// Drops what running text puts after a link: "see https://a.example/x." or "(https://a.example/x)".
// A closing bracket stays when the link opened it, as in Wikipedia's "Foo_(bar)" pages.
std::string_view trimTrailingPunctuation(std::string_view link)
{
    while (!link.empty()) {
        const char last = link.back();
        if (last == ')' || last == ']') {
            const char open = last == ')' ? '(' : '[';
            if (std::count(link.begin(), link.end(), open) >= std::count(link.begin(), link.end(), last))
                break;
        } else if (std::string_view(".,;:!?*").find(last) == std::string_view::npos) {
            break;
        }
        link.remove_suffix(1);
    }
    return link;
}

} // namespace

std::vector<std::string> detectLinks(std::string_view text)
{
    std::vector<std::string> links;
    for (const auto& match : linkExpression().allMatches(text)) {
        const auto link = trimTrailingPunctuation(text.substr(match.whole.begin, match.whole.end - match.whole.begin));
        const auto& scheme = match.groups.at(0);
        const bool hasScheme = scheme.has_value();
        const auto hostStart = hasScheme ? scheme->end - scheme->begin : std::string_view("www.").size();
        // "http://" alone, or followed by a path instead of a host, names nothing.
        if (hostStart >= link.size() || std::string_view("/?#.").find(link[hostStart]) != std::string_view::npos)
            continue;
        links.push_back(hasScheme ? std::string(link) : "http://" + std::string(link));
    }
    return links;
}

} // namespace zevezazi
