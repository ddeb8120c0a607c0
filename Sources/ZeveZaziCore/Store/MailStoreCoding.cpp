#include "ZeveZaziCore/Store/MailStoreCoding.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"

namespace zevezazi::storecoding {

namespace {

using nlohmann::json;

std::error_code lastError() { return { errno, std::generic_category() }; }

constexpr std::size_t hugePageBytes = std::size_t { 2 } << 20;

} // namespace

ArrayReadResult readJsonArray(
    const std::filesystem::path& path, std::size_t maxBytes, const std::function<void(json&&)>& onElement)
{
    using Outcome = ArrayReadResult::Outcome;
    auto opened = reruvaz::openRegularFileForReading(path, maxBytes);
    if (!opened) {
        const auto error = opened.error();
        return { error == std::errc::no_such_file_or_directory ? Outcome::missing : Outcome::unreadable, error, 0 };
    }
    const int fd = opened->fd.get();

    LargeBuffer text;
    text.reserve(opened->size + 1);
    for (;;) {
        if (text.spare() == 0)
            text.reserve(text.view().size() / 2 + 1);
        const ssize_t got = ::read(fd, text.end(), text.spare());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return { Outcome::unreadable, lastError(), 0 };
        if (got == 0)
            break;
        text.grow(static_cast<std::size_t>(got));
        // The file may grow after fstat; never take in more than one byte past the bound.
        if (text.view().size() > maxBytes)
            return { Outcome::unreadable, std::make_error_code(std::errc::file_too_large), 0 };
    }

    const auto read = reruvaz::readJsonArrayElements(text.view(), onElement);
    if (read.ok())
        return {};
    if (read.error().reason == reruvaz::JsonReadError::Reason::notAnArray)
        return { Outcome::notAnArray, {}, 0 };
    return { Outcome::malformed, {}, read.error().offset };
}

LargeBuffer::~LargeBuffer()
{
    if (m_data)
        ::munmap(m_data, m_capacity);
}

void LargeBuffer::reserve(std::size_t more)
{
    if (m_capacity - m_size >= more)
        return;
    const std::size_t wanted = std::max({ m_capacity * 2, m_size + more, hugePageBytes });
    const std::size_t capacity = (wanted + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    // Growing remaps the pages already written instead of copying them.
    void* data = m_data ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    // Only a hint: without transparent huge pages the memory is used as it is.
    ::madvise(data, capacity, MADV_HUGEPAGE);
    m_data = static_cast<char*>(data);
    m_capacity = capacity;
}

void LargeBuffer::append(std::string_view bytes)
{
    reserve(bytes.size());
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
}

void JsonArrayWriter::append(const json& element)
{
    const auto text = reruvaz::writeJson(element, reruvaz::JsonStyle::pretty);
    m_buffer.reserve(text.size() + text.size() / 8 + 8);
    m_buffer.append(m_count++ == 0 ? "[\n  " : ",\n  ");
    // The element's own lines move one level in. Line feeds inside strings are escaped, so every
    // raw one is a line break of the layout.
    std::size_t start = 0;
    for (std::size_t lineEnd; (lineEnd = text.find('\n', start)) != std::string::npos; start = lineEnd + 1) {
        m_buffer.append(std::string_view(text).substr(start, lineEnd + 1 - start));
        m_buffer.append("  ");
    }
    m_buffer.append(std::string_view(text).substr(start));
}

std::string_view JsonArrayWriter::finish()
{
    m_buffer.append(m_count == 0 ? "[]" : "\n]");
    return m_buffer.view();
}

} // namespace zevezazi::storecoding
