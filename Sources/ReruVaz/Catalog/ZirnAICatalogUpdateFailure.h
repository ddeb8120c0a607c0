#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace reruvaz {

enum class ZirnLanguage : std::uint8_t;

// Why a check of the catalog server brought no catalog: no answer, an answer other than success,
// or a body that is not a catalog with models. Kept so that a person who asked for an update is
// told, instead of seeing the same list as if nothing had been tried.
struct ZirnAICatalogUpdateFailure {
    std::string host {}; // of the catalog address
    std::optional<int> statusCode {}; // the server answered with this status
    bool notACatalog = false; // a success whose body was not a catalog with models
    // The transport's own words when nothing came back.
    std::string transportEN {};
    std::string transportTR {};

    // One sentence: what failed, where, and that the list shows the catalog in use.
    std::string description(ZirnLanguage language) const;

    friend bool operator==(const ZirnAICatalogUpdateFailure&, const ZirnAICatalogUpdateFailure&) = default;
};

} // namespace reruvaz
