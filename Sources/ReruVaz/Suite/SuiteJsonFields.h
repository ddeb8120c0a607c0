#pragma once

// Field-by-field reading and writing of the suite's shared JSON records (command envelopes, live
// tiles, live-status files). Only .cpp files include this header: it pulls in nlohmann/json.
//
// The rules are those of every suite file: keys are the field names; a date is an internet
// date-time in whole seconds; a whole-number field takes a JSON integer in its type's range and
// nothing else (no fraction, not even 3.0); a floating-point field takes any finite JSON number;
// an optional field is absent when its key is missing or null. Writing leaves absent fields out
// and refuses a non-finite number, so no record is ever written half or with a value JSON has no
// form for.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz::suitejson {

// Records coded field by field: a record type provides, found by argument-dependent lookup,
//     template <class Self, class Visit> void visitFields(Self& record, Visit&& visit)
// calling visit("key", record.field) for every field in order. The one list of fields then
// drives writing and reading alike, so the two can never disagree on a key.
template <class Record>
concept VisitableRecord = requires(Record& record)
{
    visitFields(record, [](std::string_view, auto&) {});
};

// Nested records read strictly; defined below.
template <VisitableRecord Record> bool decodeValue(const nlohmann::json& json, Record& out);

inline bool decodeValue(const nlohmann::json& json, TimePoint& out)
{
    if (!json.is_string())
        return false;
    const auto parsed = parseIso8601(json.get_ref<const std::string&>());
    if (!parsed)
        return false;
    out = *parsed;
    return true;
}

template <std::integral T>
requires(!std::same_as<T, bool>) bool decodeValue(const nlohmann::json& json, T& out)
{
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(value);
        return true;
    }
    if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min())
            || value > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(value);
        return true;
    }
    return false;
}

inline bool decodeValue(const nlohmann::json& json, double& out)
{
    if (!json.is_number())
        return false;
    out = json.get<double>();
    return std::isfinite(out);
}

inline bool decodeValue(const nlohmann::json& json, float& out)
{
    double wide = 0;
    if (!decodeValue(json, wide) || std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(wide);
    return true;
}

inline bool decodeValue(const nlohmann::json& json, bool& out)
{
    if (!json.is_boolean())
        return false;
    out = json.get<bool>();
    return true;
}

inline bool decodeValue(const nlohmann::json& json, std::string& out)
{
    if (!json.is_string())
        return false;
    out = json.get_ref<const std::string&>();
    return true;
}

template <typename T> bool decodeValue(const nlohmann::json& json, std::vector<T>& out)
{
    if (!json.is_array())
        return false;
    out.clear();
    out.reserve(json.size());
    for (const auto& element : json) {
        T value {};
        if (!decodeValue(element, value))
            return false;
        out.push_back(std::move(value));
    }
    return true;
}

// Reads the members of one JSON object; the first refused member makes ok() false for good.
class FieldReader {
public:
    explicit FieldReader(const nlohmann::json& object)
        : m_object(object)
        , m_ok(object.is_object())
    {
    }

    bool ok() const { return m_ok; }

    // A missing or null member, or one of the wrong type, fails the record.
    template <typename T> T required(std::string_view key)
    {
        T value {};
        const nlohmann::json* member = m_ok ? optionalMember(m_object, key) : nullptr;
        if (!member || !decode(*member, value))
            m_ok = false;
        return value;
    }

    // Missing or null: absent. Present with the wrong type: the record fails.
    template <typename T> std::optional<T> optional(std::string_view key)
    {
        const nlohmann::json* member = m_ok ? optionalMember(m_object, key) : nullptr;
        if (!member)
            return std::nullopt;
        T value {};
        if (!decode(*member, value)) {
            m_ok = false;
            return std::nullopt;
        }
        return value;
    }

    // Missing or null: the fallback. Present with the wrong type: the record fails.
    template <typename T> T defaulted(std::string_view key, T fallback)
    {
        auto value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

private:
    template <typename T> static bool decode(const nlohmann::json& json, T& out)
    {
        using suitejson::decodeValue;
        return decodeValue(json, out);
    }

    const nlohmann::json& m_object;
    bool m_ok;
};

// Builds one JSON object; a non-finite number makes ok() false.
class FieldWriter {
public:
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    nlohmann::json& object() { return m_object; }

    void put(std::string_view key, TimePoint value) { m_object[std::string(key)] = formatIso8601(value); }
    void put(std::string_view key, double value)
    {
        if (!std::isfinite(value))
            m_ok = false;
        m_object[std::string(key)] = value;
    }
    void put(std::string_view key, float value) { put(key, static_cast<double>(value)); }
    void put(std::string_view key, nlohmann::json value) { m_object[std::string(key)] = std::move(value); }
    template <std::integral T> void put(std::string_view key, T value) { m_object[std::string(key)] = value; }
    void put(std::string_view key, const std::string& value) { m_object[std::string(key)] = value; }
    template <typename T> void put(std::string_view key, const std::vector<T>& values)
    {
        m_object[std::string(key)] = values;
    }
    template <typename T> void put(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
    }
    // A nested record written by its own writer.
    void putObject(std::string_view key, FieldWriter&& nested)
    {
        if (!nested.ok())
            m_ok = false;
        m_object[std::string(key)] = std::move(nested.m_object);
    }

    // The compact text of the object, or none when a number had no JSON form.
    std::optional<std::string> text() const
    {
        if (!m_ok)
            return std::nullopt;
        return writeJson(m_object, JsonStyle::compact);
    }

private:
    nlohmann::json m_object = nlohmann::json::object();
    bool m_ok = true;
};

template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};
// A list of nested records (not of plain values).
template <class T> struct IsRecordList : std::false_type {
};
template <class T> struct IsRecordList<std::vector<T>> : std::bool_constant<VisitableRecord<T>> {
};

template <VisitableRecord Record> FieldWriter writeRecord(const Record& record);

template <class T> void putValue(FieldWriter& writer, std::string_view key, const T& value)
{
    if constexpr (IsOptional<T>::value) {
        if (value)
            putValue(writer, key, *value);
    } else if constexpr (VisitableRecord<T>) {
        writer.putObject(key, writeRecord(value));
    } else if constexpr (IsRecordList<T>::value) {
        auto array = nlohmann::json::array();
        for (const auto& element : value) {
            auto nested = writeRecord(element);
            if (!nested.ok())
                writer.fail();
            array.push_back(std::move(nested.object()));
        }
        writer.put(key, std::move(array));
    } else {
        writer.put(key, value);
    }
}

template <VisitableRecord Record> FieldWriter writeRecord(const Record& record)
{
    FieldWriter writer;
    visitFields(record, [&](std::string_view key, const auto& value) { putValue(writer, key, value); });
    return writer;
}

// The compact text of a record, or none when one of its numbers has no JSON form.
template <VisitableRecord Record> std::optional<std::string> encodeRecord(const Record& record)
{
    return writeRecord(record).text();
}

enum class Leniency {
    // Every field but the optional ones must be present with a value of its type.
    strict,
    // Only "timestamp" and "senderPID" are required; a missing or null key leaves the field at
    // the value it had (its default). A value of the wrong type still fails the record.
    lenient,
};

template <VisitableRecord Record> bool readRecord(const nlohmann::json& json, Record& record, Leniency leniency)
{
    FieldReader reader(json);
    visitFields(record, [&](std::string_view key, auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (IsOptional<T>::value)
            field = reader.template optional<typename T::value_type>(key);
        else if (leniency == Leniency::lenient && key != "timestamp" && key != "senderPID")
            field = reader.template defaulted<T>(key, std::move(field));
        else
            field = reader.template required<T>(key);
    });
    return reader.ok();
}

template <VisitableRecord Record> bool decodeValue(const nlohmann::json& json, Record& out)
{
    return readRecord(json, out, Leniency::strict);
}

// Parses a whole file's text as one JSON object; none for anything else.
inline std::optional<nlohmann::json> parseObject(std::string_view text)
{
    auto parsed = readJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

template <VisitableRecord Record> std::optional<Record> decodeRecord(std::string_view text, Leniency leniency)
{
    const auto object = parseObject(text);
    Record record {};
    if (!object || !readRecord(*object, record, leniency))
        return std::nullopt;
    return record;
}

} // namespace reruvaz::suitejson
