#include "ZeveZaziCore/PluginHost/MailPluginState.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Logging/ZirnLogEntry.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/PluginHost/MailPluginStateError.h"

namespace zevezazi {

namespace {

constexpr std::string_view kFileName = "plugins-state.json";
constexpr std::string_view kCategory = "plugins";
// Tracked e-mails with their events grow without bound; 256 MiB is far beyond any real state.
constexpr std::size_t kMaxStateBytes = 256u * 1024u * 1024u;
// A file of thousands of bad entries must not flood the log; the rest only count.
constexpr std::size_t kMaxSkippedLogged = 20;

using Json = nlohmann::json;

void logTo(reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLogLevel level, const std::string& message)
{
    if (logger)
        logger->log(level, kCategory, message);
}

} // namespace

std::string MailPluginPersistedState::fileText() const
{
    // Written member by member: with thousands of tracked e-mails, building the whole document as
    // one value first cost more than writing its text.
    std::string text;
    reruvaz::JsonPrettyWriter writer(text);
    writer.beginObject();
    writer.key("configValues");
    writer.value(configValues);
    writer.key("enabledIDs");
    writer.value(enabledIDs);
    writer.key("trackedEmails");
    writer.beginObject();
    for (const auto& [token, record] : trackedEmails) {
        writer.key(token);
        record.writeJSON(writer);
    }
    writer.endObject();
    writer.key("trustedScriptSHA256s");
    writer.value(trustedScriptSHA256s);
    writer.endObject();
    text += '\n';
    return text;
}

namespace {

// Decodes the state section by section and tracked e-mail by tracked e-mail, so that a document
// read member by member never has to be held whole.
class StateDecoder {
public:
    void section(std::string_view name, const Json& value)
    {
        if (value.is_null())
            return;
        if (!value.is_object())
            throw MailDecodingError(name, "expected an object");
        if (name == "enabledIDs") {
            for (const auto& [id, flag] : value.items()) {
                if (flag.is_boolean())
                    m_result.state.enabledIDs.insert_or_assign(id, flag.get<bool>());
                else
                    skip(name, id);
            }
        } else if (name == "configValues") {
            for (const auto& [id, values] : value.items()) {
                if (!values.is_object()) {
                    skip(name, id);
                    continue;
                }
                auto& stored = m_result.state.configValues[id];
                for (const auto& [field, text] : values.items()) {
                    if (text.is_string())
                        stored.insert_or_assign(field, text.get<std::string>());
                    else
                        skip(name, id + "." + field);
                }
            }
        } else if (name == "trustedScriptSHA256s") {
            for (const auto& [id, digest] : value.items()) {
                if (digest.is_string())
                    m_result.state.trustedScriptSHA256s.insert_or_assign(id, digest.get<std::string>());
                else
                    skip(name, id);
            }
        } else if (name == "trackedEmails") {
            for (const auto& [token, record] : value.items())
                trackedEmail(token, record);
        }
    }

    void trackedEmail(const std::string& token, const Json& record)
    {
        try {
            auto decoded = MailTrackedEmailRecord::fromJSON(record);
            if (decoded.token != token)
                throw MailDecodingError("token", "differs from its key");
            m_result.state.trackedEmails.insert_or_assign(token, std::move(decoded));
        } catch (const MailDecodingError&) {
            skip("trackedEmails", token);
        }
    }

    MailPluginStateDecoding take() { return std::move(m_result); }

private:
    void skip(std::string_view section, const std::string& key)
    {
        m_result.skippedEntries.push_back(std::string(section) + " \"" + key + "\"");
    }

    MailPluginStateDecoding m_result;
};

} // namespace

MailPluginStateDecoding decodeMailPluginState(const Json& document)
{
    if (!document.is_object())
        throw MailDecodingError("plugins-state.json", "expected an object");
    StateDecoder decoder;
    for (const auto* name : { "enabledIDs", "configValues", "trustedScriptSHA256s", "trackedEmails" }) {
        if (const auto found = document.find(name); found != document.end())
            decoder.section(name, *found);
    }
    return decoder.take();
}

MailPluginStateDecoding decodeMailPluginStateText(std::string_view text)
{
    StateDecoder decoder;
    // Tracked e-mails are decoded as each one is read: thousands of them as one value cost more
    // to build and free than to decode.
    const auto read = reruvaz::readJsonObjectMembers(
        text, [](std::string_view name) { return name == "trackedEmails"; },
        [&](std::string_view outer, std::string&& name, Json&& value) {
            if (outer.empty())
                decoder.section(name, value);
            else
                decoder.trackedEmail(name, value);
        });
    if (!read) {
        if (read.error().reason == reruvaz::JsonReadError::Reason::notAnObject)
            throw MailDecodingError(kFileName, "expected an object");
        throw MailDecodingError(kFileName, "malformed JSON: " + read.error().message());
    }
    return decoder.take();
}

MailPluginStateFile::MailPluginStateFile(
    std::filesystem::path baseDirectory, reruvaz::ZirnAppLogger* logger, const reruvaz::Clock& clock)
    : m_baseDirectory(std::move(baseDirectory))
    , m_path(m_baseDirectory / kFileName)
    , m_logger(logger)
    , m_clock(&clock)
{
}

MailPluginPersistedState MailPluginStateFile::load()
{
    std::lock_guard lock(m_mutex);
    m_condition = Condition::clean;
    auto text = reruvaz::readFile(m_path, kMaxStateBytes);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory)
            return {};
        m_condition = Condition::keptUnloaded;
        m_unloadedReason = std::string(kFileName) + " could not be read: " + text.error().message();
        logTo(m_logger, reruvaz::ZirnLogLevel::warn,
            m_unloadedReason + "; plugin settings start empty and the file is left as it is.");
        return {};
    }
    std::string failure;
    try {
        auto decoded = decodeMailPluginStateText(*text);
        if (!decoded.skippedEntries.empty()) {
            m_condition = Condition::backupNeeded;
            for (std::size_t i = 0; i < decoded.skippedEntries.size() && i < kMaxSkippedLogged; ++i)
                logTo(m_logger, reruvaz::ZirnLogLevel::warn,
                    "Skipped " + decoded.skippedEntries[i] + " of " + std::string(kFileName)
                        + ": it could not be decoded.");
            logTo(m_logger, reruvaz::ZirnLogLevel::warn,
                "Loaded " + std::string(kFileName) + " without "
                    + reruvaz::number::formatInteger(static_cast<std::int64_t>(decoded.skippedEntries.size()))
                    + " undecodable entries; the original is kept beside it before it is next saved.");
        }
        return std::move(decoded.state);
    } catch (const MailDecodingError& error) {
        failure = error.what();
    }
    const auto moved = reruvaz::moveAsideCorruptFile(m_path, m_clock->now());
    if (moved) {
        logTo(m_logger, reruvaz::ZirnLogLevel::warn,
            std::string(kFileName) + " could not be decoded (" + failure + "); moved aside to "
                + moved->filename().string() + " and starting with empty plugin settings.");
    } else {
        m_condition = Condition::keptUnloaded;
        m_unloadedReason
            = std::string(kFileName) + " could not be decoded and could not be moved aside: " + moved.error().message();
        logTo(m_logger, reruvaz::ZirnLogLevel::error, m_unloadedReason + "; the file will not be overwritten.");
    }
    return {};
}

void MailPluginStateFile::save(const MailPluginPersistedState& state, std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    if (m_writtenGeneration && *m_writtenGeneration >= generation)
        return; // a newer state is already on disk
    if (m_condition == Condition::keptUnloaded) {
        struct stat info { };
        if (::lstat(m_path.c_str(), &info) == 0 || errno != ENOENT)
            throw MailPluginStateError(MailPluginStateError::Case::fileKeptUnloaded, m_unloadedReason);
        m_condition = Condition::clean; // moved away or deleted by the user since: nothing left to lose
    }
    if (const auto error = reruvaz::createPrivateDirectory(m_baseDirectory))
        throw std::filesystem::filesystem_error("Could not create the data folder", m_baseDirectory, error);
    if (m_condition == Condition::backupNeeded) {
        const auto kept = reruvaz::copyAsideCorruptFile(m_path, m_clock->now());
        if (!kept && kept.error() != std::errc::no_such_file_or_directory)
            throw MailPluginStateError(MailPluginStateError::Case::backupFailed, kept.error().message());
        if (kept)
            logTo(m_logger, reruvaz::ZirnLogLevel::info,
                "Kept the original of " + std::string(kFileName) + " as " + kept->filename().string() + ".");
        m_condition = Condition::clean; // kept once, even if the write below fails
    }
    if (const auto error = reruvaz::writeFileAtomically(m_path, state.fileText()))
        throw std::filesystem::filesystem_error("Could not write " + std::string(kFileName), m_path, error);
    m_writtenGeneration = generation;
}

} // namespace zevezazi
