#include "ZeveZaziCore/Store/MailStoreCoding.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"

namespace zevezazi::storecoding {

namespace {

using nlohmann::json;

std::error_code lastError() { return { errno, std::generic_category() }; }

constexpr std::size_t readChunkBytes = std::size_t { 4 } << 20;

// `Elements` is what JsonArrayStreamReader::read takes: a callback for whole elements or a sink.
template <class Elements>
ArrayReadResult readArrayFile(const std::filesystem::path& path, std::size_t maxBytes, Elements& elements)
{
    using Outcome = ArrayReadResult::Outcome;
    auto opened = reruvaz::openRegularFileForReading(path, maxBytes);
    if (!opened) {
        const auto error = opened.error();
        return { error == std::errc::no_such_file_or_directory ? Outcome::missing : Outcome::unreadable, error, 0 };
    }
    const int fd = opened->fd.get();

    // The text passes through one buffer a chunk at a time and is decoded as it comes, so the file
    // is never held whole beside its records, and the buffer stays in the cache. What an element
    // cut by the end of a chunk left over moves to the front before the next read.
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    std::size_t held = 0;
    std::size_t total = 0;
    reruvaz::JsonArrayStreamReader reader;
    for (;;) {
        // At least as much new text as is left over, so an element larger than a chunk is read
        // again only a few times; never more than one byte past the bound (the file may grow
        // after fstat).
        const std::size_t want = std::max(readChunkBytes, held);
        const std::size_t left = maxBytes - std::min(maxBytes, total);
        const std::size_t room = left >= want ? want : left + 1;
        if (held + room > capacity) {
            const std::size_t grown = std::max(held + room, capacity * 2);
            auto larger = std::make_unique_for_overwrite<char[]>(grown);
            if (held > 0)
                std::memcpy(larger.get(), buffer.get(), held);
            buffer = std::move(larger);
            capacity = grown;
        }
        const ssize_t got = ::read(fd, buffer.get() + held, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return { Outcome::unreadable, lastError(), 0 };
        total += static_cast<std::size_t>(got);
        if (total > maxBytes)
            return { Outcome::unreadable, std::make_error_code(std::errc::file_too_large), 0 };
        held += static_cast<std::size_t>(got);
        const bool final = got == 0;
        const auto read = reader.read(std::string_view(buffer.get(), held), final, elements);
        if (!read) {
            if (read.error().reason == reruvaz::JsonReadError::Reason::notAnArray)
                return { Outcome::notAnArray, {}, 0 };
            return { Outcome::malformed, {}, read.error().offset };
        }
        if (final)
            return {};
        held -= *read;
        std::memmove(buffer.get(), buffer.get() + *read, held);
    }
}

} // namespace

ArrayReadResult readJsonArray(
    const std::filesystem::path& path, std::size_t maxBytes, const std::function<void(json&&)>& onElement)
{
    return readArrayFile(path, maxBytes, onElement);
}

ArrayReadResult readJsonArray(
    const std::filesystem::path& path, std::size_t maxBytes, reruvaz::JsonArrayElementSink& sink)
{
    return readArrayFile(path, maxBytes, sink);
}

JsonArrayFileWriter::JsonArrayFileWriter(reruvaz::AtomicFileWriter& file)
    : m_file(file)
{
    m_text.reserve(chunkBytes + chunkBytes / 4);
    m_writer.beginArray();
}

std::error_code JsonArrayFileWriter::flushIfFull()
{
    if (m_text.size() < chunkBytes)
        return {};
    const auto error = m_file.write(m_text);
    m_text.clear(); // the writer's state is its open containers, not the text
    return error;
}

std::error_code JsonArrayFileWriter::finish()
{
    m_writer.endArray();
    const auto error = m_file.write(m_text);
    m_text.clear();
    return error;
}

} // namespace zevezazi::storecoding
