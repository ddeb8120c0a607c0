#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Models/MailMessage.h"

// The attachments folder of the store: the decoded bytes of every attachment a fetched or
// imported message carries, one file per content, shared by the messages that carry the same
// bytes under the same name. Safe to use from several threads at once.
namespace zevezazi::MailAttachmentFiles {

// The name of an attachment's file in the attachments folder: the first ten digits of its
// digest, "_" and its cleaned name.
std::string attachmentFileName(std::string_view sha256, std::string_view filename);

// Saves the decoded bytes under the attachments folder and returns the file's path, or none when
// nothing usable could be written. A file already there is reused only when its content has the
// same full SHA-256: the name carries only 40 bits of the digest, which an attacker can collide,
// so a mismatch is written beside it under the full digest instead. Existing files are never
// rewritten. The folder must exist.
// With `flushToDisk` false a new file is written without waiting for the disk: the caller then
// makes it durable with flushAttachmentFileSystem, once for many files, before anything that
// points at it is stored.
std::optional<std::filesystem::path> saveAttachmentFile(const std::filesystem::path& directory,
    std::span<const std::uint8_t> bytes, std::string_view sha256, std::string_view filename, bool flushToDisk = true);

// Writes the bytes of each of the message's attachments (`contents[i]` belongs to
// `message.attachments[i]`) into `directory`, created 0700 when missing and only when there is
// something to put in it, and points each attachment's localPath at its file. A folder or file
// error leaves that attachment without a localPath; the message is kept either way.
// `flushToDisk` as for saveAttachmentFile.
void writeAttachmentFiles(const std::filesystem::path& directory, MailMessage& message,
    std::span<const std::vector<std::uint8_t>> contents, bool flushToDisk = true);

// Waits until the files at `paths` (in `directory`, written with `flushToDisk` false or reused)
// and the folder's names are on the disk: the bytes of these files alone, and one flush of the
// folder for their names (and of its parent, for the folder's own). Other programs' writes to the same disk are not
// waited for, as a flush of the whole file system would (on a shared disk, seconds of someone else's backlog). False
// when a file cannot be opened or the disk reported an error: none of them can be relied on then.
[[nodiscard]] bool flushAttachmentFiles(
    const std::filesystem::path& directory, std::span<const std::filesystem::path> paths);

} // namespace zevezazi::MailAttachmentFiles
