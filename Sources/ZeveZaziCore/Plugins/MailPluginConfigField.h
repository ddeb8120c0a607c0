#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

namespace zevezazi {

// One input of a plugin's settings form.
struct MailPluginConfigField {
    std::string id; // key of the value in the plugin's configuration
    std::string labelEN;
    std::string labelTR;
    std::string placeholder;
    MailPluginFieldKind kind = MailPluginFieldKind::text;
    std::string defaultValue;
    std::vector<std::string> choices; // the values a choice field offers

    // The Turkish label, or the English one when the Turkish label is empty.
    std::string label(reruvaz::ZirnLanguage language) const;

    // All seven keys.
    nlohmann::json toJSON() const;
    // "id" and "labelEN" are required; a missing "labelTR" is the English label, a missing
    // "kind" is text, the rest default to empty. Throws MailDecodingError.
    static MailPluginConfigField fromJSON(const nlohmann::json& json);

    friend bool operator==(const MailPluginConfigField&, const MailPluginConfigField&) = default;
};

} // namespace zevezazi
