#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zevezazi {

// What a "mailto:" link or a "zevezazi:" URL asks the application to do. Never stored.
struct MailURLCommand {
    // Open a new message with these fields. The texts come from outside and are kept as they
    // arrive (line breaks included): the composer validates them before anything reaches the wire.
    struct Compose {
        std::string to; // addresses separated by commas, like a draft's recipient fields
        std::string cc;
        std::string bcc;
        std::string subject;
        std::string body;
        friend bool operator==(const Compose&, const Compose&) = default;
    };
    // Sync all accounts.
    struct Sync {
        friend bool operator==(const Sync&, const Sync&) = default;
    };
    // Show the unread mail of the inbox.
    struct OpenUnread {
        friend bool operator==(const OpenUnread&, const OpenUnread&) = default;
    };

    std::variant<Compose, Sync, OpenUnread> action;

    // "mailto:" always gives Compose (RFC 6068); "zevezazi:" gives the command of its action
    // word (the host, else the path without its slashes): compose or new, sync or refresh,
    // unread or inbox. Any other scheme, an unknown action and a text without a scheme give none.
    static std::optional<MailURLCommand> parse(std::string_view url);

    friend bool operator==(const MailURLCommand&, const MailURLCommand&) = default;
};

} // namespace zevezazi
