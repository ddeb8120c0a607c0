#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"

// The built-in send-safety guard: a forgotten attachment, a pasted credential or a payment card
// number in a draft's subject and own text (quoted lines are not the sender's). It only warns; it
// never changes the message.
namespace zevezazi::SendSafetyGuardEngine {

using Config = std::map<std::string, std::string>;

// The phrases that mention an attachment, in the order that decides which one a warning quotes.
std::span<const std::string_view> attachmentPhrases();

// A result whose only member is the block reason: one line per problem found (attachment,
// secret, card), none when the draft is clean.
MailPluginBeforeSendResult inspect(const MailDraft& draft, const Config& config, reruvaz::ZirnLanguage language);

// "•••• 1234" for the first Luhn-valid card number of 13 to 19 digits (blanks or hyphens between
// them) with at least two distinct digits.
std::optional<std::string> detectCreditCard(std::string_view text);

// 13 to 19 ASCII digits and nothing else, passing the Luhn check.
bool isValidLuhn(std::string_view digits);

} // namespace zevezazi::SendSafetyGuardEngine
