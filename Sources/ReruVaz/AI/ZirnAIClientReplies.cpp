// How ZirnAIClient reads what providers send back: reply texts, stream pieces, error bodies and the
// credit gateway's balance figures. Pure functions over the bytes and JSON values received.
#include <cmath>
#include <nlohmann/json.hpp>

#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

using nlohmann::json;

constexpr std::size_t maxErrorMessageCharacters = 300;

const json* member(const json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const json* objectMember(const json& object, std::string_view key)
{
    const auto* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::optional<std::string> textMember(const json* object, std::string_view key)
{
    if (object == nullptr)
        return std::nullopt;
    const auto* value = member(*object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// The first element of "choices" when that is a non-empty array whose elements are all objects.
const json* firstChoice(const json& object)
{
    const auto* choices = member(object, "choices");
    if (!choices || !choices->is_array() || choices->empty())
        return nullptr;
    for (const auto& element : *choices) {
        if (!element.is_object())
            return nullptr;
    }
    return &choices->front();
}

// The "text" texts of an array of content parts; none when it is not an array of objects.
std::optional<std::vector<std::string>> contentPartTexts(const json& content)
{
    if (!content.is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& part : content) {
        if (!part.is_object())
            return std::nullopt;
        if (auto textValue = textMember(&part, "text"))
            texts.push_back(std::move(*textValue));
    }
    return texts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += separator;
        result += parts[i];
    }
    return result;
}

std::optional<std::string> firstText(std::initializer_list<std::optional<std::string>> candidates)
{
    for (const auto& candidate : candidates) {
        if (candidate)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

ZirnAIClientError ZirnAIClient::parseHTTPError(int statusCode, std::string_view data)
{
    const auto raw = text::isValidUtf8(data) ? text::trimWhitespaceAndNewlines(data) : std::string();
    const auto parsed = readJsonOrDiscarded(data);
    const json* object = parsed.is_object() ? &parsed : nullptr;
    const json* errorObject = object ? objectMember(*object, "error") : nullptr;

    const auto code = firstText({ textMember(object, "error"), textMember(errorObject, "code"),
        textMember(errorObject, "type"), textMember(object, "code") });
    const auto message = firstText({ textMember(object, "message"), textMember(errorObject, "message") });
    const auto app = firstText({ textMember(object, "app"), textMember(errorObject, "app") });

    if (statusCode == 402) {
        constexpr std::string_view budgetCode = "app_budget_exceeded";
        if (text::lowercased(code.value_or("")) == budgetCode
            || text::lowercased(raw).find(budgetCode) != std::string::npos)
            return ZirnAIClientError::appBudgetExceeded(app, message);
        return ZirnAIClientError::insufficientCredits(message);
    }
    std::string chosen;
    for (const auto* candidate : { &message, &code }) {
        if (*candidate && !(*candidate)->empty()) {
            chosen = **candidate;
            break;
        }
    }
    if (chosen.empty())
        chosen = raw;
    return ZirnAIClientError::httpError(statusCode, text::graphemePrefix(chosen, maxErrorMessageCharacters));
}

std::optional<std::string> ZirnAIClient::extractNonStreamingContent(const json& object)
{
    if (const auto* choice = firstChoice(object)) {
        if (const auto* message = objectMember(*choice, "message")) {
            if (const auto* content = member(*message, "content")) {
                if (content->is_string())
                    return text::trimWhitespaceAndNewlines(content->get_ref<const std::string&>());
                if (const auto parts = contentPartTexts(*content)) {
                    const auto text = joined(*parts, "\n");
                    if (!text.empty())
                        return text::trimWhitespaceAndNewlines(text);
                }
            }
        }
    }
    // The form of a local Ollama chat reply.
    if (const auto* message = objectMember(object, "message")) {
        if (auto content = textMember(message, "content"))
            return text::trimWhitespaceAndNewlines(*content);
    }
    if (auto response = textMember(&object, "response"))
        return text::trimWhitespaceAndNewlines(*response);
    return std::nullopt;
}

std::optional<std::string> ZirnAIClient::extractOpenAIStreamDelta(const json& object)
{
    const auto* choice = firstChoice(object);
    if (!choice)
        return std::nullopt;
    if (const auto* delta = objectMember(*choice, "delta")) {
        if (const auto* content = member(*delta, "content")) {
            if (content->is_string())
                return content->get<std::string>();
            if (const auto parts = contentPartTexts(*content)) {
                auto text = joined(*parts, "");
                return text.empty() ? std::nullopt : std::optional(std::move(text));
            }
        }
    }
    if (auto content = textMember(objectMember(*choice, "message"), "content"))
        return content;
    return textMember(choice, "text");
}

std::optional<std::string> ZirnAIClient::extractOllamaStreamDelta(const json& object)
{
    if (auto content = textMember(objectMember(object, "message"), "content"))
        return content;
    return textMember(&object, "response");
}

std::optional<double> ZirnAIClient::parseFiniteDouble(const json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number()) {
        const auto number = value->get<double>();
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
    }
    if (value->is_string())
        return parseFiniteDouble(std::string_view(value->get_ref<const std::string&>()));
    return std::nullopt;
}

std::optional<double> ZirnAIClient::parseFiniteDouble(std::string_view textValue)
{
    const auto trimmed = text::trimWhitespaceAndNewlines(textValue);
    return number::parseDouble(trimmed); // finite values only
}

ZirnBillingBalance ZirnAIClient::extractBillingBalance(const ZirnHttpResponse* http, const json* jsonObject)
{
    ZirnBillingBalance figures;
    if (jsonObject != nullptr) {
        if (const auto* billing = objectMember(*jsonObject, "davovav_billing")) {
            figures.availableUSD = parseFiniteDouble(member(*billing, "available_usd"));
            if (!figures.availableUSD) {
                if (const auto micros = parseFiniteDouble(member(*billing, "available_micros")))
                    figures.availableUSD = *micros / 1'000'000.0;
            }
            figures.creditsAvailable = parseFiniteDouble(member(*billing, "credits_available"));
        }
    }
    if (http != nullptr) {
        if (!figures.availableUSD) {
            if (const auto header = http->header("X-Brannick-Available-Usd"))
                figures.availableUSD = parseFiniteDouble(std::string_view(*header));
        }
        if (!figures.creditsAvailable) {
            if (const auto header = http->header("X-Brannick-Credits-Available"))
                figures.creditsAvailable = parseFiniteDouble(std::string_view(*header));
        }
    }
    return figures;
}

} // namespace reruvaz
