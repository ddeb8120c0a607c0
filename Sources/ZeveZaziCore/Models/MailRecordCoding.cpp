#include "ZeveZaziCore/Models/MailRecordCoding.h"

#include <cmath>
#include <limits>

#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Text/Iso8601.h"

namespace zevezazi::coding {

std::string describe(std::string_view key, std::string_view reason)
{
    std::string text(key);
    text += ": ";
    text += reason;
    return text;
}

namespace {

const Json& present(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    if (!value)
        throw MailDecodingError(key, "missing");
    return *value;
}

} // namespace

const Json* member(const Json& object, std::string_view key) { return reruvaz::optionalMember(object, key); }

void requireObject(const Json& value, std::string_view what)
{
    if (!value.is_object())
        throw MailDecodingError(what, "expected an object");
}

std::int64_t asInteger(const Json& value, std::string_view key)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw MailDecodingError(key, "integer out of range");
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first double outside the signed 64-bit range.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0
            && number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
    }
    throw MailDecodingError(key, "expected an integer");
}

double asNumber(const Json& value, std::string_view key)
{
    if (!value.is_number())
        throw MailDecodingError(key, "expected a number");
    return value.get<double>();
}

namespace {

const std::string& textOf(const Json& value, std::string_view key)
{
    if (!value.is_string())
        throw MailDecodingError(key, "expected a string");
    return value.get_ref<const std::string&>();
}

} // namespace

std::string asString(const Json& value, std::string_view key) { return textOf(value, key); }

reruvaz::Uuid asUuid(const Json& value, std::string_view key)
{
    if (auto uuid = reruvaz::Uuid::parse(textOf(value, key)))
        return *uuid;
    throw MailDecodingError(key, "invalid UUID");
}

reruvaz::TimePoint asDate(const Json& value, std::string_view key)
{
    if (auto date = reruvaz::parseIso8601(textOf(value, key)))
        return *date;
    throw MailDecodingError(key, "invalid date");
}

std::string takeString(Json&& value, std::string_view key)
{
    if (!value.is_string())
        throw MailDecodingError(key, "expected a string");
    return std::move(value.get_ref<std::string&>());
}

bool asBool(const Json& value, std::string_view key)
{
    if (!value.is_boolean())
        throw MailDecodingError(key, "expected a boolean");
    return value.get<bool>();
}

std::string requiredString(const Json& object, std::string_view key) { return asString(present(object, key), key); }

std::optional<std::string> optionalString(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value ? std::optional(asString(*value, key)) : std::nullopt;
}

std::string stringOr(const Json& object, std::string_view key, std::string fallback)
{
    const Json* value = member(object, key);
    return value ? asString(*value, key) : std::move(fallback);
}

bool requiredBool(const Json& object, std::string_view key) { return asBool(present(object, key), key); }

bool boolOr(const Json& object, std::string_view key, bool fallback)
{
    return member(object, key) ? requiredBool(object, key) : fallback;
}

std::int64_t requiredInteger(const Json& object, std::string_view key) { return asInteger(present(object, key), key); }

std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value ? std::optional(asInteger(*value, key)) : std::nullopt;
}

std::int64_t integerOr(const Json& object, std::string_view key, std::int64_t fallback)
{
    const Json* value = member(object, key);
    return value ? asInteger(*value, key) : fallback;
}

double requiredNumber(const Json& object, std::string_view key) { return asNumber(present(object, key), key); }

std::optional<double> optionalNumber(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value ? std::optional(asNumber(*value, key)) : std::nullopt;
}

double numberOr(const Json& object, std::string_view key, double fallback)
{
    const Json* value = member(object, key);
    return value ? asNumber(*value, key) : fallback;
}

reruvaz::Uuid requiredUuid(const Json& object, std::string_view key) { return asUuid(present(object, key), key); }

std::optional<reruvaz::Uuid> optionalUuid(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value ? std::optional(asUuid(*value, key)) : std::nullopt;
}

reruvaz::Uuid uuidOr(const Json& object, std::string_view key, const reruvaz::UuidSource& newId)
{
    const Json* value = member(object, key);
    return value ? asUuid(*value, key) : newId();
}

reruvaz::TimePoint requiredDate(const Json& object, std::string_view key) { return asDate(present(object, key), key); }

std::optional<reruvaz::TimePoint> optionalDate(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value ? std::optional(asDate(*value, key)) : std::nullopt;
}

reruvaz::TimePoint dateOr(const Json& object, std::string_view key, reruvaz::TimePoint fallback)
{
    const Json* value = member(object, key);
    return value ? asDate(*value, key) : fallback;
}

std::vector<std::string> stringsOr(const Json& object, std::string_view key, std::vector<std::string> fallback)
{
    return arrayOr<std::string>(
        object, key, std::move(fallback), [&](const Json& element) { return asString(element, key); });
}

Json dateJson(reruvaz::TimePoint time) { return reruvaz::formatIso8601(time); }

// ---- added for the message record ----

std::vector<reruvaz::Uuid> uuidsOr(const Json& object, std::string_view key, std::vector<reruvaz::Uuid> fallback)
{
    return arrayOr<reruvaz::Uuid>(
        object, key, std::move(fallback), [&](const Json& element) { return asUuid(element, key); });
}

// ---- added for the plugin records ----

std::map<std::string, std::string> stringMapOr(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    if (!value)
        return {};
    if (!value->is_object())
        throw MailDecodingError(key, "expected an object");
    std::map<std::string, std::string> result;
    for (const auto& [name, element] : value->items()) {
        if (!element.is_string())
            throw MailDecodingError(key, "value of \"" + name + "\" is not a string");
        result.emplace(name, element.get<std::string>());
    }
    return result;
}

std::map<std::string, std::string> requiredStringMap(const Json& object, std::string_view key)
{
    if (!member(object, key))
        throw MailDecodingError(key, "missing");
    return stringMapOr(object, key);
}

} // namespace zevezazi::coding

zevezazi::MailDecodingError::MailDecodingError(std::string_view key, std::string_view reason)
    : std::runtime_error(coding::describe(key, reason))
{
}
