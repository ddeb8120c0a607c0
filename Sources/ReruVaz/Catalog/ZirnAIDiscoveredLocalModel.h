#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ReruVaz/Catalog/ZirnAIModelSpec.h"

namespace reruvaz {

// A model installed on a local Ollama or LM Studio server, matched to its catalog row when one
// fits. Lives in memory only.
struct ZirnAIDiscoveredLocalModel {
    std::string id; // "ollama/<name>" or "lmstudio/<name>"
    std::string providerId; // "ollama" or "lmstudio"
    std::string apiModelId; // the name exactly as the server reported it
    std::string displayName; // the row's, else "<name> (Ollama)" / "<name> (LM Studio)"
    std::optional<std::int64_t> sizeBytes {}; // Ollama only; saturated at the 64-bit limits
    std::optional<ZirnAIModelSpec> catalogMatch {};

    friend bool operator==(const ZirnAIDiscoveredLocalModel&, const ZirnAIDiscoveredLocalModel&) = default;
};

} // namespace reruvaz
