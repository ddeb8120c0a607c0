#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// What part of a message a rule's query is compared with. The raw value is the case name,
// which is also the identity and the JSON form; the declaration order is the pickers' order.
enum class MailRuleMatchField {
    sender,
    subject,
    domain,
    category,
};

std::string_view toRaw(MailRuleMatchField field);
// Exact and case-sensitive.
std::optional<MailRuleMatchField> mailRuleMatchFieldFromRaw(std::string_view raw);
std::span<const MailRuleMatchField> allMailRuleMatchFields();
std::string title(MailRuleMatchField field, reruvaz::ZirnLanguage language);

// What is done with a message that matches a rule.
enum class MailRuleAction {
    archive,
    star,
    markRead,
    trash,
};

std::string_view toRaw(MailRuleAction action);
// Exact and case-sensitive: "markRead" reads, "MarkRead" does not.
std::optional<MailRuleAction> mailRuleActionFromRaw(std::string_view raw);
std::span<const MailRuleAction> allMailRuleActions();
std::string title(MailRuleAction action, reruvaz::ZirnLanguage language);

// One user filter rule; the user's rules form one ordered list. Identity is `id`, which the
// record keeps for life.
struct MailRule {
    reruvaz::Uuid id;
    std::string name;
    bool isEnabled = false;
    MailRuleMatchField matchField = MailRuleMatchField::sender;
    std::string matchQuery;
    MailRuleAction action = MailRuleAction::archive;

    // All six keys, always written.
    nlohmann::json toJSON() const;
    // All six keys are required: a rule has no defaults, so a stored rule missing one (even
    // "isEnabled") is unreadable rather than silently enabled or disabled.
    static MailRule fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailRule&, const MailRule&) = default;
};

} // namespace zevezazi
