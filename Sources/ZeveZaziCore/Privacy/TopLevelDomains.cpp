#include "ZeveZaziCore/Privacy/TopLevelDomains.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi::TopLevelDomains {

namespace {

// The Public Suffix List as Debian installs it: some 250 KB; far more is no such list.
constexpr std::string_view publicSuffixListPath = "/usr/share/publicsuffix/public_suffix_list.dat";
constexpr std::size_t maxListBytes = 16 * 1024 * 1024;

// Names no registry hands out but every reader takes for one (RFC 6761, section 6).
constexpr std::string_view specialUseNames[] = { "example", "test", "invalid", "localhost" };

// The last label of every rule: "*.ck", "!www.ck" and "co.uk" all name a domain under "ck" or
// "uk". Lines are rules, comments ("//") or blank; a rule ends at its first blank.
std::unordered_set<std::string> topLevelLabels(std::string_view list)
{
    std::unordered_set<std::string> labels;
    for (std::size_t start = 0; start < list.size();) {
        const auto end = std::min(list.find('\n', start), list.size());
        std::string_view rule = list.substr(start, end - start);
        start = end + 1;
        rule = rule.substr(0, rule.find_first_of(" \t\r"));
        if (rule.empty() || rule.starts_with("//"))
            continue;
        if (const auto dot = rule.rfind('.'); dot != std::string_view::npos)
            rule.remove_prefix(dot + 1);
        if (!rule.empty())
            labels.insert(reruvaz::text::lowercased(rule));
    }
    return labels;
}

const std::optional<std::unordered_set<std::string>>& knownLabels()
{
    static const std::optional<std::unordered_set<std::string>> labels
        = []() -> std::optional<std::unordered_set<std::string>> {
        const auto list = reruvaz::readFile(std::string(publicSuffixListPath), maxListBytes);
        if (!list)
            return std::nullopt;
        auto found = topLevelLabels(*list);
        if (found.empty())
            return std::nullopt;
        return found;
    }();
    return labels;
}

} // namespace

bool mayBeTopLevelDomain(std::string_view label)
{
    for (const auto name : specialUseNames)
        if (label == name)
            return true;
    const auto& labels = knownLabels();
    return !labels || labels->contains(std::string(label));
}

} // namespace zevezazi::TopLevelDomains
