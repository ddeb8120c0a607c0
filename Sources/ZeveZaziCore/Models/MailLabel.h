#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// A user label that messages refer to by `id` (their labelIDs). `hexColor` is "#" and six
// hexadecimal digits; nothing here checks it, the views fall back to a default colour.
struct MailLabel {
    reruvaz::Uuid id;
    std::string name;
    std::string hexColor;
    std::string symbolName;

    MailLabel() = default;
    // Stores `name` trimmed of white space and line breaks at both ends (what the user typed in
    // the new-label popover); reading a stored label keeps its name as it is.
    MailLabel(reruvaz::Uuid id, std::string_view name, std::string hexColor, std::string symbolName);

    // The swatches new labels take their colours from, in the popover's order.
    static constexpr std::array<std::string_view, 8> paletteHexSwatches { "#FF6B6B", "#FFB84D", "#38D9A9", "#5CC4FF",
        "#9775FA", "#F783AC", "#63E6BE", "#74C0FC" };

    // The starter labels' fixed identities, so that the demo inbox can attach them.
    static const reruvaz::Uuid& urgentStarterID();
    static const reruvaz::Uuid& clientStarterID();
    static const reruvaz::Uuid& financeStarterID();
    static const reruvaz::Uuid& projectStarterID();

    // Urgent, Client, Finance, Project: new values at each call, named in `language`.
    static std::vector<MailLabel> starterDefaults(reruvaz::ZirnLanguage language);
    // `labels` with the starter labels nobody renamed named in `to`: a label with a starter's
    // identity whose name is still that starter's name in English, in Turkish or in `from` (the
    // language it was shown in) takes its name in `to`. Labels the person made or renamed keep
    // their names. True when a name changed.
    static bool renameUntouchedStarters(
        std::vector<MailLabel>& labels, reruvaz::ZirnLanguage from, reruvaz::ZirnLanguage to);

    // All four keys, always written.
    nlohmann::json toJSON() const;
    // All four keys are required; the name is not trimmed.
    static MailLabel fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailLabel&, const MailLabel&) = default;
};

} // namespace zevezazi

// Hashes all four fields.
template <> struct std::hash<zevezazi::MailLabel> {
    std::size_t operator()(const zevezazi::MailLabel& label) const noexcept;
};
