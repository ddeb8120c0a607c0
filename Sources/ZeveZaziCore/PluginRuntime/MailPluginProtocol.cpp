#include "ZeveZaziCore/PluginRuntime/MailPluginProtocol.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi::MailPluginProtocol {

namespace {

using nlohmann::json;

json addressesPayload(const std::vector<MailAddress>& addresses)
{
    json array = json::array();
    for (const auto& address : addresses)
        array.push_back(addressPayload(address));
    return array;
}

json stringObject(const std::map<std::string, std::string>& values)
{
    json object = json::object();
    for (const auto& [key, value] : values)
        object[key] = value;
    return object;
}

// An array whose every element is an object; any other element voids the whole array.
const json* arrayOfObjects(const json* value)
{
    if (!value || !value->is_array())
        return nullptr;
    for (const auto& element : *value) {
        if (!element.is_object())
            return nullptr;
    }
    return value;
}

const json* member(const json& object, std::string_view key) { return reruvaz::optionalMember(object, key); }

std::optional<std::string> text(const json& object, std::string_view key)
{
    return nonEmptyString(member(object, key));
}

// Only the exact raw texts name a tone; anything else, "Success" included, is the accent.
MailPluginTone toneOf(const json& object)
{
    const json* tone = member(object, "tone");
    if (tone && tone->is_string()) {
        if (const auto known = mailPluginToneFromRaw(tone->get_ref<const std::string&>()))
            return *known;
    }
    return MailPluginTone::accent;
}

// A JSON string trimmed of white space and line breaks, empty texts included.
std::optional<std::string> trimmedString(const json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return reruvaz::text::trimWhitespaceAndNewlines(value->get_ref<const std::string&>());
}

std::string numberText(const json& value)
{
    if (value.is_number_integer())
        return value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                          : reruvaz::number::formatInteger(value.get<std::int64_t>());
    return reruvaz::number::formatShortest(value.get<double>());
}

// Object form: every member, sorted by name, its value as text. Strings are kept unchanged and
// numbers in decimal; other kinds are written as their compact JSON text.
std::vector<MailPluginCardField> metadataFromObject(const json& object)
{
    std::vector<MailPluginCardField> fields;
    for (const auto& [key, value] : object.items()) {
        if (value.is_string())
            fields.push_back({ key, value.get<std::string>() });
        else if (value.is_number())
            fields.push_back({ key, numberText(value) });
        else
            fields.push_back({ key, reruvaz::writeJson(value, reruvaz::JsonStyle::compact) });
    }
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return fields;
}

std::vector<MailPluginCardField> metadataFromArray(const json& array)
{
    std::vector<MailPluginCardField> fields;
    for (const auto& element : array) {
        const auto key = nonEmptyString(member(element, "key"));
        const auto value = nonEmptyString(member(element, "value"));
        if (key && value)
            fields.push_back({ *key, *value });
    }
    return fields;
}

std::vector<MailPluginCardField> parseMetadata(const json* value)
{
    if (value && value->is_object())
        return metadataFromObject(*value);
    if (const json* array = arrayOfObjects(value))
        return metadataFromArray(*array);
    return {};
}

std::vector<MailPluginActionButton> parseActions(const json* value, std::string_view pluginID)
{
    std::vector<MailPluginActionButton> actions;
    const json* array = arrayOfObjects(value);
    if (!array)
        return actions;
    for (const auto& element : *array) {
        const auto label = trimmedString(member(element, "label"));
        const auto actionKey = trimmedString(member(element, "actionKey"));
        if (!label || label->empty() || !actionKey || actionKey->empty())
            continue;
        MailPluginActionButton button;
        button.id = text(element, "id").value_or(std::string(pluginID) + "-" + *actionKey);
        button.label = *label;
        button.symbol = text(element, "symbol").value_or(std::string(defaultActionSymbol));
        button.actionKey = *actionKey;
        actions.push_back(std::move(button));
    }
    return actions;
}

std::optional<MailPluginCard> parseCard(
    const json& object, std::string_view pluginID, std::string_view pluginName, const reruvaz::UuidSource& newUuid)
{
    auto title = text(object, "title");
    if (!title)
        return std::nullopt;
    MailPluginCard card;
    card.id = text(object, "id").value_or(std::string(pluginID) + "-" + newUuid().string());
    card.pluginID = pluginID;
    card.pluginName = pluginName;
    card.title = std::move(*title);
    card.subtitle = text(object, "subtitle").value_or("");
    card.body = text(object, "body").value_or("");
    card.symbol = text(object, "symbol").value_or(std::string(defaultSymbol));
    card.tone = toneOf(object);
    card.metadata = parseMetadata(member(object, "metadata"));
    card.actions = parseActions(member(object, "actions"), pluginID);
    return card;
}

} // namespace

json addressPayload(const MailAddress& address)
{
    return json { { "name", address.name }, { "email", address.email } };
}

json draftPayload(const MailDraft& draft, std::string_view renderedHTML)
{
    return json {
        { "id", draft.id.string() },
        { "to", draft.to },
        { "cc", draft.cc },
        { "bcc", draft.bcc },
        { "subject", draft.subject },
        { "bodyText", draft.bodyText },
        { "renderedHTML", std::string(renderedHTML) },
        { "attachmentPaths", draft.attachmentPaths },
        { "attachmentCount", draft.attachmentPaths.size() },
        { "trackOpens", draft.trackOpens },
    };
}

json messagePayload(const MailMessage& message)
{
    json from = addressPayload(message.from);
    from["domain"] = message.from.domain();
    json attachmentNames = json::array();
    for (const auto& attachment : message.attachments)
        attachmentNames.push_back(attachment.filename);
    std::string read;
    const std::string_view plainTextBody = message.plainTextBody.view(read);
    const auto& report = message.privacyReport;
    const auto blocked
        = std::max<std::int64_t>(report.blockedPixelCount, static_cast<std::int64_t>(report.blockedTrackers.size()));
    json payload {
        { "id", message.id.string() },
        { "messageID", message.messageIDHeader },
        { "threadID", message.threadID },
        { "mailbox", std::string(toRaw(message.mailbox)) },
        { "from", std::move(from) },
        { "to", addressesPayload(message.to) },
        { "cc", addressesPayload(message.cc) },
        { "subject", message.subject },
        { "date", reruvaz::formatIso8601(message.date) },
        { "snippet", message.snippet },
        { "plainTextBody", reruvaz::text::graphemePrefix(plainTextBody, plainTextBodyCharacters) },
        { "isRead", message.isRead },
        { "isStarred", message.isStarred },
        { "category", std::string(toRaw(message.category)) },
        { "attachmentNames", std::move(attachmentNames) },
        { "blockedTrackerCount", blocked },
    };
    if (message.trackingToken)
        payload["trackingToken"] = *message.trackingToken;
    return payload;
}

json trackingPayload(const MailTrackedEmailRecord& record)
{
    return json {
        { "token", record.token },
        { "openCount", record.openCount() },
        { "clickCount", record.clickCount },
        { "trackingPixelURL", record.trackingPixelURL },
    };
}

std::string encodeRequest(MailPluginHook hook, std::string_view pluginID, const json& payload,
    const std::map<std::string, std::string>& config, const std::map<std::string, std::string>& secrets)
{
    const json request {
        { "protocolVersion", version },
        { "hook", std::string(toRaw(hook)) },
        { "pluginId", std::string(pluginID) },
        { "payload", payload },
        { "config", stringObject(config) },
        { "secrets", stringObject(secrets) },
    };
    return reruvaz::writeJson(request, reruvaz::JsonStyle::compact);
}

json parseResponseObject(std::span<const std::uint8_t> output)
{
    const std::string_view raw(reinterpret_cast<const char*>(output.data()), output.size());
    if (!reruvaz::text::isValidUtf8(raw))
        return json::object();
    const std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(raw);
    if (trimmed.empty())
        return json::object();
    auto parsed = reruvaz::readJson(trimmed);
    if (!parsed)
        throw MailPluginSDKError::invalidOutput(parsed.error().message());
    json answer = std::move(parsed).value();
    if (!answer.is_object()) {
        // A bare string, number or literal is as unreadable as broken JSON.
        if (!answer.is_array())
            throw MailPluginSDKError::invalidOutput("Expected a JSON object or array at the top level.");
        throw MailPluginSDKError::invalidOutput("Expected top-level JSON object.");
    }
    if (const auto error = text(answer, "error"))
        throw MailPluginSDKError::executionFailed(*error);
    return answer;
}

std::optional<std::string> nonEmptyString(const json* value)
{
    auto trimmed = trimmedString(value);
    if (!trimmed || trimmed->empty())
        return std::nullopt;
    return trimmed;
}

std::optional<bool> flag(const json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number_integer()) {
        if (*value == 1)
            return true;
        if (*value == 0)
            return false;
    }
    return std::nullopt;
}

std::vector<MailPluginBadge> parseBadges(const json* value, const reruvaz::UuidSource& newUuid)
{
    std::vector<MailPluginBadge> badges;
    const json* array = arrayOfObjects(value);
    if (!array)
        return badges;
    for (const auto& element : *array) {
        auto badgeText = text(element, "text");
        if (!badgeText)
            continue;
        MailPluginBadge badge;
        badge.id = text(element, "id").value_or(newUuid().string());
        badge.text = std::move(*badgeText);
        badge.symbol = text(element, "symbol").value_or(std::string(defaultSymbol));
        badge.tone = toneOf(element);
        badge.tooltip = text(element, "tooltip").value_or("");
        badges.push_back(std::move(badge));
    }
    return badges;
}

std::vector<MailPluginCard> parseCards(const json* cards, const json* singleCard, std::string_view pluginID,
    std::string_view pluginName, const reruvaz::UuidSource& newUuid)
{
    std::vector<MailPluginCard> result;
    if (const json* array = arrayOfObjects(cards)) {
        for (const auto& element : *array) {
            if (auto card = parseCard(element, pluginID, pluginName, newUuid))
                result.push_back(std::move(*card));
        }
    }
    if (singleCard && singleCard->is_object()) {
        if (auto card = parseCard(*singleCard, pluginID, pluginName, newUuid))
            result.push_back(std::move(*card));
    }
    return result;
}

MailPluginBeforeSendResult decodeBeforeSend(const json& answer, const reruvaz::UuidSource& newUuid)
{
    MailPluginBeforeSendResult result;
    result.appendHTML = text(answer, "appendHTML");
    result.replaceHTML = text(answer, "replaceHTML");
    if (const json* headers = member(answer, "extraHeaders"); headers && headers->is_object()) {
        for (const auto& [name, value] : headers->items()) {
            if (!name.empty() && value.is_string())
                result.extraHeaders[name] = value.get<std::string>();
        }
    }
    result.badges = parseBadges(member(answer, "badges"), newUuid);
    result.blockSendReason = text(answer, "blockSendReason");
    result.trackingToken = text(answer, "trackingToken");
    result.trackingPixelURL = text(answer, "trackingPixelURL");
    return result;
}

MailPluginReceiveResult decodeReceive(const json& answer, const reruvaz::UuidSource& newUuid)
{
    MailPluginReceiveResult result;
    if (const json* labels = member(answer, "addLabels"); labels && labels->is_array()) {
        const bool allStrings
            = std::all_of(labels->begin(), labels->end(), [](const json& element) { return element.is_string(); });
        if (allStrings) {
            for (const auto& element : *labels) {
                const auto& label = element.get_ref<const std::string&>();
                if (!reruvaz::text::trimWhitespace(label).empty())
                    result.addLabels.push_back(label);
            }
        }
    }
    result.badges = parseBadges(member(answer, "badges"), newUuid);
    result.markStarred = flag(member(answer, "markStarred")).value_or(false);
    result.markRead = flag(member(answer, "markRead")).value_or(false);
    result.autoArchive = flag(member(answer, "autoArchive")).value_or(false);
    return result;
}

MailPluginActionResult decodeAction(const json& answer)
{
    MailPluginActionResult result;
    result.success = flag(member(answer, "ok")).value_or(flag(member(answer, "success")).value_or(true));
    result.message = text(answer, "message").value_or(result.success ? "Action completed." : "Action failed.");
    result.refreshCards = flag(member(answer, "refreshCards")).value_or(true);
    return result;
}

MailPluginTestResult decodeTest(const json& answer, std::int64_t latencyMs)
{
    MailPluginTestResult result;
    result.success = flag(member(answer, "ok")).value_or(true);
    const std::string message
        = text(answer, "message")
              .value_or(result.success ? "Protocol v1 self-test passed" : "Plugin test returned ok=false");
    result.summary = message + " (" + reruvaz::number::formatInteger(latencyMs) + " ms)";
    result.latencyMs = latencyMs;
    return result;
}

} // namespace zevezazi::MailPluginProtocol
