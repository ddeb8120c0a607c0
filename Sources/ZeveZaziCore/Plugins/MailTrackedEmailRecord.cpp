#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

#include <algorithm>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

nlohmann::json MailOpenEvent::toJSON() const
{
    nlohmann::json json = {
        { "id", coding::uuidJson(id) },
        { "timestamp", coding::dateJson(timestamp) },
        { "kind", toRaw(kind) },
        { "clientName", clientName },
        { "remoteAddress", remoteAddress },
    };
    coding::putOptional(json, "clickedURL", clickedURL);
    json["userAgent"] = userAgent;
    return json;
}

void MailOpenEvent::writeJSON(reruvaz::JsonPrettyWriter& writer) const
{
    // The keys of toJSON in sorted order; the state tests check the two forms give the same text.
    writer.beginObject();
    if (clickedURL) {
        writer.key("clickedURL");
        writer.string(*clickedURL);
    }
    writer.key("clientName");
    writer.string(clientName);
    writer.key("id");
    writer.string(id.string());
    writer.key("kind");
    writer.string(toRaw(kind));
    writer.key("remoteAddress");
    writer.string(remoteAddress);
    writer.key("timestamp");
    writer.string(reruvaz::formatIso8601(timestamp));
    writer.key("userAgent");
    writer.string(userAgent);
    writer.endObject();
}

MailOpenEvent MailOpenEvent::fromJSON(const nlohmann::json& json)
{
    coding::requireObject(json, "MailOpenEvent");
    MailOpenEvent event;
    event.id = coding::requiredUuid(json, "id");
    event.timestamp = coding::requiredDate(json, "timestamp");
    event.kind = coding::requiredEnum<MailOpenEventKind>(json, "kind", mailOpenEventKindFromRaw);
    event.clientName = coding::requiredString(json, "clientName");
    event.remoteAddress = coding::requiredString(json, "remoteAddress");
    event.clickedURL = coding::optionalString(json, "clickedURL");
    event.userAgent = coding::requiredString(json, "userAgent");
    return event;
}

MailTrackedEmailRecord::MailTrackedEmailRecord(std::string token, std::string messageID, std::string subject,
    std::string recipient, reruvaz::TimePoint sentAt, std::vector<MailOpenEvent> events, std::int64_t clickCount,
    std::string trackingPixelURL)
    : token(std::move(token))
    , messageID(std::move(messageID))
    , subject(std::move(subject))
    , recipient(std::move(recipient))
    , sentAt(sentAt)
    , events(std::move(events))
    , clickCount(std::max<std::int64_t>(clickCount, 0))
    , trackingPixelURL(std::move(trackingPixelURL))
{
}

std::vector<MailOpenEvent> MailTrackedEmailRecord::openEvents() const
{
    std::vector<MailOpenEvent> opens;
    std::copy_if(events.begin(), events.end(), std::back_inserter(opens),
        [](const MailOpenEvent& event) { return event.kind == MailOpenEventKind::open; });
    return opens;
}

std::int64_t MailTrackedEmailRecord::openCount() const
{
    return droppedOpenCount + std::count_if(events.begin(), events.end(), [](const MailOpenEvent& event) {
        return event.kind == MailOpenEventKind::open;
    });
}

bool MailTrackedEmailRecord::addEvent(const MailOpenEvent& event)
{
    if (std::any_of(events.begin(), events.end(), [&](const MailOpenEvent& known) { return known.id == event.id; }))
        return false;
    events.push_back(event);
    if (event.kind == MailOpenEventKind::click)
        ++clickCount;
    while (events.size() > maxKeptEvents)
        dropOldestEvent();
    return true;
}

void MailTrackedEmailRecord::dropOldestEvent()
{
    if (events.empty())
        return;
    // The first event stays while others are kept: it is when the message was first opened.
    const auto dropped = events.begin() + (events.size() > 1 ? 1 : 0);
    if (dropped->kind == MailOpenEventKind::open)
        ++droppedOpenCount;
    events.erase(dropped);
}

bool MailTrackedEmailRecord::mayBeDropped(const MailOpenEvent& event) const
{
    const auto clicksKept = std::count_if(
        events.begin(), events.end(), [](const MailOpenEvent& kept) { return kept.kind == MailOpenEventKind::click; });
    if (droppedOpenCount == 0 && clickCount <= clicksKept)
        return false; // nothing was let go
    if (events.size() < 2)
        return true;
    const auto oldestKept = std::min_element(events.begin() + 1, events.end(), [](const auto& a, const auto& b) {
        return a.timestamp < b.timestamp;
    })->timestamp;
    return std::chrono::floor<std::chrono::seconds>(event.timestamp)
        <= std::chrono::floor<std::chrono::seconds>(oldestKept);
}

bool MailTrackedEmailRecord::isOpened() const { return openCount() > 0 || clickCount > 0; }

std::optional<reruvaz::TimePoint> MailTrackedEmailRecord::firstOpenedAt() const
{
    if (events.empty())
        return std::nullopt;
    return std::min_element(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.timestamp < b.timestamp;
    })->timestamp;
}

std::optional<reruvaz::TimePoint> MailTrackedEmailRecord::lastOpenedAt() const
{
    if (events.empty())
        return std::nullopt;
    return std::max_element(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.timestamp < b.timestamp;
    })->timestamp;
}

nlohmann::json MailTrackedEmailRecord::toJSON() const
{
    nlohmann::json json = {
        { "token", token },
        { "messageID", messageID },
        { "subject", subject },
        { "recipient", recipient },
        { "sentAt", coding::dateJson(sentAt) },
        { "events", coding::arrayJson(events, [](const MailOpenEvent& event) { return event.toJSON(); }) },
        { "clickCount", clickCount },
        { "trackingPixelURL", trackingPixelURL },
    };
    if (droppedOpenCount != 0)
        json["droppedOpenCount"] = droppedOpenCount;
    return json;
}

void MailTrackedEmailRecord::writeJSON(reruvaz::JsonPrettyWriter& writer) const
{
    writer.beginObject();
    writer.key("clickCount");
    writer.integer(clickCount);
    if (droppedOpenCount != 0) {
        writer.key("droppedOpenCount");
        writer.integer(droppedOpenCount);
    }
    writer.key("events");
    writer.beginArray();
    for (const auto& event : events)
        event.writeJSON(writer);
    writer.endArray();
    writer.key("messageID");
    writer.string(messageID);
    writer.key("recipient");
    writer.string(recipient);
    writer.key("sentAt");
    writer.string(reruvaz::formatIso8601(sentAt));
    writer.key("subject");
    writer.string(subject);
    writer.key("token");
    writer.string(token);
    writer.key("trackingPixelURL");
    writer.string(trackingPixelURL);
    writer.endObject();
}

MailTrackedEmailRecord MailTrackedEmailRecord::fromJSON(const nlohmann::json& json)
{
    coding::requireObject(json, "MailTrackedEmailRecord");
    MailTrackedEmailRecord record;
    record.token = coding::requiredString(json, "token");
    record.messageID = coding::requiredString(json, "messageID");
    record.subject = coding::requiredString(json, "subject");
    record.recipient = coding::requiredString(json, "recipient");
    record.sentAt = coding::requiredDate(json, "sentAt");
    record.events = coding::requiredArray<MailOpenEvent>(
        json, "events", [](const nlohmann::json& element) { return MailOpenEvent::fromJSON(element); });
    record.clickCount = coding::requiredInteger(json, "clickCount");
    record.trackingPixelURL = coding::requiredString(json, "trackingPixelURL");
    record.droppedOpenCount = std::max<std::int64_t>(coding::optionalInteger(json, "droppedOpenCount").value_or(0), 0);
    // A file written before events were bounded may hold any number of them.
    while (record.events.size() > maxKeptEvents)
        record.dropOldestEvent();
    return record;
}

} // namespace zevezazi
