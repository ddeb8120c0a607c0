#pragma once

// The store's streamed reading and writing of its list documents. Private to the store's .cpp
// files (it pulls in the full JSON header).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ReruVaz/Files/AtomicFileWriter.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"

namespace zevezazi::storecoding {

struct ArrayReadResult {
    enum class Outcome {
        read, // every element that was whole was handed over (see `damagedSpots`)
        missing, // no file at the path
        unreadable, // there, but not readable as a whole (see `error`)
        stopped, // the reading was stopped before the end: what was handed over is a part of the file
    };
    Outcome outcome = Outcome::read;
    std::error_code error;
    // Places where the text was no JSON array of whole elements (a damaged element, separator or
    // end, or no array at all), each read past to the next element; the first of them.
    std::size_t damagedSpots = 0;
    std::optional<reruvaz::JsonReadError> firstDamage;
};

// Whether the pages of a store file of this size, read or written through once, are let go of as
// soon as they were used: a file of more than a quarter of the memory (a million messages' is some
// 12 GB) read through the page cache pushed the program's own code out of it, and the window's
// thread then waited for the disk to read its code back (page faults of 20-30 ms each while the
// reading kept the disk busy). A smaller file stays cached for the reads of its texts that follow.
bool dropsPagesBehind(std::size_t fileBytes);

// Reads the JSON array in the file and hands each top-level element to `onElement` as soon as it
// is complete, so that neither the whole document as one value nor its whole text is ever held.
// The text is read strictly (see reruvaz::readJson), but a damaged spot does not end the reading:
// the element it hits is dropped and the reading goes on at the next element (see
// reruvaz::JsonArrayStreamReader), so that one bad byte costs one record, not the file. Arrays
// and objects nested beyond reruvaz::maxJsonNestingDepth count as damage. A file larger than
// `maxBytes`, a folder or a special file is unreadable.
ArrayReadResult readJsonArray(const std::filesystem::path& path, std::size_t maxBytes,
    const std::function<void(nlohmann::json&& element)>& onElement);
// The same, each object element handed to `sink` member by member; `onOpened` is first given the
// descriptor the file is read from (for keeping it, see MailStoreTextFile). `digest`, when given,
// gets the reruvaz::ContentDigest of the file's bytes once they were all read, as they were when
// it was opened (none when it grew or shrank meanwhile, or a hole of zeros was passed over).
// `stop` is looked at before each chunk of the text is read (a few megabytes): once it is
// requested, the reading ends there (Outcome::stopped).
ArrayReadResult readJsonArray(const std::filesystem::path& path, std::size_t maxBytes,
    reruvaz::JsonArrayElementSink& sink, const std::function<void(int fd)>& onOpened = {},
    std::optional<std::uint64_t>* digest = nullptr, const std::stop_token& stop = {});

// Streams the pretty text of a JSON array into a file one element at a time, byte for byte what
// reruvaz::writeJson gives for the whole array as one value: only about a megabyte of the text is
// held at a time, however large the document.
class JsonArrayFileWriter {
public:
    explicit JsonArrayFileWriter(reruvaz::AtomicFileWriter& file);
    JsonArrayFileWriter(const JsonArrayFileWriter&) = delete;
    JsonArrayFileWriter& operator=(const JsonArrayFileWriter&) = delete;

    // Where the next element goes: one value each (a record's writeJSON or writer.value).
    reruvaz::JsonPrettyWriter& elements() { return m_writer; }
    // The bytes handed to the file so far and the text not yet handed over.
    std::uint64_t handedOver() const { return m_handedOver; }
    const std::string& text() const { return m_text; }
    // Where in the file the element written last stands, given the size text() had before it was
    // written: its first byte and its length, without what separates it from the one before.
    std::pair<std::uint64_t, std::size_t> placeOfElement(std::size_t textBefore) const;
    // Hands the text written so far to the file once it has reached the chunk size.
    [[nodiscard]] std::error_code flushIfFull();
    // Closes the array and hands over the rest; the file is the caller's to commit.
    [[nodiscard]] std::error_code finish();

    static constexpr std::size_t chunkBytes = std::size_t { 1 } << 20;

private:
    reruvaz::AtomicFileWriter& m_file;
    std::uint64_t m_handedOver = 0;
    std::string m_text;
    reruvaz::JsonPrettyWriter m_writer { m_text };
};

// One thread per core but one, left to the screens while a save runs, and at most eight: the text
// of a messages file comes at about half a gigabyte a second from one core, and a disk takes one
// to a few gigabytes a second.
std::size_t defaultEncoderThreads();
// Stored messages are tens of kilobytes each: a slice is about a megabyte of text.
inline constexpr std::size_t defaultSliceElements = 32;

// The text of one slice of a document encoded on several threads, and where in it each element
// stands (see writeJsonArray's `placed`).
struct SliceText {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> elements; // first byte, length
};

// Room for the text of slices, kept between one owner's writes (the store's saves) and taken again
// by the next: the threads that encode a large file's slices come and go with each save, and the
// room each one grew and freed went back to the system, so every write of a messages file touched
// fresh pages for nearly all of its text (a quarter of a catch-up's page faults at 20,000
// messages). A new buffer is given initialBufferBytes up front, which a slice of the usual size
// fills without moving to larger room (only the pages written are ever touched). At most
// maxKeptBytes of room are kept, no buffer larger than maxBufferBytes (a slice of unusual size).
// Safe on any thread.
class SliceBuffers {
public:
    static constexpr std::size_t maxKeptBytes = std::size_t { 32 } << 20;
    static constexpr std::size_t maxBufferBytes = std::size_t { 4 } << 20;
    static constexpr std::size_t initialBufferBytes = std::size_t { 2 } << 20;

    // A kept buffer, empty but with its room, or a new one.
    SliceText take();
    // Keeps the buffer's room for a later take, when it fits the bounds.
    void give(SliceText&& buffer);
    std::size_t keptBytes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<SliceText> m_kept;
    std::size_t m_keptBytes = 0;
};

// Encodes `slices` pieces of text on up to `threads` threads of their own (`encode(slice, text)`
// fills `text`, given empty) and hands each to `take` on the calling thread in order as it is
// done, so that only a few are held at a time. An exception from `encode` is thrown here when its
// slice's turn comes, once the threads have stopped; an error from `take` stops the encoding and
// is returned. One slice (or no threads) is encoded on the calling thread. The buffers come from
// `buffers`, when given, and go back to it.
using SliceEncoder = std::function<void(std::size_t slice, SliceText& text)>;
using SliceTaker = std::function<std::error_code(std::size_t slice, SliceText& text)>;
[[nodiscard]] std::error_code encodeSlicesInOrder(std::size_t slices, std::size_t threads, const SliceEncoder& encode,
    const SliceTaker& take, SliceBuffers* buffers = nullptr);

// Writes the pretty text of a JSON array of `count` elements into the file, byte for byte what
// JsonArrayFileWriter gives: `encode(writer, index)` writes element `index` as one value. The
// elements are encoded in slices of `sliceElements` on up to `threads` threads of their own, and
// the slices go into the file in order as they are done, so a large messages file is written
// about as fast as the disk takes it rather than as fast as one core encodes; only a few slices
// are held at a time. An array of one slice (or no threads) is encoded on the calling thread.
// An exception from `encode` is thrown here (the one of the first failing slice in file order)
// once the threads have stopped, with nothing from that slice on written; the file is the
// caller's to commit or drop. `placed`, when given, learns on the calling thread, in order, where
// each element's text went in the file: its first byte and its length, without what separates it
// from the others. The slices' buffers come from `buffers`, when given, and go back to it.
using ArrayElementEncoder = std::function<void(reruvaz::JsonPrettyWriter& writer, std::size_t index)>;
using ArrayElementPlaced = std::function<void(std::size_t index, std::uint64_t offset, std::size_t length)>;
[[nodiscard]] std::error_code writeJsonArray(reruvaz::AtomicFileWriter& file, std::size_t count,
    const ArrayElementEncoder& encode, std::size_t threads = defaultEncoderThreads(),
    std::size_t sliceElements = defaultSliceElements, const ArrayElementPlaced& placed = {},
    SliceBuffers* buffers = nullptr);

} // namespace zevezazi::storecoding
