#include "ReruVaz/Text/RegularExpression.h"

#include <unicode/parseerr.h>
#include <unicode/unistr.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/IcuSupport.h"

namespace reruvaz {

namespace {

using icusupport::requireIndexable;
using icusupport::throwIfFailed;

// ICU keeps its backtracking state on a heap stack capped at 8 MiB by default, which a pattern
// with a group inside a loop exhausts after a few hundred KiB of text. The cap grows with the text
// so a 1 MiB mail body still matches, yet a pathological pattern cannot take unbounded memory.
constexpr std::int64_t minimumBacktrackBytes = 8 << 20;
constexpr std::int64_t backtrackBytesPerTextByte = 256;
constexpr std::int64_t maximumBacktrackBytes = 1 << 30;

std::int32_t backtrackLimit(std::size_t textBytes)
{
    const std::int64_t wanted = static_cast<std::int64_t>(textBytes) * backtrackBytesPerTextByte;
    return static_cast<std::int32_t>(std::clamp(wanted, minimumBacktrackBytes, maximumBacktrackBytes));
}

// Opens in place: a UText owns buffers that a copy of the struct would alias.
void openUtf8(UText& into, std::string_view text, UErrorCode& status)
{
    utext_openUTF8(&into, text.empty() ? "" : text.data(), static_cast<std::int64_t>(text.size()), &status);
}

std::string describe(UErrorCode status, const UParseError& where)
{
    std::string text = u_errorName(status);
    if (where.line > 0 || where.offset > 0) {
        text += " at line " + number::formatInteger(where.line);
        text += ", offset " + number::formatInteger(where.offset);
    }
    return text;
}

// One matcher per call over the shared compiled pattern: the pattern is immutable and uregex_clone
// only adds a fresh matcher, so concurrent callers never share matching state.
class Matcher {
public:
    Matcher(const URegularExpression* pattern, std::string_view text)
    {
        requireIndexable(text);
        UErrorCode status = U_ZERO_ERROR;
        m_regex = uregex_clone(pattern, &status);
        openUtf8(m_text, text, status);
        uregex_setUText(m_regex, &m_text, &status);
        uregex_setStackLimit(m_regex, backtrackLimit(text.size()), &status);
        if (U_FAILURE(status)) {
            // The destructor does not run for a constructor that throws.
            uregex_close(m_regex);
            utext_close(&m_text);
            throwIfFailed(status, "regular expression");
        }
    }
    ~Matcher()
    {
        uregex_close(m_regex);
        utext_close(&m_text);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    URegularExpression* get() const { return m_regex; }

    // Running out of backtracking room must not pass for "no match": a redaction rule that
    // silently stopped matching would log the secret.
    bool find(std::int64_t from)
    {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = uregex_find64(m_regex, from, &status);
        throwIfFailed(status, "regular expression");
        return found;
    }

    bool findNext()
    {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = uregex_findNext(m_regex, &status);
        throwIfFailed(status, "regular expression");
        return found;
    }

    bool matchesWhole()
    {
        UErrorCode status = U_ZERO_ERROR;
        const bool matches = uregex_matches64(m_regex, 0, &status);
        throwIfFailed(status, "regular expression");
        return matches;
    }

    RegularExpression::Match currentMatch() const
    {
        UErrorCode status = U_ZERO_ERROR;
        RegularExpression::Match match;
        match.whole = { static_cast<std::size_t>(uregex_start64(m_regex, 0, &status)),
            static_cast<std::size_t>(uregex_end64(m_regex, 0, &status)) };
        const std::int32_t groups = uregex_groupCount(m_regex, &status);
        match.groups.reserve(static_cast<std::size_t>(std::max(groups, 0)));
        for (std::int32_t group = 1; group <= groups; ++group) {
            const std::int64_t begin = uregex_start64(m_regex, group, &status);
            const std::int64_t end = uregex_end64(m_regex, group, &status);
            if (begin < 0)
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(
                    RegularExpression::Range { static_cast<std::size_t>(begin), static_cast<std::size_t>(end) });
        }
        throwIfFailed(status, "regular expression");
        return match;
    }

private:
    URegularExpression* m_regex = nullptr;
    UText m_text = UTEXT_INITIALIZER;
};

} // namespace

struct RegularExpression::Impl {
    URegularExpression* pattern = nullptr;
    ~Impl() { uregex_close(pattern); }
};

Result<RegularExpression, std::string> RegularExpression::compile(std::string_view pattern, unsigned options)
{
    if (pattern.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(std::string("pattern too long"));
    std::uint32_t flags = 0;
    if (options & caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & multiline)
        flags |= UREGEX_MULTILINE;
    if (options & dotMatchesLineBreaks)
        flags |= UREGEX_DOTALL;

    UErrorCode status = U_ZERO_ERROR;
    UParseError where {};
    UText source = UTEXT_INITIALIZER;
    openUtf8(source, pattern, status);
    auto impl = std::make_unique<Impl>();
    impl->pattern = uregex_openUText(&source, flags, &where, &status);
    utext_close(&source);
    if (status == U_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    if (U_FAILURE(status))
        return fail(describe(status, where));
    return RegularExpression(std::move(impl));
}

RegularExpression::RegularExpression(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
RegularExpression::RegularExpression(RegularExpression&&) noexcept = default;
RegularExpression& RegularExpression::operator=(RegularExpression&&) noexcept = default;
RegularExpression::~RegularExpression() = default;

bool RegularExpression::search(std::string_view text) const { return Matcher(m_impl->pattern, text).find(0); }

bool RegularExpression::matchesWhole(std::string_view text) const
{
    return Matcher(m_impl->pattern, text).matchesWhole();
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::string_view text, std::size_t from) const
{
    if (from > text.size())
        return std::nullopt;
    // ICU decodes from the offset as given: inside a multi-byte character it reads the trailing
    // bytes as U+FFFD and can report a match that begins mid-character. Start at the next character.
    for (int trail = 0; trail < 3 && from < text.size() && U8_IS_TRAIL(static_cast<std::uint8_t>(text[from])); ++trail)
        ++from;
    Matcher matcher(m_impl->pattern, text);
    if (!matcher.find(static_cast<std::int64_t>(from)))
        return std::nullopt;
    return matcher.currentMatch();
}

std::vector<RegularExpression::Match> RegularExpression::allMatches(std::string_view text) const
{
    Matcher matcher(m_impl->pattern, text);
    std::vector<Match> matches;
    while (matcher.findNext())
        matches.push_back(matcher.currentMatch());
    return matches;
}

std::string RegularExpression::replaceAll(std::string_view text, std::string_view replacementTemplate) const
{
    requireIndexable(replacementTemplate);
    Matcher matcher(m_impl->pattern, text);
    UErrorCode status = U_ZERO_ERROR;
    UText replacement = UTEXT_INITIALIZER;
    openUtf8(replacement, replacementTemplate, status);
    // ICU writes only into a UnicodeString-backed UText, so the result is assembled in UTF-16.
    icu::UnicodeString replaced;
    UText destination = UTEXT_INITIALIZER;
    utext_openUnicodeString(&destination, &replaced, &status);
    uregex_replaceAllUText(matcher.get(), &replacement, &destination, &status);
    utext_close(&destination);
    utext_close(&replacement);
    // A template naming a group the pattern lacks, or ending in a lone "$", fails here.
    throwIfFailed(status, "regular expression replacement");
    if (replaced.isBogus())
        throw std::bad_alloc();
    std::string output;
    replaced.toUTF8String(output);
    return output;
}

} // namespace reruvaz
