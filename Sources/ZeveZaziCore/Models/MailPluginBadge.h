#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// The tone of a plugin badge or card. The JSON form is the case name.
enum class MailPluginTone : std::uint8_t {
    neutral,
    accent,
    success,
    warning,
    danger,
};

std::string_view toRaw(MailPluginTone tone);
// Exact and case-sensitive.
std::optional<MailPluginTone> mailPluginToneFromRaw(std::string_view raw);
std::span<const MailPluginTone> allMailPluginTones();

// A small badge that a plugin attached to a message.
struct MailPluginBadge {
    std::string id; // its identity; plugins choose it, so it need not be a UUID
    std::string text;
    std::string symbol = "puzzlepiece.extension.fill"; // a system symbol image name
    MailPluginTone tone = MailPluginTone::accent;
    std::string tooltip;

    // {"id", "symbol", "text", "tone", "tooltip"}.
    nlohmann::json toJSON() const;
    // The stored fields in key order, given to `out` (text), for toJSON and for a record's text.
    template <class Out> void encodeFields(Out& out) const
    {
        out.text("id", id);
        out.text("symbol", symbol);
        out.text("text", text);
        out.text("tone", toRaw(tone));
        out.text("tooltip", tooltip);
    }
    // Only "text" is required; a missing "id" becomes the text of a new UUID from the context.
    static MailPluginBadge fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailPluginBadge&, const MailPluginBadge&) = default;
};

} // namespace zevezazi
