#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reruvaz {

// The step a release takes; the raw value is also the JSON form.
enum class ZirnVersionBumpKind {
    build,
    patch,
    minor,
    major,
};

inline constexpr std::array<ZirnVersionBumpKind, 4> allVersionBumpKinds { ZirnVersionBumpKind::build,
    ZirnVersionBumpKind::patch, ZirnVersionBumpKind::minor, ZirnVersionBumpKind::major };

std::string_view toRaw(ZirnVersionBumpKind kind);
// Exact and case-sensitive: "build", "patch", "minor", "major".
std::optional<ZirnVersionBumpKind> versionBumpKindFromRaw(std::string_view raw);

// A strict MAJOR.MINOR.PATCH version (no pre-release or build suffix). Ordered field by field.
struct ZirnSemVer {
    // Never negative when built through the three-number constructor; JSON decoding keeps
    // whatever the document holds.
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    ZirnSemVer() = default;
    // A negative argument is stored as 0.
    ZirnSemVer(std::int64_t majorNumber, std::int64_t minorNumber, std::int64_t patchNumber);

    // Trimmed, one leading "v"/"V" dropped, then exactly three non-negative decimal pieces
    // separated by "." (a piece may carry a "+" sign and leading zeros); anything else,
    // including a number beyond 64 bits, gives none.
    static std::optional<ZirnSemVer> parsing(std::string_view text);
    // parsing(), throwing ZirnSemVerError::invalidFormat carrying `text` untouched.
    static ZirnSemVer parse(std::string_view text);

    std::string description() const; // "1.2.3"

    // build: unchanged; patch: M.m.(p+1); minor: M.(m+1).0; major: (M+1).0.0. A field already
    // at the largest 64-bit value stays there.
    ZirnSemVer bumped(ZirnVersionBumpKind kind) const;

    // Release policy: no downgrade, exactly the step `kind` asks for, never more than one step.
    // Throws ZirnSemVerError (downgradeNotAllowed, multiStepJumpBlocked, unexpectedBumpKind).
    static void validateTransition(const ZirnSemVer& from, const ZirnSemVer& to, ZirnVersionBumpKind kind);

    // {"major": M, "minor": m, "patch": p}.
    nlohmann::json toJSON() const;
    // Requires the three keys, each an integer that fits 64 bits; none otherwise.
    static std::optional<ZirnSemVer> fromJSON(const nlohmann::json& json);

    friend auto operator<=>(const ZirnSemVer&, const ZirnSemVer&) = default;
    friend bool operator==(const ZirnSemVer&, const ZirnSemVer&) = default;
};

// Why a version text or a release step was refused. The texts are English in every interface
// language.
class ZirnSemVerError : public std::runtime_error {
public:
    enum class Case {
        invalidFormat,
        downgradeNotAllowed,
        multiStepJumpBlocked,
        unexpectedBumpKind,
    };

    static ZirnSemVerError invalidFormat(std::string text);
    static ZirnSemVerError downgradeNotAllowed(std::string from, std::string to);
    static ZirnSemVerError multiStepJumpBlocked(std::string from, std::string to);
    static ZirnSemVerError unexpectedBumpKind(ZirnVersionBumpKind expected, std::string from, std::string to);

    Case errorCase() const { return m_case; }
    // invalidFormat: the refused text as the caller gave it; empty for the other cases.
    const std::string& text() const { return m_text; }
    // The two versions of a refused step; empty for invalidFormat.
    const std::string& from() const { return m_from; }
    const std::string& to() const { return m_to; }
    // unexpectedBumpKind only.
    std::optional<ZirnVersionBumpKind> expected() const { return m_expected; }

    std::string description() const { return what(); }

    friend bool operator==(const ZirnSemVerError& a, const ZirnSemVerError& b)
    {
        return a.m_case == b.m_case && a.m_text == b.m_text && a.m_from == b.m_from && a.m_to == b.m_to
            && a.m_expected == b.m_expected;
    }

private:
    ZirnSemVerError(Case errorCase, const std::string& message);

    Case m_case = Case::invalidFormat;
    std::string m_text;
    std::string m_from;
    std::string m_to;
    std::optional<ZirnVersionBumpKind> m_expected;
};

} // namespace reruvaz

template <> struct std::hash<reruvaz::ZirnSemVer> {
    std::size_t operator()(const reruvaz::ZirnSemVer& version) const noexcept;
};
