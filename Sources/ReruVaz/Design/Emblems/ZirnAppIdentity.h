#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "ReruVaz/Files/ZirnBundle.h"

namespace reruvaz {

// The applications of the family that have an emblem, this program (`zeveZazi`) among them. The
// position of a case (its declaration index) chooses the emblem family that draws it.
enum class ZirnAppIdentity : std::uint8_t {
#define APP_IDENTITY(name, raw) name,
#include "ReruVaz/Design/Emblems/ZirnAppIdentityTable.def"
};

namespace appIdentity {

inline constexpr std::size_t count = 75;
// Productivity 0-26, media 27-42, system and network 43-74.
inline constexpr std::size_t firstMedia = 27;
inline constexpr std::size_t firstSystem = 43;

// The backup utility, under the name it had before it joined the suite.
inline constexpr ZirnAppIdentity zirnArchive = ZirnAppIdentity::zirnBackup;

const std::array<ZirnAppIdentity, count>& allCases();
std::size_t position(ZirnAppIdentity identity);
// The case name in lower case ("zevezazi"); also the id and the JSON form.
std::string_view toRaw(ZirnAppIdentity identity);
// Exact and case-sensitive.
std::optional<ZirnAppIdentity> fromRaw(std::string_view raw);

// The identity an application name, display name, bundle name or bundle identifier denotes: the
// last piece after a full stop, folded like feedback slugs (lower case, letters, marks and digits
// only), looked up among the legacy names first and the raw values next.
std::optional<ZirnAppIdentity> resolve(std::string_view name);
// The running application: its bundle identifier, display name, bundle name, then the process
// name; the first that resolves. Read afresh on every call.
std::optional<ZirnAppIdentity> current(const ZirnBundle& bundle = ZirnBundle::main());

} // namespace appIdentity

void to_json(nlohmann::json& json, ZirnAppIdentity identity);
// Throws nlohmann::json::type_error for a non-string and std::invalid_argument for a text that is
// no raw value; the target is left untouched.
void from_json(const nlohmann::json& json, ZirnAppIdentity& identity);

} // namespace reruvaz
