#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"

namespace reruvaz::test {

// An in-memory keyring, so the file rules can be checked without a Secret Service.
class FakeKeyring {
public:
    ZirnCreditsSecretStore store()
    {
        return {
            [this](const std::string& secret, const std::string& service, const std::string& account) {
                ++saves;
                if (failure)
                    throw *failure;
                items[{ service, account }] = secret;
            },
            [this](const std::string& service, const std::string& account) -> std::optional<std::string> {
                const auto found = items.find({ service, account });
                return found == items.end() ? std::nullopt : std::optional(found->second);
            },
            [this](const std::string& service, const std::string& account) {
                items.erase({ service, account });
            },
        };
    }

    std::map<std::pair<std::string, std::string>, std::string> items;
    std::optional<ZirnKeychainError> failure;
    int saves = 0;
};

} // namespace reruvaz::test
