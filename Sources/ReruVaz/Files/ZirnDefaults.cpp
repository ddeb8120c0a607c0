#include "ReruVaz/Files/ZirnDefaults.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"

namespace reruvaz {

namespace {

using nlohmann::json;

// A defaults file is a few kilobytes; anything this large is not one and is treated as undecodable.
constexpr std::size_t maxDefaultsFileBytes = 4u * 1024u * 1024u;

// Identity and version of the file a store last loaded. A write replaces the file by rename,
// so the inode changes even when size and a coarse mtime do not.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNanos = 0;
    bool operator==(const FileStamp&) const = default;
};

// Bumped by every write of any store in this process. Two instances on one file could otherwise
// miss each other's writes when a freed inode is reused within one mtime tick.
std::atomic<std::uint64_t> processWriteCount { 0 };

} // namespace

struct ZirnDefaults::State {
    std::filesystem::path file;
    const Clock* clock = nullptr;

    std::mutex mutex;
    json values = json::object();
    bool loaded = false;
    std::optional<FileStamp> stamp; // none: there was no file
    std::uint64_t seenWriteCount = 0;
    // The file exists but is not a JSON object: it is moved aside before the next write.
    bool undecodable = false;
    // The file could not be read for another reason; writes would overwrite what we never saw.
    std::error_code readError;

    void refresh();
    std::error_code update(const std::function<void(json&)>& change);
};

void ZirnDefaults::State::refresh()
{
    const std::uint64_t writeCount = processWriteCount.load();
    struct stat info { };
    std::optional<FileStamp> current;
    if (::stat(file.c_str(), &info) == 0) {
        current = FileStamp { info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
    } else if (errno != ENOENT && errno != ENOTDIR) {
        values = json::object();
        readError = { errno, std::generic_category() };
        loaded = false;
        return;
    }
    if (loaded && current == stamp && writeCount == seenWriteCount)
        return;

    values = json::object();
    undecodable = false;
    readError = {};
    stamp = current;
    seenWriteCount = writeCount;
    loaded = true;
    if (!current)
        return;

    auto bytes = readFile(file, maxDefaultsFileBytes);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) {
            stamp.reset();
        } else if (bytes.error() == std::errc::file_too_large) {
            undecodable = true;
        } else {
            readError = bytes.error();
            loaded = false;
        }
        return;
    }
    auto parsed = readJsonOrDiscarded(bytes.value());
    if (parsed.is_object())
        values = std::move(parsed);
    else
        undecodable = true;
}

std::error_code ZirnDefaults::State::update(const std::function<void(json&)>& change)
{
    refresh();
    if (readError)
        return readError;
    json changed = values;
    change(changed);
    if (changed == values)
        return {};

    std::string text;
    try {
        text = writeJson(changed, JsonStyle::pretty);
    } catch (const std::invalid_argument&) {
        return std::make_error_code(std::errc::invalid_argument);
    }

    if (auto error = createPrivateDirectory(file.parent_path()))
        return error;
    if (undecodable) {
        auto aside = moveAsideCorruptFile(file, clock->now());
        if (!aside && aside.error() != std::errc::no_such_file_or_directory)
            return aside.error();
        if (aside)
            std::fprintf(
                stderr, "warning: %s was not a JSON object; kept as %s\n", file.c_str(), aside.value().c_str());
        undecodable = false;
    }
    if (auto error = writeFileAtomically(file, text, privateFilePerms))
        return error;
    values = std::move(changed);
    processWriteCount.fetch_add(1);
    // Read back at the next access rather than stat now: another process may already have
    // replaced the file, and recording its stamp with our values would hide its write.
    loaded = false;
    return {};
}

ZirnDefaults::ZirnDefaults(std::filesystem::path file)
    : ZirnDefaults(std::move(file), Clock::system())
{
}

ZirnDefaults::ZirnDefaults(std::filesystem::path file, const Clock& clock)
    : m_state(std::make_unique<State>())
{
    m_state->file = std::move(file);
    m_state->clock = &clock;
}

ZirnDefaults::~ZirnDefaults() = default;

ZirnDefaults& ZirnDefaults::standard()
{
    static std::mutex mutex;
    // Never destroyed: references handed out stay valid during static destruction.
    static auto* stores = new std::map<std::filesystem::path, std::unique_ptr<ZirnDefaults>>;
    const auto path = standardFilePath().lexically_normal();
    std::lock_guard lock(mutex);
    auto& store = (*stores)[path];
    if (!store)
        store = std::make_unique<ZirnDefaults>(path);
    return *store;
}

std::filesystem::path ZirnDefaults::standardFilePath() { return xdg::configHome() / "Davovav" / "defaults.json"; }

const std::filesystem::path& ZirnDefaults::filePath() const { return m_state->file; }

std::optional<json> ZirnDefaults::value(std::string_view key) const
{
    std::lock_guard lock(m_state->mutex);
    m_state->refresh();
    const auto found = m_state->values.find(std::string(key));
    if (found == m_state->values.end())
        return std::nullopt;
    return *found;
}

std::optional<std::string> ZirnDefaults::string(std::string_view key) const
{
    auto found = value(key);
    if (!found || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> ZirnDefaults::boolean(std::string_view key) const
{
    auto found = value(key);
    if (!found || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

std::optional<std::int64_t> ZirnDefaults::integer(std::string_view key) const
{
    auto found = value(key);
    if (!found)
        return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto unsignedValue = found->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (!found->is_number_integer())
        return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<double> ZirnDefaults::number(std::string_view key) const
{
    auto found = value(key);
    if (!found || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

bool ZirnDefaults::contains(std::string_view key) const { return value(key).has_value(); }

std::error_code ZirnDefaults::setValue(std::string_view key, const json& value)
{
    try {
        std::lock_guard lock(m_state->mutex);
        return m_state->update([&](json& values) { values[std::string(key)] = value; });
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

std::error_code ZirnDefaults::setString(std::string_view key, std::string_view value)
{
    return setValue(key, json(std::string(value)));
}

std::error_code ZirnDefaults::setBoolean(std::string_view key, bool value) { return setValue(key, json(value)); }

std::error_code ZirnDefaults::setInteger(std::string_view key, std::int64_t value)
{
    return setValue(key, json(value));
}

std::error_code ZirnDefaults::setNumber(std::string_view key, double value) { return setValue(key, json(value)); }

std::error_code ZirnDefaults::remove(std::string_view key)
{
    try {
        std::lock_guard lock(m_state->mutex);
        return m_state->update([&](json& values) { values.erase(std::string(key)); });
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

} // namespace reruvaz
