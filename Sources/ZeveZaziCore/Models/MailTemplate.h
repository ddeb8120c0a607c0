#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// A canned message for replying or composing. The subject and the markdown body may hold the
// placeholders "{{name}}", "{{firstName}}" and "{{sender}}", which rendered() fills in.
struct MailTemplate {
    reruvaz::Uuid id;
    std::string name;
    std::string subject;
    std::string bodyMarkdown;
    std::string shortcutKey;
    std::string category;

    struct Rendered {
        std::string subject;
        std::string body;

        friend bool operator==(const Rendered&, const Rendered&) = default;
    };

    // The subject and body with the placeholders replaced, in the order name, firstName, sender,
    // each pass over the previous pass's output. An empty or blank recipient name gives "there".
    Rendered rendered(std::string_view recipientName, std::string_view senderName) const;

    // Meeting Confirmation, Invoice Request, Polite Follow-Up, Project Update with the shortcut
    // keys "1" to "4": new values at each call, texts in `language`.
    static std::vector<MailTemplate> starterDefaults(reruvaz::ZirnLanguage language);
    // `templates` with the starter templates nobody edited in `to`: a template with a starter's
    // identity whose name, subject, body and category are still that starter's, all in English,
    // all in Turkish or all in `from` (the language it was shown in), takes the starter's texts in
    // `to`. Templates the person made or changed keep their texts. True when a template changed.
    static bool translateUntouchedStarters(
        std::vector<MailTemplate>& templates, reruvaz::ZirnLanguage from, reruvaz::ZirnLanguage to);

    // All six keys, always written.
    nlohmann::json toJSON() const;
    // All six keys are required.
    static MailTemplate fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailTemplate&, const MailTemplate&) = default;
};

} // namespace zevezazi
