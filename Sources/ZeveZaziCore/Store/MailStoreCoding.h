#pragma once

// The store's streamed reading and writing of its list documents. Private to the store's .cpp
// files (it pulls in the full JSON header).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

namespace zevezazi::storecoding {

struct ArrayReadResult {
    enum class Outcome {
        read, // a whole JSON array; every element was handed over
        missing, // no file at the path
        unreadable, // there, but not readable as a whole (see `error`)
        malformed, // not JSON (see `errorByte`)
        notAnArray, // JSON of another type
    };
    Outcome outcome = Outcome::read;
    std::error_code error;
    std::size_t errorByte = 0;
};

// Reads the JSON array in the file and hands each top-level element to `onElement` as soon as it
// is complete, so that the whole document is never held as one value (only the file's text).
// Elements already handed over when a later failure is found are the caller's to drop. A file
// larger than `maxBytes`, a folder or a special file is unreadable. The text is read strictly (see
// reruvaz::readJson); arrays and objects nested beyond reruvaz::maxJsonNestingDepth make it malformed.
ArrayReadResult readJsonArray(const std::filesystem::path& path, std::size_t maxBytes,
    const std::function<void(nlohmann::json&& element)>& onElement);

// A growing byte buffer for a whole data file, in memory mapped with transparent huge pages where
// the system allows it: a messages file of hundreds of megabytes in ordinary memory costs a page
// fault for every 4 KiB, which on virtual machines takes longer than reading or writing the bytes.
class LargeBuffer {
public:
    LargeBuffer() = default;
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // Room for `more` bytes after the current end; throws std::bad_alloc.
    void reserve(std::size_t more);
    void append(std::string_view bytes);
    char* end() { return m_data + m_size; }
    std::size_t spare() const { return m_capacity - m_size; }
    void grow(std::size_t written) { m_size += written; }
    std::string_view view() const { return { m_data, m_size }; }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Builds the pretty text of a JSON array one element at a time, byte for byte what
// reruvaz::writeJson(array, pretty) gives for the whole array, without the array as one value.
class JsonArrayWriter {
public:
    void append(const nlohmann::json& element);
    // The finished document; valid until the writer is destroyed.
    std::string_view finish();

private:
    LargeBuffer m_buffer;
    std::size_t m_count = 0;
};

} // namespace zevezazi::storecoding
