#pragma once

#include <cstdint>
#include <string>

namespace zevezazi {

// The status pill of one plugin in the hub. active, warning and error carry a text; disabled
// and idle show fixed English words in every language.
struct MailPluginHealthState {
    enum class Kind : std::uint8_t { active, warning, error, disabled, idle };

    Kind kind = Kind::idle;
    std::string text; // empty for disabled and idle

    static MailPluginHealthState active(std::string text) { return { Kind::active, std::move(text) }; }
    static MailPluginHealthState warning(std::string text) { return { Kind::warning, std::move(text) }; }
    static MailPluginHealthState error(std::string text) { return { Kind::error, std::move(text) }; }
    static MailPluginHealthState disabled() { return { Kind::disabled, {} }; }
    static MailPluginHealthState idle() { return { Kind::idle, {} }; }

    // The carried text, "Off" for disabled, "Ready" for idle.
    std::string statusText() const
    {
        switch (kind) {
        case Kind::active:
        case Kind::warning:
        case Kind::error:
            return text;
        case Kind::disabled:
            return "Off";
        case Kind::idle:
            return "Ready";
        }
        return text;
    }

    friend bool operator==(const MailPluginHealthState&, const MailPluginHealthState&) = default;
};

} // namespace zevezazi
