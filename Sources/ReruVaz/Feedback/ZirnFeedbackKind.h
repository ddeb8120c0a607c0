#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// What a piece of feedback is about; the raw value is what the feedback endpoint receives.
enum class ZirnFeedbackKind : std::uint8_t {
    bug,
    feature,
    newApp,
    general,
};

std::string_view toRaw(ZirnFeedbackKind kind); // also the kind's id
// Exact and case-sensitive.
std::optional<ZirnFeedbackKind> feedbackKindFromRaw(std::string_view raw);
const std::array<ZirnFeedbackKind, 4>& allFeedbackKinds();

// The name of the symbol image shown beside the kind.
std::string_view symbolName(ZirnFeedbackKind kind);
std::string title(ZirnFeedbackKind kind, ZirnLanguage language);

} // namespace reruvaz
