#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

std::string encodeCommandEnvelope(const ZirnSuiteCommandEnvelope& envelope)
{
    suitejson::FieldWriter writer;
    writer.put("id", envelope.id.string());
    writer.put("timestamp", envelope.timestamp);
    writer.put("sourceApp", std::string(toRaw(envelope.sourceApp)));
    writer.put("targetApp", std::string(toRaw(envelope.targetApp)));
    writer.put("kind", std::string(toRaw(envelope.kind)));
    writer.put("targetPID", envelope.targetPID);
    writer.put("targetName", envelope.targetName);
    writer.put("payload", envelope.payload);
    // An envelope holds no floating-point number, so the text always exists.
    return *writer.text();
}

std::optional<ZirnSuiteCommandEnvelope> decodeCommandEnvelope(std::string_view text)
{
    const auto object = suitejson::parseObject(text);
    if (!object)
        return std::nullopt;
    suitejson::FieldReader reader(*object);
    const auto id = Uuid::parse(reader.required<std::string>("id"));
    const auto timestamp = reader.required<TimePoint>("timestamp");
    const auto sourceApp = suiteAppFromRaw(reader.required<std::string>("sourceApp"));
    const auto targetApp = suiteAppFromRaw(reader.required<std::string>("targetApp"));
    const auto kind = commandKindFromRaw(reader.required<std::string>("kind"));
    auto targetPID = reader.optional<std::int32_t>("targetPID");
    auto targetName = reader.optional<std::string>("targetName");
    auto payload = reader.optional<std::string>("payload");
    if (!reader.ok() || !id || !sourceApp || !targetApp || !kind)
        return std::nullopt;
    return ZirnSuiteCommandEnvelope { *id, timestamp, *sourceApp, *targetApp, *kind, targetPID, std::move(targetName),
        std::move(payload) };
}

} // namespace reruvaz
