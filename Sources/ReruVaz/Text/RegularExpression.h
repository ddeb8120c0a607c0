#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"

namespace reruvaz {

// An ICU regular expression over UTF-8 text. Offsets are byte offsets into the searched text.
// A compiled expression is immutable and may be used from several threads at once.
// Matching throws only when the text is over 2 GiB (std::length_error) or when a pathological
// pattern needs more backtracking memory than the bound that grows with the text
// (std::runtime_error naming U_REGEX_STACK_OVERFLOW): a silent "no match" could leave a secret unredacted.
class RegularExpression {
public:
    enum Option : unsigned {
        caseInsensitive = 1u << 0,
        multiline = 1u << 1, // ^ and $ match at line breaks
        dotMatchesLineBreaks = 1u << 2,
    };

    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    struct Match {
        Range whole;
        std::vector<std::optional<Range>> groups; // index 0 is group 1; none when the group did not take part
    };

    // The error text is ICU's description of why the pattern does not compile.
    static Result<RegularExpression, std::string> compile(std::string_view pattern, unsigned options = 0);

    RegularExpression(RegularExpression&&) noexcept;
    RegularExpression& operator=(RegularExpression&&) noexcept;
    ~RegularExpression();

    bool search(std::string_view text) const; // a match anywhere
    bool matchesWhole(std::string_view text) const; // the whole text matches
    // Searches from the byte offset `from` (moved forward to a character start when it falls inside
    // one); the text before it still counts for look-behind and \b, and ^ does not match at `from`.
    std::optional<Match> firstMatch(std::string_view text, std::size_t from = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Replaces every match; "$1" in the template is the first group, "\$" a literal dollar.
    // The result is well-formed UTF-8: ill-formed bytes of the text come back as U+FFFD.
    // A template naming a group the pattern lacks throws std::runtime_error.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Impl;
    explicit RegularExpression(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace reruvaz
