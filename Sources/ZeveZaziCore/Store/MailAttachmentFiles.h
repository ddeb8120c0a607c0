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
std::optional<std::filesystem::path> saveAttachmentFile(const std::filesystem::path& directory,
    std::span<const std::uint8_t> bytes, std::string_view sha256, std::string_view filename);

// Writes the bytes of each of the message's attachments (`contents[i]` belongs to
// `message.attachments[i]`) into `directory`, created 0700 when missing and only when there is
// something to put in it, and points each attachment's localPath at its file. A folder or file
// error leaves that attachment without a localPath; the message is kept either way.
void writeAttachmentFiles(
    const std::filesystem::path& directory, MailMessage& message, std::span<const std::vector<std::uint8_t>> contents);

} // namespace zevezazi::MailAttachmentFiles
