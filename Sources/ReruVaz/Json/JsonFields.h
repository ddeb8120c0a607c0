#pragma once

// Reading and writing the members of JSON records (the AI model catalog, the credit gateway's
// replies). Included only by .cpp files: it brings in the full JSON header.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Json/JsonFieldError.h"

namespace reruvaz {

// Reads the fields of one JSON object strictly: a required key that is missing, null or of
// another type fails, an optional one reads as absent when missing or null and fails when of
// another type, and unknown keys are ignored. A default for an absent member is the caller's
// value_or on an optional read. The first fault is kept and every
// later read returns an empty value at once, so a record is built field by field and checked once:
//
//     JsonFields fields(value, path);
//     Record record { .id = fields.text("id"), .sortOrder = fields.integer("sortOrder") };
//     if (fields.failed()) return fail(fields.error());
class JsonFields {
public:
    JsonFields(const nlohmann::json& value, std::string_view path);

    bool failed() const { return m_error.has_value(); }
    const JsonFieldError& error() const { return *m_error; }

    std::string text(std::string_view key);
    std::optional<std::string> optionalText(std::string_view key);
    std::int64_t integer(std::string_view key);
    std::optional<std::int64_t> optionalInteger(std::string_view key);
    double number(std::string_view key);
    std::optional<double> optionalNumber(std::string_view key);
    bool boolean(std::string_view key);
    std::optional<bool> optionalBoolean(std::string_view key);
    std::vector<std::string> textList(std::string_view key);
    std::optional<std::vector<std::string>> optionalTextList(std::string_view key);

    // T provides static Result<T, JsonFieldError> fromJson(const nlohmann::json&, std::string_view path).
    template <class T> T record(std::string_view key)
    {
        const auto* found = required(key);
        return found ? nested<T>(*found, memberPath(key)) : T {};
    }

    template <class T> std::optional<T> optionalRecord(std::string_view key)
    {
        const auto* found = optional(key);
        if (!found)
            return std::nullopt;
        auto value = nested<T>(*found, memberPath(key));
        if (failed())
            return std::nullopt;
        return value;
    }

    template <class T> std::vector<T> recordList(std::string_view key)
    {
        const auto* found = required(key);
        return found ? recordsOf<T>(*found, key) : std::vector<T> {};
    }

    template <class T> std::optional<std::vector<T>> optionalRecordList(std::string_view key)
    {
        const auto* found = optional(key);
        if (!found)
            return std::nullopt;
        auto records = recordsOf<T>(*found, key);
        if (failed())
            return std::nullopt;
        return records;
    }

private:
    template <class T> std::vector<T> recordsOf(const nlohmann::json& found, std::string_view key)
    {
        std::vector<T> result;
        if (!found.is_array()) {
            fault(JsonFieldError::Problem::wrongType, memberPath(key), "expected a list");
            return result;
        }
        result.reserve(found.size());
        std::size_t index = 0;
        for (const auto& element : found) {
            result.push_back(nested<T>(element, memberPath(key) + elementSuffix(index++)));
            if (failed())
                return {};
        }
        return result;
    }

    template <class T> T nested(const nlohmann::json& value, const std::string& path)
    {
        auto decoded = T::fromJson(value, path);
        if (!decoded) {
            m_error = decoded.error();
            return T {};
        }
        return std::move(decoded).value();
    }

    const nlohmann::json* required(std::string_view key);
    const nlohmann::json* optional(std::string_view key);
    std::string memberPath(std::string_view key) const;
    static std::string elementSuffix(std::size_t index);
    void fault(JsonFieldError::Problem problem, std::string path, std::string detail);
    std::optional<std::vector<std::string>> texts(const nlohmann::json& value, std::string_view key);
    std::optional<std::int64_t> integral(const nlohmann::json& value, std::string_view key);
    std::optional<std::string> optionalTextOf(const nlohmann::json* value, std::string_view key);
    std::optional<double> optionalNumberOf(const nlohmann::json* value, std::string_view key);
    std::optional<bool> optionalBooleanOf(const nlohmann::json* value, std::string_view key);

    template <class T>
    std::optional<T> scalarOf(const nlohmann::json* value, std::string_view key,
        bool (nlohmann::json::*isType)() const noexcept, const char* expected)
    {
        if (!value)
            return std::nullopt;
        if (!(value->*isType)()) {
            fault(JsonFieldError::Problem::wrongType, memberPath(key), expected);
            return std::nullopt;
        }
        return value->get<T>();
    }

    const nlohmann::json& m_value;
    std::string m_path;
    std::optional<JsonFieldError> m_error;
};

namespace jsonfields {

// Writing: required members are set directly; these leave an absent optional out.
template <class T> void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

template <class T> void putOptionalRecord(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = value->toJson();
}

template <class T> nlohmann::json recordListJson(const std::vector<T>& records)
{
    auto list = nlohmann::json::array();
    for (const auto& record : records)
        list.push_back(record.toJson());
    return list;
}

} // namespace jsonfields

} // namespace reruvaz
