#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zevezazi {

// The state of the local beacon server as the tracking dashboard shows it.
struct MailTrackerServerStatus {
    bool isRunning = false;
    std::uint16_t port = 0; // the port it listens on, or will listen on
    std::string bindHost;
    std::optional<std::string> errorMessage; // the last start or listen failure
    std::int64_t handledRequests = 0;

    friend bool operator==(const MailTrackerServerStatus&, const MailTrackerServerStatus&) = default;
};

} // namespace zevezazi
