#include "ZeveZaziCore/Store/MailStoreCompaction.h"

#include <limits>

#include "ZeveZaziCore/Store/MailStoreCoding.h"

namespace zevezazi {

MailStoreCompaction::MailStoreCompaction(reruvaz::AtomicFileWriter file, std::vector<SharedMailMessage> messages,
    std::uint64_t journalBytes, std::shared_ptr<const MailStoreWrittenMessages> earlier,
    std::shared_ptr<const MailStoreWrittenMessages> journalled)
    : m_file(std::move(file))
    , m_messages(std::move(messages))
    , m_places(m_messages.size())
    , m_journalBytes(journalBytes)
    , m_earlier(std::move(earlier))
    , m_journalled(std::move(journalled))
{
    m_array = std::make_unique<storecoding::JsonArrayFileWriter>(m_file);
}

MailStoreCompaction::~MailStoreCompaction() = default;

std::unique_ptr<MailStoreCompaction> MailStoreCompaction::start(const std::filesystem::path& path,
    std::vector<SharedMailMessage> messages, std::uint64_t journalBytes,
    std::shared_ptr<const MailStoreWrittenMessages> earlier, std::shared_ptr<const MailStoreWrittenMessages> journalled)
{
    auto file = reruvaz::AtomicFileWriter::create(path);
    if (!file)
        throw std::filesystem::filesystem_error("Could not begin rewriting the messages file", path, file.error());
    file->digestContent(); // named by the journal's checkpoints
    // The new file of a large mailbox is written in the background over minutes: its pages go from
    // the cache as they reach the disk, as the old file's go as it is read.
    std::error_code sizeError;
    if (storecoding::dropsPagesBehind(static_cast<std::size_t>(std::filesystem::file_size(path, sizeError)))
        && !sizeError)
        file->dropPagesBehind();
    if (earlier && !earlier->isUnchanged())
        earlier.reset();
    if (journalled && !journalled->isUnchanged())
        journalled.reset();
    std::unique_ptr<MailStoreCompaction> compaction(new MailStoreCompaction(
        std::move(*file), std::move(messages), journalBytes, std::move(earlier), std::move(journalled)));
    compaction->m_path = path;
    return compaction;
}

bool MailStoreCompaction::step(std::uint64_t bytes, std::stop_token stop)
{
    const std::uint64_t done = m_array->handedOver() + m_array->text().size();
    const std::uint64_t until = bytes > std::numeric_limits<std::uint64_t>::max() - done
        ? std::numeric_limits<std::uint64_t>::max()
        : done + bytes;
    std::error_code error;
    while (!error && m_next < m_messages.size() && m_array->handedOver() + m_array->text().size() < until
        && !stop.stop_requested()) {
        const SharedMailMessage& message = m_messages[m_next];
        const std::size_t before = m_array->text().size();
        if ((!m_earlier || !m_earlier->copy(message, m_array->elements()))
            && (!m_journalled || !m_journalled->copy(message, m_array->elements())))
            message->writeJSON(m_array->elements());
        const auto [offset, length] = m_array->placeOfElement(before);
        m_places[m_next++] = { offset, length };
        error = m_array->flushIfFull();
    }
    if (!error && m_next == m_messages.size() && !m_whole) {
        error = m_array->finish();
        m_whole = !error;
    }
    if (error)
        throw std::filesystem::filesystem_error("Could not write the messages file", m_path, error);
    return m_whole;
}

std::optional<MailStoreJournal::FileIdentity> MailStoreCompaction::identity() const
{
    const auto fd = m_file.readingDescriptor();
    auto identity = fd ? MailStoreJournal::identify(fd.get()) : std::nullopt;
    if (identity)
        identity->digest = m_file.contentDigest();
    return identity;
}

std::error_code MailStoreCompaction::commit()
{
    // Taken before: the writer lets its own descriptor go at the commit.
    m_committed = m_file.readingDescriptor();
    const auto error = m_file.commit();
    if (error)
        m_committed.reset();
    return error;
}

std::shared_ptr<const MailStoreWrittenMessages> MailStoreCompaction::written(const std::stop_token& stop)
{
    if (!m_whole || !m_committed)
        return nullptr;
    return MailStoreWrittenMessages::keep(std::move(m_committed), m_messages, m_places, stop);
}

} // namespace zevezazi
