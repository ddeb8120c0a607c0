#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

// The texts of the AI and credits views: credit amounts, typed spending caps, context windows and
// model sizes. Pure functions; safe on any thread.
namespace reruvaz::ZirnCreditsUIFormatter {

// In the language's locale with its grouping: from 100 up no fraction digits; below 100 at most
// one when the amount lies within 0.005 of a whole number, else one or two. A negative or
// non-finite amount counts as 0.
std::string formatCredits(double credits, ZirnLanguage language);

// A typed cap, read in the editor's language: blank is valid and none; blanks inside are
// dropped; 0 is valid and none; text that is no number, a negative one or one beyond the double
// range is invalid. The language decides what a separator means: in English "1,000" is a
// thousand and "1,000.5" a thousand and a half, in Turkish "1.000" and "1.000,5" are; where a
// separator cannot be grouping ("12,5", "1.5", "0.004") it is the decimal point, as people type
// it in either language ("1 000,5" is 1000.5).
struct LimitInput {
    bool valid = false;
    std::optional<double> value {};
    friend bool operator==(const LimitInput&, const LimitInput&) = default;
};
LimitInput parseLimitInput(std::string_view text, ZirnLanguage language);

// The text to put in a cap field: empty for none, 0, a negative or non-finite value; a whole
// number when the value lies within 0.005 of one; else two decimals. A cap so small that this
// would show 0 (which saves back as no limit) keeps the digits it needs ("0.004").
std::string editableNumberText(std::optional<double> value);

// "<n> ctx", "<thousands>K ctx", "<millions>M ctx" (one decimal unless within 0.05 of a whole
// number); empty below 1.
std::string formatContextWindow(std::int64_t tokens);

// "<x.x> GB" from one gibibyte on, else "<x> MB" (binary units under the short names the model
// list has always shown); empty below 1.
std::string formatBytes(std::int64_t bytes);

} // namespace reruvaz::ZirnCreditsUIFormatter
