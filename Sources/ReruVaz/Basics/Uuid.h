#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace reruvaz {

// A 128-bit identifier; text form is the canonical hyphenated upper-case one
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default; // the nil UUID
    explicit Uuid(const Bytes& bytes)
        : m_bytes(bytes)
    {
    }

    // Random version 4 from the operating system's generator (getrandom).
    static Uuid random();
    // Canonical 8-4-4-4-12 hexadecimal form, either case; anything else gives none.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const Bytes& bytes() const { return m_bytes; }
    bool isNil() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes {};
};

// Where records that default to a "new" identifier take it from; tests inject a fixed sequence.
using UuidSource = std::function<Uuid()>;
UuidSource randomUuidSource();

} // namespace reruvaz

template <> struct std::hash<reruvaz::Uuid> {
    std::size_t operator()(const reruvaz::Uuid& uuid) const noexcept;
};
