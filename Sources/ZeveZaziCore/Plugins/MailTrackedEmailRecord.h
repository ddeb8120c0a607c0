#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

namespace reruvaz {
class JsonPrettyWriter;
}

namespace zevezazi {

// One hit on the beacon for a tracked message.
struct MailOpenEvent {
    reruvaz::Uuid id; // merges relay events without duplicates
    reruvaz::TimePoint timestamp {};
    MailOpenEventKind kind = MailOpenEventKind::open;
    std::string clientName; // guessed from the User-Agent
    std::string remoteAddress;
    std::optional<std::string> clickedURL; // clicks only
    std::string userAgent;

    // Dates as whole-second UTC ISO 8601; the id as upper-case UUID text.
    nlohmann::json toJSON() const;
    // The same object written straight into a pretty document (the state file's form).
    void writeJSON(reruvaz::JsonPrettyWriter& writer) const;
    // Every key but "clickedURL" required.
    static MailOpenEvent fromJSON(const nlohmann::json& json);

    friend bool operator==(const MailOpenEvent&, const MailOpenEvent&) = default;
};

// One sent message that carries open tracking, with what happened to it. Its counts are exact;
// of its events it keeps the first and the most recent ones, so neither the record nor the state
// file grows without bound however often the pixel is loaded.
struct MailTrackedEmailRecord {
    static constexpr std::size_t maxKeptEvents = 100;

    MailTrackedEmailRecord() = default;
    // A negative click count is stored as 0.
    MailTrackedEmailRecord(std::string token, std::string messageID, std::string subject, std::string recipient,
        reruvaz::TimePoint sentAt, std::vector<MailOpenEvent> events, std::int64_t clickCount,
        std::string trackingPixelURL);

    std::string token; // the record's key in the plugin state
    std::string messageID;
    std::string subject;
    std::string recipient;
    reruvaz::TimePoint sentAt {};
    std::vector<MailOpenEvent> events; // in the order they were added
    std::int64_t clickCount = 0; // every click, also those no longer in `events`
    std::string trackingPixelURL;
    std::int64_t droppedOpenCount = 0; // opens no longer in `events`

    const std::string& id() const { return token; }
    std::vector<MailOpenEvent> openEvents() const;
    // Every open, also those no longer in `events`.
    std::int64_t openCount() const;
    // Every open and click: it only ever grows, so of two copies the one with more is the later.
    std::int64_t hitCount() const { return openCount() + clickCount; }

    // Appends the event and counts it, unless its id is already there (false); past
    // maxKeptEvents the oldest event after the first is let go.
    bool addEvent(const MailOpenEvent& event);
    // Lets go of the oldest event after the first (of the first when it is alone); counts stay.
    void dropOldestEvent();
    // Whether `event`, not among the kept ones, may be one this record let go of: it is no later
    // (to the second, as the state file keeps times) than the oldest event kept after the first.
    // A relay lists the events it keeps again on every poll, and these must not count twice.
    bool mayBeDropped(const MailOpenEvent& event) const;
    // A click proves an opening even when no pixel was loaded.
    bool isOpened() const;
    // Earliest and latest of all events, opens and clicks alike.
    std::optional<reruvaz::TimePoint> firstOpenedAt() const;
    std::optional<reruvaz::TimePoint> lastOpenedAt() const;

    nlohmann::json toJSON() const;
    void writeJSON(reruvaz::JsonPrettyWriter& writer) const;
    // All eight keys required, "droppedOpenCount" optional (written only when not 0, a negative one
    // reads as 0); the stored click count is taken unchanged.
    static MailTrackedEmailRecord fromJSON(const nlohmann::json& json);

    friend bool operator==(const MailTrackedEmailRecord&, const MailTrackedEmailRecord&) = default;
};

} // namespace zevezazi
