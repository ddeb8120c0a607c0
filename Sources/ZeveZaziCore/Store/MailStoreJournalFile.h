#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "ReruVaz/Files/UniqueFd.h"

namespace zevezazi {

// The messages journal held open for appending (see MailStoreJournal for what it holds), with
// room made ahead of the saves: the file grows in steps of written zeros, synced whole once per
// step, so that a save overwrites blocks the file already has and flushes only its own bytes
// (fdatasync). A sync that must also record a new size, new blocks or a new file in its folder
// waits for the file system's own journal, and with it for whatever other programs are writing
// back: on a disk shared with large writes that took from a hundred milliseconds to over a
// second, where flushing the entry alone took a few.
//
// The zeros after the last whole entry are read back as nothing: a zero byte never starts a frame.
class MailStoreJournalFile {
public:
    // The room a step makes; makeRoom() grows the file when less than half of it is left.
    static constexpr std::uint64_t roomStepBytes = std::uint64_t { 1 } << 20;
    // A tail longer than this after the whole entries is not read to see whether it is all zeros:
    // it is cut away, as a cut-off entry is.
    static constexpr std::uint64_t maxCheckedTailBytes = 4 * roomStepBytes;

    explicit MailStoreJournalFile(std::filesystem::path path);

    // Writes `entry` at `at`, the end of the whole entries, and flushes it to disk: within the
    // room made ahead its bytes alone, past it the file grown by the entry and a step of zeros,
    // its folder too when the file is new. A tail after `at` that is not all zeros (an entry cut
    // off by a kill) is cut away first. Created 0600 when missing.
    [[nodiscard]] std::error_code append(std::uint64_t at, std::string_view entry);
    // The same for entries made one after another (a save's entries as they are encoded, see
    // MailStoreJournal::encodeEntries): begin at `at`, add each entry in order, then end, which
    // flushes them all as append() flushes one. A failure at any step (or an add never ended)
    // leaves what was written after `at` to be cut away at the next opening.
    [[nodiscard]] std::error_code beginAppend(std::uint64_t at);
    [[nodiscard]] std::error_code addEntry(std::string_view entry);
    [[nodiscard]] std::error_code endAppend();
    // Grows the file by a step of zeros when less than half a step is left after `at`, creating
    // it when missing; for the time between saves, so that the next ones find room.
    [[nodiscard]] std::error_code makeRoom(std::uint64_t at);
    // Lets the open file go: after it was replaced or removed under its name.
    void close();
    // A descriptor of its own that reads the file held open (none while none is), whatever
    // replaces the name since.
    reruvaz::UniqueFd readingDescriptor() const;

private:
    // The file open and checked, its room known: the file under the name is the one held, no
    // shorter than `at`, and what follows `at` is zeros (or was cut away).
    std::error_code open(std::uint64_t at);
    // Writes `entry` at `at` and zeros from the end of what is known to be zero to `end`, then
    // syncs the file (and its folder, when new).
    std::error_code grow(std::uint64_t at, std::string_view entry, std::uint64_t end);
    // Flushes what was written from the append's start up to `written`, growing the file past it
    // by a step of zeros when it ran past the room.
    std::error_code settle(std::uint64_t written);

    std::filesystem::path m_path;
    reruvaz::UniqueFd m_fd;
    bool m_folderUnsynced = false; // the file was created and its folder not yet flushed
    std::uint64_t m_zeroedEnd = 0; // the file's size; from the caller's `at` up to here all zeros
    std::uint64_t m_appendEnd = 0; // where the next entry of an append under way goes
    bool m_appending = false;
};

} // namespace zevezazi
