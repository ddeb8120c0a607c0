#include "ZeveZaziCore/Import/MailMessageImport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "ReruVaz/Files/DescriptorIO.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

namespace zevezazi::MailMessageImport {

MailMessage importMessage(std::string_view raw, const reruvaz::Uuid& accountID, MailMailboxKind mailbox,
    const std::optional<std::filesystem::path>& attachmentsDirectory, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID)
{
    auto enriched
        = MIMEParserEngine::buildEnrichedMessage(raw, accountID, 0, mailbox, false, false, std::nullopt, now, newID);
    if (attachmentsDirectory)
        MailAttachmentFiles::writeAttachmentFiles(*attachmentsDirectory, enriched.message, enriched.attachmentContents);
    return std::move(enriched.message);
}

reruvaz::Result<MailMessage, std::error_code> parseEMLFile(const std::filesystem::path& at,
    const reruvaz::Uuid& accountID, MailMailboxKind mailbox,
    const std::optional<std::filesystem::path>& attachmentsDirectory, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID, std::size_t maxBytes)
{
    auto bytes = reruvaz::readFile(at, maxBytes);
    if (!bytes)
        return reruvaz::fail(bytes.error());
    // An empty file holds no message: importing it would file a blank one and report success.
    if (bytes->find_first_not_of(" \t\r\n") == std::string::npos)
        return reruvaz::fail(std::make_error_code(std::errc::no_message_available));
    // Classic Mac OS mail programs ended lines with CR alone. Read as it is, such a file is one
    // long header line: the sender, the subject and the whole body would be lost.
    if (bytes->find('\n') == std::string::npos)
        std::replace(bytes->begin(), bytes->end(), '\r', '\n');
    return importMessage(*bytes, accountID, mailbox, attachmentsDirectory, now, newID);
}

reruvaz::Result<MboxReadSummary, std::error_code> readMboxFile(const std::filesystem::path& at,
    const std::function<void(std::string_view rawMessage)>& onMessage, std::size_t maxMessageBytes,
    std::size_t chunkBytes)
{
    // O_NONBLOCK only for the open: a FIFO planted at the path must not hang the import.
    reruvaz::UniqueFd fd(::open(at.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return reruvaz::fail(reruvaz::lastError());
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return reruvaz::fail(reruvaz::lastError());
    if (S_ISDIR(info.st_mode))
        return reruvaz::fail(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode))
        return reruvaz::fail(std::make_error_code(std::errc::invalid_argument));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    MboxReadSummary summary;
    MboxSplitter splitter(
        [&](std::string_view message) {
            ++summary.messageCount;
            if (onMessage)
                onMessage(message);
        },
        [&](const MboxOversizedMessage& skipped) { summary.oversized.push_back(skipped); }, maxMessageBytes);

    std::string buffer(chunkBytes == 0 ? 1 : chunkBytes, '\0');
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return reruvaz::fail(reruvaz::lastError());
        }
        if (got == 0)
            break;
        splitter.step(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    splitter.finish();
    return summary;
}

reruvaz::Result<MboxImport, std::error_code> parseMboxFile(const std::filesystem::path& at,
    const reruvaz::Uuid& accountID, MailMailboxKind mailbox,
    const std::optional<std::filesystem::path>& attachmentsDirectory, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID, std::size_t maxMessageBytes)
{
    MboxImport result;
    auto summary = readMboxFile(
        at,
        [&](std::string_view raw) {
            result.messages.push_back(importMessage(raw, accountID, mailbox, attachmentsDirectory, now, newID));
        },
        maxMessageBytes);
    if (!summary)
        return reruvaz::fail(summary.error());
    result.oversized = std::move(summary->oversized);
    return result;
}

} // namespace zevezazi::MailMessageImport
