#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

namespace reruvaz {
class ZirnAppLogger;
}

namespace zevezazi {

// Everything the plugin manager keeps in "plugins-state.json". Secret settings never enter it.
struct MailPluginPersistedState {
    std::map<std::string, bool> enabledIDs; // explicit on/off choices
    std::map<std::string, std::map<std::string, std::string>> configValues; // plugin id -> field id -> value
    std::map<std::string, std::string> trustedScriptSHA256s; // plugin id -> pinned lower-case hex digest
    std::map<std::string, MailTrackedEmailRecord> trackedEmails; // token -> record

    // The file's text: pretty-printed, keys sorted at every depth, whole-second UTC dates.
    std::string fileText() const;

    friend bool operator==(const MailPluginPersistedState&, const MailPluginPersistedState&) = default;
};

// What decoding a state document found: the state, and the entries that had to be skipped
// (each named by its map and key, never by its content).
struct MailPluginStateDecoding {
    MailPluginPersistedState state;
    std::vector<std::string> skippedEntries;
};

// Decodes entry by entry: a bad entry (a tracked record that does not decode, a flag that is
// not a boolean) is skipped and named, the rest is kept. Throws MailDecodingError only when the
// document itself is unusable (not an object, or one of the four maps is not an object).
MailPluginStateDecoding decodeMailPluginState(const nlohmann::json& document);
// The same over the file's text, read member by member; malformed JSON throws MailDecodingError.
MailPluginStateDecoding decodeMailPluginStateText(std::string_view text);

// The state file on disk, kept the way the mail store keeps its files: an undecodable file is
// moved aside as "plugins-state.json.corrupt-<UTC time>"; a file whose entries were partly
// skipped is copied aside once before it is first replaced; a file that exists but cannot be
// read stays untouched and every save is refused until it is gone. Saves are whole-file atomic
// writes (0600) and may run on any thread; an older snapshot never replaces a newer one.
class MailPluginStateFile {
public:
    MailPluginStateFile(
        std::filesystem::path baseDirectory, reruvaz::ZirnAppLogger* logger, const reruvaz::Clock& clock);

    const std::filesystem::path& path() const { return m_path; }

    // Reads the file; missing, unreadable and undecodable files give an empty state (logged,
    // apart from a missing file). Call once, before any save.
    MailPluginPersistedState load();

    // Writes the state stamped with `generation` (a counter the owner raises with every change)
    // unless a later generation is already on disk. Throws std::filesystem::filesystem_error
    // when the folder or file cannot be written and MailPluginStateError when the file must be
    // protected.
    void save(const MailPluginPersistedState& state, std::uint64_t generation);

private:
    enum class Condition : std::uint8_t { clean, keptUnloaded, backupNeeded };

    std::filesystem::path m_baseDirectory;
    std::filesystem::path m_path;
    reruvaz::ZirnAppLogger* m_logger;
    const reruvaz::Clock* m_clock;

    std::mutex m_mutex; // serialises saves and guards the members below
    Condition m_condition = Condition::clean;
    std::string m_unloadedReason;
    std::optional<std::uint64_t> m_writtenGeneration;
};

} // namespace zevezazi
