#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailPluginBadge.h"
#include "ZeveZaziCore/Plugins/MailPluginCard.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

// Plugin process protocol, version 1: the request a plugin reads on standard input and the
// decoding of the one JSON object it answers on standard output. Plugin authors write against
// these shapes, so every key, type and default here is part of the interface.
namespace zevezazi::MailPluginProtocol {

inline constexpr int version = 1;
// The plain-text body goes out cut to this many user-perceived characters.
inline constexpr std::size_t plainTextBodyCharacters = 24'000;
inline constexpr std::string_view defaultSymbol = "puzzlepiece.extension.fill";
inline constexpr std::string_view defaultActionSymbol = "bolt.fill";

// Variables the child finds in its environment besides the inherited allow-list.
inline constexpr std::string_view protocolVersionVariable = "ZIRN_MAIL_PROTOCOL_VERSION";
inline constexpr std::string_view pluginIDVariable = "ZIRN_MAIL_PLUGIN_ID";
inline constexpr std::string_view hookVariable = "ZIRN_MAIL_HOOK";
// The plugin's own data folder (also its working folder): the one place it should write to,
// outside what its trust digest covers.
inline constexpr std::string_view dataFolderVariable = "ZIRN_MAIL_DATA_DIR";

// {"name", "email"}.
nlohmann::json addressPayload(const MailAddress& address);
// The ten members of the draft object; `renderedHTML` is the caller's working HTML.
nlohmann::json draftPayload(const MailDraft& draft, std::string_view renderedHTML);
// The sixteen members of the message object, plus "trackingToken" when the message has one.
// Throws MailStoredTextError when the plain-text body cannot be read back from the store's file.
nlohmann::json messagePayload(const MailMessage& message);
// {"token", "openCount", "clickCount", "trackingPixelURL"}.
nlohmann::json trackingPayload(const MailTrackedEmailRecord& record);

// The whole request as UTF-8 bytes: one compact object, members sorted at every depth, "/"
// written as "\/", no line break at the end. Equal inputs give identical bytes.
std::string encodeRequest(MailPluginHook hook, std::string_view pluginID, const nlohmann::json& payload,
    const std::map<std::string, std::string>& config, const std::map<std::string, std::string>& secrets);

// The answer object from the captured standard output. Empty, blank or non-UTF-8 output is an
// empty object. Throws MailPluginSDKError: invalidOutput for text that is not JSON or not an
// object, executionFailed carrying the trimmed "error" text when there is one.
nlohmann::json parseResponseObject(std::span<const std::uint8_t> output);

// The member read as text: a string trimmed of white space and line breaks; absent when missing,
// of another type or empty after trimming.
std::optional<std::string> nonEmptyString(const nlohmann::json* value);
// The member read as a flag: true/false, or the numbers 1 and 0.
std::optional<bool> flag(const nlohmann::json* value);

// Each needs an array of objects; an array with one element of another kind yields nothing.
// Elements without their required text are dropped. `newUuid` makes the ids left out.
std::vector<MailPluginBadge> parseBadges(const nlohmann::json* value, const reruvaz::UuidSource& newUuid);
// "cards" in order, then "card" when it is an object; cards without a title are dropped.
std::vector<MailPluginCard> parseCards(const nlohmann::json* cards, const nlohmann::json* singleCard,
    std::string_view pluginID, std::string_view pluginName, const reruvaz::UuidSource& newUuid);

MailPluginBeforeSendResult decodeBeforeSend(const nlohmann::json& answer, const reruvaz::UuidSource& newUuid);
MailPluginReceiveResult decodeReceive(const nlohmann::json& answer, const reruvaz::UuidSource& newUuid);
MailPluginActionResult decodeAction(const nlohmann::json& answer);

// The self-test outcome of an answer that was read: "ok" (default true) and its message, with
// the latency in milliseconds appended as " (N ms)".
MailPluginTestResult decodeTest(const nlohmann::json& answer, std::int64_t latencyMs);

} // namespace zevezazi::MailPluginProtocol
