#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Encoding/ContentDigest.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/UniqueFd.h"

namespace reruvaz {

// Replaces a file with content written piece by piece, so that a large document never has to be
// held whole: the pieces go into a temporary file in the same folder (".<name>.tmp-<UUID>",
// created with its final permissions from the start, never through a planted file or link), and
// commit() flushes it to disk and renames it over the target. Until commit() succeeds the target
// is untouched; a writer destroyed before that removes its temporary file. A process killed part
// way leaves the temporary file behind for removeStaleTemporaryFiles. The folder must exist.
// Without `syncToDisk` the flushes are left out, as for writeFileAtomically.
class AtomicFileWriter {
public:
    static Result<AtomicFileWriter, std::error_code> create(
        const std::filesystem::path& path, std::filesystem::perms perms = privateFilePerms, bool syncToDisk = true);

    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    // Appends `bytes`. The first failure sticks: later writes and commit() report it again.
    [[nodiscard]] std::error_code write(std::string_view bytes);
    // The bytes appended so far.
    std::size_t written() const { return m_written; }
    // From now on the bytes appended are digested (ContentDigest); call before the first write.
    void digestContent()
    {
        m_digest.emplace();
        m_digestFromStart = m_written == 0;
    }
    // The digest of every byte written, when digestContent() was called before the first.
    std::optional<std::uint64_t> contentDigest() const
    {
        return m_digest && m_digestFromStart ? std::optional(m_digest->value()) : std::nullopt;
    }
    // From now on the pages of what was written more than dropLagBytes before are let go of from
    // the page cache once they are on disk (the writer waits for that), for a file of gigabytes
    // written in the background: its dirty pages piled up to the kernel's limit, slowed every
    // other program's writes, pushed their pages out, and left a removal of the unfinished file
    // (a quit) waiting for all of them. Without `syncToDisk` it does nothing.
    void dropPagesBehind() { m_dropsPagesBehind = true; }
    static constexpr std::size_t dropLagBytes = std::size_t { 8 } << 20;
    // Flushes, closes and renames the file over the target, then makes the rename durable. Once:
    // afterwards (or after a failure) the writer has nothing left to commit.
    [[nodiscard]] std::error_code commit();

    // A descriptor of its own for reading the file being written; once commit() has succeeded it
    // reads the committed file (whatever later replaces the name). Invalid when there is no file.
    UniqueFd readingDescriptor() const;

    // Removes the temporary file now, as the destructor would: nothing is committed.
    void discard() noexcept;
    // Removes the temporary file's name now and hands its descriptor over, open: the file system
    // frees its blocks when that closes, which for gigabytes takes seconds (see processEnd).
    // Nothing is committed.
    [[nodiscard]] UniqueFd abandon() noexcept;

    // The temporary files of the file named `name` are this prefix plus a random UUID.
    static std::string temporaryNamePrefix(std::string_view name);

private:
    AtomicFileWriter() = default;
    // Lets go of the pages before `end` less dropLagBytes, in steps of dropLagBytes.
    void dropPagesBefore(std::size_t end);

    int m_fd = -1;
    std::filesystem::path m_temporaryPath;
    std::filesystem::path m_target;
    bool m_syncToDisk = true;
    std::size_t m_written = 0;
    std::error_code m_error;
    std::optional<ContentDigest> m_digest;
    bool m_digestFromStart = true; // no write went by before digestContent()
    bool m_dropsPagesBehind = false;
    std::size_t m_droppedUpTo = 0; // the pages before it are let go of
};

} // namespace reruvaz
