#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAuthMethod.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Models/MailProviderPreset.h"
#include "ZeveZaziCore/Models/MailTLSMode.h"

namespace zevezazi {

// What MailAccount::make takes: one value per field, where the server fields and the username
// may be left out to take the provider preset's values and the address. The empty braces
// keep -Wmissing-field-initializers quiet for callers that name only some fields.
struct MailAccountSetup {
    reruvaz::Uuid id = reruvaz::Uuid::random();
    std::string displayName {};
    std::string emailAddress {};
    MailProviderPreset provider = MailProviderPreset::custom;
    std::optional<std::string> imapHost {};
    std::optional<std::int64_t> imapPort {};
    std::optional<MailTLSMode> imapTLSMode {};
    std::optional<std::string> smtpHost {};
    std::optional<std::int64_t> smtpPort {};
    std::optional<MailTLSMode> smtpTLSMode {};
    std::optional<std::string> username {};
    std::string signature {};
    bool isEnabled = true;
    std::optional<reruvaz::TimePoint> lastSyncDate {};
    std::optional<std::string> lastError {};
    MailAuthMethod authMethod = MailAuthMethod::password;
    std::vector<std::string> customIMAPFolders {};
    std::map<std::string, std::string> customIMAPFolderWireNames {};
    std::int64_t syncLimit = 50;
    bool appendSentCopyToIMAP = true;
    std::string accentHex = "#5CC4FF";
};

// One configured mail account: where mail is read from and sent through, the login, how much
// to fetch and how it looks. Its secret never goes into the record or its JSON: it lives in the
// keyring under MailKeychainConstants::passwordAccountKey(id).
struct MailAccount {
    static constexpr std::int64_t minSyncLimit = 10;
    static constexpr std::int64_t maxSyncLimit = 200;

    // A fresh account never shares its identity, and so its keyring item, with another.
    reruvaz::Uuid id = reruvaz::Uuid::random();
    std::string displayName;
    std::string emailAddress;
    MailProviderPreset provider = MailProviderPreset::custom;
    std::string imapHost;
    std::int64_t imapPort = 993;
    MailTLSMode imapTLSMode = MailTLSMode::implicitTLS;
    std::string smtpHost;
    std::int64_t smtpPort = 465;
    MailTLSMode smtpTLSMode = MailTLSMode::implicitTLS;
    std::string username;
    std::string signature;
    bool isEnabled = true;
    std::optional<reruvaz::TimePoint> lastSyncDate;
    std::optional<std::string> lastError;
    MailAuthMethod authMethod = MailAuthMethod::password;
    std::vector<std::string> customIMAPFolders;
    // Folder name -> the name the server lists it under, for the few folders whose listed name
    // is not valid modified UTF-7 (the name shown is then only its readable form, and commands
    // must send the listed one). Stored beside customIMAPFolders only when not empty.
    std::map<std::string, std::string> customIMAPFolderWireNames;
    // The most messages fetched from one mailbox in one sync. make() and reading clamp it to
    // minSyncLimit...maxSyncLimit; a direct assignment is kept as it is.
    std::int64_t syncLimit = 50;
    bool appendSentCopyToIMAP = true;
    std::string accentHex = "#5CC4FF";

    // Server fields and the username left out take the preset's values and the address; values
    // given are kept even when empty or 0. The display name is kept even when empty.
    static MailAccount make(MailAccountSetup setup);
    static std::int64_t clampedSyncLimit(std::int64_t limit);

    // The demo account of the starter inbox: exactly its reserved IMAP host, letter case included.
    bool isSampleAccount() const;

    // All twenty keys; "lastSyncDate" and "lastError" only when they hold a value.
    nlohmann::json toJSON() const;
    // Only "emailAddress" is required; the rest default as make() does, with the preset from
    // "provider". An account stored without "id" gets an id derived from its stored JSON, so
    // that reading the same text again finds the same keyring item.
    static MailAccount fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailAccount&, const MailAccount&) = default;
};

} // namespace zevezazi
