#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// A data file the store saves nothing over, since what the application holds is not its content,
// and the one step of the person's that ends it. Named in the loading's notice and in every save
// it stops, so that no start refuses the saves without saying how that ends.
struct MailStoreProtectedFile {
    enum class Reason : std::uint8_t {
        // There, but reading it failed with `error`.
        unreadable,
        // Not usable as found (undecodable, a journal of another messages file), and moving it
        // aside failed with `error`.
        notMovableAside,
        // The reading of the messages file stopped before its end (a quit during the loading).
        readingStopped,
    };

    std::filesystem::path path;
    Reason reason = Reason::unreadable;
    std::error_code error;
    // The messages file or its journal: once it is out of the way, the mail it held is fetched
    // again from the server.
    bool holdsMail = false;

    // The file by its full path, why nothing is saved over it, and the step that ends that.
    std::string description(reruvaz::ZirnLanguage language) const;

    friend bool operator==(const MailStoreProtectedFile&, const MailStoreProtectedFile&) = default;
};

} // namespace zevezazi
