#pragma once

// Reading and writing helpers shared by the mail records' JSON coding. Included only by the
// records' .cpp files (it pulls in the full JSON header).
//
// The records' JSON form: every field under its own name; an optional field without a value is
// not written; arrays are written also when empty; enumerations as their raw value; UUIDs in
// upper-case canonical text; dates as whole-second UTC ISO 8601 with "Z". On reading, an absent
// key and a null value are alike: the field's default where it has one, else the record fails.
// A value of another JSON type, an unknown enumeration text or an invalid UUID fails the record.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi::coding {

using Json = nlohmann::json;

using zevezazi::MailDecodingError;

std::string describe(std::string_view key, std::string_view reason);

// The value under `key` when present and not null; none otherwise. `object` must be an object.
const Json* member(const Json& object, std::string_view key);
// Fails unless `value` is a JSON object (used for the record itself and nested records).
void requireObject(const Json& value, std::string_view what);

// One value that is present and not null, read as the type the field needs; `key` names it in
// the error.
std::string asString(const Json& value, std::string_view key);
// The same, moving the text out of `value`.
std::string takeString(Json&& value, std::string_view key);
bool asBool(const Json& value, std::string_view key);
std::int64_t asInteger(const Json& value, std::string_view key);
double asNumber(const Json& value, std::string_view key);
reruvaz::Uuid asUuid(const Json& value, std::string_view key);
reruvaz::TimePoint asDate(const Json& value, std::string_view key);

template <class E, class FromRaw> E asEnum(const Json& value, std::string_view key, FromRaw fromRaw)
{
    const auto raw = asString(value, key);
    if (auto parsed = fromRaw(raw))
        return *parsed;
    throw MailDecodingError(key, "unknown value \"" + raw + "\"");
}

// An array value; each element read with `decode` (which throws on a bad element).
template <class T, class Decode> std::vector<T> asArray(const Json& value, std::string_view key, Decode decode)
{
    if (!value.is_array())
        throw MailDecodingError(key, "expected an array");
    std::vector<T> result;
    result.reserve(value.size());
    for (const auto& element : value)
        result.push_back(decode(element));
    return result;
}

std::string requiredString(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::string stringOr(const Json& object, std::string_view key, std::string fallback);

bool requiredBool(const Json& object, std::string_view key);
bool boolOr(const Json& object, std::string_view key, bool fallback);

// Integers: a JSON integer, or a number with no fractional part that fits.
std::int64_t requiredInteger(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key);
std::int64_t integerOr(const Json& object, std::string_view key, std::int64_t fallback);

double requiredNumber(const Json& object, std::string_view key);
std::optional<double> optionalNumber(const Json& object, std::string_view key);
double numberOr(const Json& object, std::string_view key, double fallback);

reruvaz::Uuid requiredUuid(const Json& object, std::string_view key);
std::optional<reruvaz::Uuid> optionalUuid(const Json& object, std::string_view key);
reruvaz::Uuid uuidOr(const Json& object, std::string_view key, const reruvaz::UuidSource& newId);

reruvaz::TimePoint requiredDate(const Json& object, std::string_view key);
std::optional<reruvaz::TimePoint> optionalDate(const Json& object, std::string_view key);
reruvaz::TimePoint dateOr(const Json& object, std::string_view key, reruvaz::TimePoint fallback);

std::vector<std::string> stringsOr(const Json& object, std::string_view key, std::vector<std::string> fallback);

// An enumeration stored as its raw text; `fromRaw` gives none for an unknown text.
template <class E, class FromRaw> E requiredEnum(const Json& object, std::string_view key, FromRaw fromRaw)
{
    const Json* value = member(object, key);
    if (!value)
        throw MailDecodingError(key, "missing");
    return asEnum<E>(*value, key, fromRaw);
}

template <class E, class FromRaw> E enumOr(const Json& object, std::string_view key, E fallback, FromRaw fromRaw)
{
    if (!member(object, key))
        return fallback;
    return requiredEnum<E>(object, key, fromRaw);
}

template <class E, class FromRaw>
std::optional<E> optionalEnum(const Json& object, std::string_view key, FromRaw fromRaw)
{
    if (!member(object, key))
        return std::nullopt;
    return requiredEnum<E>(object, key, fromRaw);
}

// An array of nested values; each element read with `decode` (which throws on a bad element).
template <class T, class Decode>
std::vector<T> arrayOr(const Json& object, std::string_view key, std::vector<T> fallback, Decode decode)
{
    const Json* value = member(object, key);
    if (!value)
        return fallback;
    return asArray<T>(*value, key, decode);
}

// Writing.
inline Json uuidJson(const reruvaz::Uuid& uuid) { return uuid.string(); }
Json dateJson(reruvaz::TimePoint time);

template <class T, class Encode>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value, Encode encode)
{
    if (value)
        object[std::string(key)] = encode(*value);
}

inline void putOptional(Json& object, std::string_view key, const std::optional<std::string>& value)
{
    if (value)
        object[std::string(key)] = *value;
}

template <class T, class Encode> Json arrayJson(const std::vector<T>& values, Encode encode)
{
    Json array = Json::array();
    for (const auto& value : values)
        array.push_back(encode(value));
    return array;
}

// Collects the stored fields a record's encodeFields gives into an object: the record's toJSON.
// The same list writes the record's text straight from its fields when a message is saved (see
// MailMessage::writeJSON), without building the value.
struct FieldsValue {
    Json json = Json::object();

    void text(std::string_view key, std::string_view value) { json[std::string(key)] = value; }
    void integer(std::string_view key, std::int64_t value) { json[std::string(key)] = value; }
    void texts(std::string_view key, const std::vector<std::string>& values) { json[std::string(key)] = values; }
    template <class T> void record(std::string_view key, const T& value) { json[std::string(key)] = value.toJSON(); }
};

template <class T> Json fieldsJson(const T& record)
{
    FieldsValue out;
    record.encodeFields(out);
    return std::move(out.json);
}

// Hashing of records that hash all their fields: folds one field's hash into the running seed
// (the 64-bit golden-ratio step), so that fields swapping values change the result.
inline std::size_t hashCombine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// ---- added for the message record ----

// An array of UUID texts; an element that is not one fails the record.
std::vector<reruvaz::Uuid> uuidsOr(const Json& object, std::string_view key, std::vector<reruvaz::Uuid> fallback);

// ---- added for the plugin records ----

// An array that must be present; each element read with `decode`.
template <class T, class Decode> std::vector<T> requiredArray(const Json& object, std::string_view key, Decode decode)
{
    if (!member(object, key))
        throw MailDecodingError(key, "missing");
    return arrayOr<T>(object, key, {}, decode);
}

// An object of texts by name (headers, settings values); a value that is not a text fails.
std::map<std::string, std::string> stringMapOr(const Json& object, std::string_view key);
std::map<std::string, std::string> requiredStringMap(const Json& object, std::string_view key);

} // namespace zevezazi::coding
