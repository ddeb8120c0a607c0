#include "ZeveZaziCore/Models/MailAccount.h"

#include <algorithm>
#include <string_view>

#include "ZeveZaziCore/Models/MailConstants.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {

std::uint64_t fnv1a(std::string_view text, bool reversed)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&](char byte) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 0x100000001b3ULL;
    };
    if (reversed)
        std::for_each(text.rbegin(), text.rend(), mix);
    else
        std::for_each(text.begin(), text.end(), mix);
    return hash;
}

// A stored account without "id" must keep one identity across reads: a random one would change
// at every start and orphan the keyring item of its secret. The id is a digest of the object's
// canonical text (sorted keys), as a version 8 UUID, so it stays put until the store writes the
// account back with the id in it. Two passes over the text in opposite directions make 128 bits;
// only accidental collisions matter, since whoever can write the file chooses ids anyway.
reruvaz::Uuid derivedAccountId(const nlohmann::json& json)
{
    // nlohmann's objects iterate in key order, so the dump is canonical; replacing ill-formed
    // UTF-8 keeps the digest defined for any value handed in.
    const auto text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::uint64_t halves[] = { fnv1a(text, false), fnv1a(text, true) };
    reruvaz::Uuid::Bytes bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(halves[i / 8] >> (8 * (7 - i % 8)));
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return reruvaz::Uuid(bytes);
}

} // namespace

std::int64_t MailAccount::clampedSyncLimit(std::int64_t limit) { return std::clamp(limit, minSyncLimit, maxSyncLimit); }

MailAccount MailAccount::make(MailAccountSetup setup)
{
    const auto preset = setup.provider;
    MailAccount account;
    account.id = setup.id;
    account.displayName = std::move(setup.displayName);
    account.provider = preset;
    account.imapHost = setup.imapHost ? std::move(*setup.imapHost) : std::string(defaultIMAPHost(preset));
    account.imapPort = setup.imapPort.value_or(defaultIMAPPort(preset));
    account.imapTLSMode = setup.imapTLSMode.value_or(defaultIMAPTLSMode(preset));
    account.smtpHost = setup.smtpHost ? std::move(*setup.smtpHost) : std::string(defaultSMTPHost(preset));
    account.smtpPort = setup.smtpPort.value_or(defaultSMTPPort(preset));
    account.smtpTLSMode = setup.smtpTLSMode.value_or(defaultSMTPTLSMode(preset));
    account.username = setup.username ? std::move(*setup.username) : setup.emailAddress;
    account.emailAddress = std::move(setup.emailAddress);
    account.signature = std::move(setup.signature);
    account.isEnabled = setup.isEnabled;
    account.lastSyncDate = setup.lastSyncDate;
    account.lastError = std::move(setup.lastError);
    account.authMethod = setup.authMethod;
    account.customIMAPFolders = std::move(setup.customIMAPFolders);
    account.customIMAPFolderWireNames = std::move(setup.customIMAPFolderWireNames);
    account.syncLimit = clampedSyncLimit(setup.syncLimit);
    account.appendSentCopyToIMAP = setup.appendSentCopyToIMAP;
    account.accentHex = std::move(setup.accentHex);
    return account;
}

bool MailAccount::isSampleAccount() const { return imapHost == constants::sampleAccountIMAPHost; }

nlohmann::json MailAccount::toJSON() const
{
    using namespace coding;
    Json json = Json::object();
    json["id"] = uuidJson(id);
    json["displayName"] = displayName;
    json["emailAddress"] = emailAddress;
    json["provider"] = toRaw(provider);
    json["imapHost"] = imapHost;
    json["imapPort"] = imapPort;
    json["imapTLSMode"] = toRaw(imapTLSMode);
    json["smtpHost"] = smtpHost;
    json["smtpPort"] = smtpPort;
    json["smtpTLSMode"] = toRaw(smtpTLSMode);
    json["username"] = username;
    json["signature"] = signature;
    json["isEnabled"] = isEnabled;
    putOptional(json, "lastSyncDate", lastSyncDate, dateJson);
    putOptional(json, "lastError", lastError);
    json["authMethod"] = toRaw(authMethod);
    json["customIMAPFolders"] = customIMAPFolders;
    // Left out when empty, so that ordinary accounts are stored as they always were.
    if (!customIMAPFolderWireNames.empty())
        json["customIMAPFolderWireNames"] = customIMAPFolderWireNames;
    json["syncLimit"] = syncLimit;
    json["appendSentCopyToIMAP"] = appendSentCopyToIMAP;
    json["accentHex"] = accentHex;
    return json;
}

MailAccount MailAccount::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    using namespace coding;
    requireObject(json, "account");
    MailAccountSetup setup;
    setup.provider = enumOr(json, "provider", MailProviderPreset::custom, mailProviderPresetFromRaw);
    setup.emailAddress = requiredString(json, "emailAddress");
    setup.id = member(json, "id") ? requiredUuid(json, "id") : derivedAccountId(json);
    setup.displayName = stringOr(json, "displayName", setup.emailAddress);
    setup.imapHost = optionalString(json, "imapHost");
    setup.imapPort = optionalInteger(json, "imapPort");
    setup.imapTLSMode = optionalEnum<MailTLSMode>(json, "imapTLSMode", mailTLSModeFromRaw);
    setup.smtpHost = optionalString(json, "smtpHost");
    setup.smtpPort = optionalInteger(json, "smtpPort");
    setup.smtpTLSMode = optionalEnum<MailTLSMode>(json, "smtpTLSMode", mailTLSModeFromRaw);
    setup.username = optionalString(json, "username");
    setup.signature = stringOr(json, "signature", {});
    setup.isEnabled = boolOr(json, "isEnabled", true);
    setup.lastSyncDate = optionalDate(json, "lastSyncDate");
    setup.lastError = optionalString(json, "lastError");
    setup.authMethod = enumOr(json, "authMethod", MailAuthMethod::password, mailAuthMethodFromRaw);
    setup.customIMAPFolders = stringsOr(json, "customIMAPFolders", {});
    setup.customIMAPFolderWireNames = stringMapOr(json, "customIMAPFolderWireNames");
    setup.syncLimit = integerOr(json, "syncLimit", 50);
    setup.appendSentCopyToIMAP = boolOr(json, "appendSentCopyToIMAP", true);
    setup.accentHex = stringOr(json, "accentHex", "#5CC4FF");
    return make(std::move(setup));
}

} // namespace zevezazi
