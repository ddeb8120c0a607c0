#include "ReruVaz/Versions/ZirnSemVer.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

constexpr std::int64_t maxField = std::numeric_limits<std::int64_t>::max();

// One more, but a field already at the top stays there: bumping must not overflow.
std::int64_t incremented(std::int64_t value) { return value == maxField ? value : value + 1; }

// to - from for to >= from; the difference of two 64-bit values can exceed the signed range,
// so it is taken in unsigned arithmetic, where it is exact for a non-negative result.
std::uint64_t rise(std::int64_t from, std::int64_t to)
{
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

std::optional<std::int64_t> parsePiece(std::string_view piece)
{
    auto number = number::parseInteger(piece);
    if (!number || *number < 0)
        return std::nullopt;
    return number;
}

std::optional<std::int64_t> integerMember(const nlohmann::json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(maxField))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

} // namespace

std::string_view toRaw(ZirnVersionBumpKind kind)
{
    switch (kind) {
    case ZirnVersionBumpKind::build:
        return "build";
    case ZirnVersionBumpKind::patch:
        return "patch";
    case ZirnVersionBumpKind::minor:
        return "minor";
    case ZirnVersionBumpKind::major:
        return "major";
    }
    return "build";
}

std::optional<ZirnVersionBumpKind> versionBumpKindFromRaw(std::string_view raw)
{
    for (const auto kind : allVersionBumpKinds) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

ZirnSemVer::ZirnSemVer(std::int64_t majorNumber, std::int64_t minorNumber, std::int64_t patchNumber)
    : major(std::max<std::int64_t>(majorNumber, 0))
    , minor(std::max<std::int64_t>(minorNumber, 0))
    , patch(std::max<std::int64_t>(patchNumber, 0))
{
}

std::optional<ZirnSemVer> ZirnSemVer::parsing(std::string_view text)
{
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    std::string_view rest = trimmed;
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V'))
        rest.remove_prefix(1);

    std::array<std::int64_t, 3> numbers {};
    std::size_t count = 0;
    while (true) {
        const auto dot = rest.find('.');
        const auto piece = rest.substr(0, dot);
        if (count == numbers.size())
            return std::nullopt;
        const auto number = parsePiece(piece);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (count != numbers.size())
        return std::nullopt;
    return ZirnSemVer(numbers[0], numbers[1], numbers[2]);
}

ZirnSemVer ZirnSemVer::parse(std::string_view text)
{
    if (auto version = parsing(text))
        return *version;
    throw ZirnSemVerError::invalidFormat(std::string(text));
}

std::string ZirnSemVer::description() const
{
    return number::formatInteger(major) + "." + number::formatInteger(minor) + "." + number::formatInteger(patch);
}

ZirnSemVer ZirnSemVer::bumped(ZirnVersionBumpKind kind) const
{
    switch (kind) {
    case ZirnVersionBumpKind::build:
        return *this;
    case ZirnVersionBumpKind::patch:
        return ZirnSemVer(major, minor, incremented(patch));
    case ZirnVersionBumpKind::minor:
        return ZirnSemVer(major, incremented(minor), 0);
    case ZirnVersionBumpKind::major:
        return ZirnSemVer(incremented(major), 0, 0);
    }
    return *this;
}

void ZirnSemVer::validateTransition(const ZirnSemVer& from, const ZirnSemVer& to, ZirnVersionBumpKind kind)
{
    if (to < from)
        throw ZirnSemVerError::downgradeNotAllowed(from.description(), to.description());
    if (to == from.bumped(kind))
        return;
    // From here on `to` is not below `from`, so every rise looked at is non-negative.
    const bool multiStep = (to.major != from.major && rise(from.major, to.major) >= 2)
        || (to.major == from.major && rise(from.minor, to.minor) >= 2)
        || (to.major == from.major && to.minor == from.minor && rise(from.patch, to.patch) >= 2);
    if (multiStep)
        throw ZirnSemVerError::multiStepJumpBlocked(from.description(), to.description());
    throw ZirnSemVerError::unexpectedBumpKind(kind, from.description(), to.description());
}

nlohmann::json ZirnSemVer::toJSON() const
{
    return nlohmann::json { { "major", major }, { "minor", minor }, { "patch", patch } };
}

std::optional<ZirnSemVer> ZirnSemVer::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto majorNumber = integerMember(json, "major");
    const auto minorNumber = integerMember(json, "minor");
    const auto patchNumber = integerMember(json, "patch");
    if (!majorNumber || !minorNumber || !patchNumber)
        return std::nullopt;
    // Taken as stored: the constructor's clamping is deliberately bypassed.
    ZirnSemVer version;
    version.major = *majorNumber;
    version.minor = *minorNumber;
    version.patch = *patchNumber;
    return version;
}

ZirnSemVerError::ZirnSemVerError(Case errorCase, const std::string& message)
    : std::runtime_error(message)
    , m_case(errorCase)
{
}

ZirnSemVerError ZirnSemVerError::invalidFormat(std::string text)
{
    ZirnSemVerError error(
        Case::invalidFormat, "Invalid SemVer 2.0.0 string: '" + text + "' (expected MAJOR.MINOR.PATCH).");
    error.m_text = std::move(text);
    return error;
}

ZirnSemVerError ZirnSemVerError::downgradeNotAllowed(std::string from, std::string to)
{
    ZirnSemVerError error(Case::downgradeNotAllowed, "Version downgrade blocked: " + from + " -> " + to + ".");
    error.m_from = std::move(from);
    error.m_to = std::move(to);
    return error;
}

ZirnSemVerError ZirnSemVerError::multiStepJumpBlocked(std::string from, std::string to)
{
    ZirnSemVerError error(Case::multiStepJumpBlocked,
        "Multi-step version jump blocked by Davovav policy: " + from + " -> " + to
            + ". Only +1 increments are permitted.");
    error.m_from = std::move(from);
    error.m_to = std::move(to);
    return error;
}

ZirnSemVerError ZirnSemVerError::unexpectedBumpKind(ZirnVersionBumpKind expected, std::string from, std::string to)
{
    ZirnSemVerError error(Case::unexpectedBumpKind,
        "Transition " + from + " -> " + to + " does not match requested '" + std::string(toRaw(expected)) + "' bump.");
    error.m_from = std::move(from);
    error.m_to = std::move(to);
    error.m_expected = expected;
    return error;
}

} // namespace reruvaz

std::size_t std::hash<reruvaz::ZirnSemVer>::operator()(const reruvaz::ZirnSemVer& version) const noexcept
{
    std::size_t seed = std::hash<std::int64_t> {}(version.major);
    for (const auto field : { version.minor, version.patch })
        seed ^= std::hash<std::int64_t> {}(field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
