#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"

namespace zevezazi {

// The bytes of outgoing messages as they were handed to the SMTP server, a file each in the
// "outgoing" folder of the data folder (0700; files 0600, written whole and flushed before they
// count), named "<draft id>.<attempt id>.eml". A file is written just before the message goes: a
// draft whose send was under way at a quit or a kill may have reached the server if and only if
// it has one. A sent message's file is its copy for the server's Sent folder until the server has
// it. Stateless; any thread, one writer per file.
class OutgoingMessageFiles {
public:
    static constexpr std::string_view folderName = "outgoing";
    // More than any message a server takes; the bound of a read back.
    static constexpr std::size_t maxMessageBytes = std::size_t { 256 } << 20;

    explicit OutgoingMessageFiles(const std::filesystem::path& dataFolder);

    // Writes the message of a new attempt of the draft's send; its file name, or why not.
    std::string write(const reruvaz::Uuid& draftID, std::span<const std::uint8_t> bytes, std::error_code& error) const;
    // The file names of the draft's attempts, in no order.
    std::vector<std::string> namesOf(const reruvaz::Uuid& draftID) const;
    // The drafts with a file of an attempt.
    std::set<reruvaz::Uuid> draftsWithFiles() const;
    std::optional<std::vector<std::uint8_t>> read(std::string_view name) const;
    std::filesystem::path path(std::string_view name) const { return m_folder / name; }
    // Removes every file and every leftover of a write cut off, but the attempts of `keptDrafts` and
    // the files named in `keptNames`: what the stored state no longer names (at a start, before any
    // send runs). Failures are left for the next start.
    void removeAllBut(const std::set<reruvaz::Uuid>& keptDrafts, const std::set<std::string>& keptNames) const;

    // The draft whose attempt the file name is of; none for a name not made here.
    static std::optional<reruvaz::Uuid> draftOf(std::string_view name);

private:
    std::filesystem::path m_folder;
};

} // namespace zevezazi
