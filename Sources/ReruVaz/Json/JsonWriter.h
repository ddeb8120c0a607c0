#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace reruvaz {

enum class JsonStyle {
    // Two-space indentation, "key" : value, one member or element a line.
    pretty,
    // One line, no blanks.
    compact,
};

// Writes a JSON value in the project's one output form: object keys sorted by their UTF-8
// bytes at every depth, "/" escaped as "\/", non-ASCII text written as UTF-8, control
// characters escaped, integers exactly and doubles in their shortest round-trip form
// (an integral double without a fraction). Empty arrays and objects are "[]" and "{}".
std::string writeJson(const nlohmann::json& value, JsonStyle style);

} // namespace reruvaz
