#include "ReruVaz/Json/JsonFields.h"

#include <cmath>
#include <limits>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz {

std::string JsonFieldError::message() const
{
    const auto where = keyPath.empty() ? std::string("document") : keyPath;
    switch (problem) {
    case Problem::notJson:
        return where + ": not JSON (" + detail + ")";
    case Problem::missing:
        return where + ": missing";
    case Problem::null:
        return where + ": null where a value is required";
    case Problem::wrongType:
    case Problem::notIntegral:
    case Problem::unknownValue:
        return where + ": " + detail;
    }
    return where;
}

using Problem = JsonFieldError::Problem;

JsonFields::JsonFields(const nlohmann::json& value, std::string_view path)
    : m_value(value)
    , m_path(path)
{
    if (!value.is_object())
        fault(Problem::wrongType, m_path, "expected an object");
}

std::string JsonFields::memberPath(std::string_view key) const
{
    if (m_path.empty())
        return std::string(key);
    return m_path + "." + std::string(key);
}

std::string JsonFields::elementSuffix(std::size_t index)
{
    return "[" + number::formatInteger(static_cast<std::int64_t>(index)) + "]";
}

void JsonFields::fault(Problem problem, std::string path, std::string detail)
{
    if (!m_error)
        m_error = JsonFieldError { problem, std::move(path), std::move(detail) };
}

const nlohmann::json* JsonFields::required(std::string_view key)
{
    if (failed())
        return nullptr;
    const auto found = m_value.find(key);
    if (found == m_value.end()) {
        fault(Problem::missing, memberPath(key), {});
        return nullptr;
    }
    if (found->is_null()) {
        fault(Problem::null, memberPath(key), {});
        return nullptr;
    }
    return &*found;
}

const nlohmann::json* JsonFields::optional(std::string_view key)
{
    if (failed())
        return nullptr;
    const auto found = m_value.find(key);
    if (found == m_value.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::string JsonFields::text(std::string_view key)
{
    return optionalTextOf(required(key), key).value_or(std::string {});
}

std::optional<std::string> JsonFields::optionalText(std::string_view key) { return optionalTextOf(optional(key), key); }

std::optional<std::string> JsonFields::optionalTextOf(const nlohmann::json* value, std::string_view key)
{
    return scalarOf<std::string>(value, key, &nlohmann::json::is_string, "expected a text");
}

std::optional<std::int64_t> JsonFields::integral(const nlohmann::json& value, std::string_view key)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(unsignedValue);
        fault(Problem::notIntegral, memberPath(key), "integer beyond 64 bits");
        return std::nullopt;
    }
    if (value.is_number_float()) {
        // A number written with a fraction part of zero ("3.0") still has an integral value.
        const double number = value.get<double>();
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (std::trunc(number) == number && number >= -limit && number < limit)
            return static_cast<std::int64_t>(number);
        fault(
            Problem::notIntegral, memberPath(key), "expected an integer, found a fraction or a number beyond 64 bits");
        return std::nullopt;
    }
    fault(Problem::wrongType, memberPath(key), "expected an integer");
    return std::nullopt;
}

std::int64_t JsonFields::integer(std::string_view key)
{
    const auto* found = required(key);
    return found ? integral(*found, key).value_or(0) : 0;
}

std::optional<std::int64_t> JsonFields::optionalInteger(std::string_view key)
{
    const auto* found = optional(key);
    return found ? integral(*found, key) : std::nullopt;
}

std::optional<double> JsonFields::optionalNumberOf(const nlohmann::json* value, std::string_view key)
{
    return scalarOf<double>(value, key, &nlohmann::json::is_number, "expected a number");
}

double JsonFields::number(std::string_view key) { return optionalNumberOf(required(key), key).value_or(0.0); }

std::optional<double> JsonFields::optionalNumber(std::string_view key) { return optionalNumberOf(optional(key), key); }

std::optional<bool> JsonFields::optionalBooleanOf(const nlohmann::json* value, std::string_view key)
{
    return scalarOf<bool>(value, key, &nlohmann::json::is_boolean, "expected true or false");
}

bool JsonFields::boolean(std::string_view key) { return optionalBooleanOf(required(key), key).value_or(false); }

std::optional<bool> JsonFields::optionalBoolean(std::string_view key) { return optionalBooleanOf(optional(key), key); }

std::optional<std::vector<std::string>> JsonFields::texts(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_array()) {
        fault(Problem::wrongType, memberPath(key), "expected a list of texts");
        return std::nullopt;
    }
    std::vector<std::string> result;
    result.reserve(value.size());
    std::size_t index = 0;
    for (const auto& element : value) {
        if (!element.is_string()) {
            fault(Problem::wrongType, memberPath(key) + elementSuffix(index), "expected a text");
            return std::nullopt;
        }
        result.push_back(element.get<std::string>());
        ++index;
    }
    return result;
}

std::vector<std::string> JsonFields::textList(std::string_view key)
{
    const auto* found = required(key);
    if (!found)
        return {};
    return texts(*found, key).value_or(std::vector<std::string> {});
}

std::optional<std::vector<std::string>> JsonFields::optionalTextList(std::string_view key)
{
    const auto* found = optional(key);
    return found ? texts(*found, key) : std::nullopt;
}

} // namespace reruvaz
