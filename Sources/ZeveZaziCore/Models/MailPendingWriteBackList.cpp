#include "ZeveZaziCore/Models/MailPendingWriteBackList.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace zevezazi {

namespace {

bool bySequence(const MailPendingWriteBackList::Record& a, const MailPendingWriteBackList::Record& b)
{
    return a->sequence < b->sequence;
}

} // namespace

MailPendingWriteBackList::Iterator& MailPendingWriteBackList::Iterator::operator++()
{
    if (++m_at == (*m_chunks)[m_chunk]->size()) {
        ++m_chunk;
        m_at = 0;
    }
    return *this;
}

MailPendingWriteBackList::MailPendingWriteBackList(std::vector<MailPendingWriteBack> changes)
{
    std::vector<Record> records;
    records.reserve(changes.size());
    for (MailPendingWriteBack& change : changes)
        records.push_back(std::make_shared<const MailPendingWriteBack>(std::move(change)));
    put(std::move(records));
}

const MailPendingWriteBack& MailPendingWriteBackList::operator[](std::size_t index) const
{
    const auto chunk = static_cast<std::size_t>(std::upper_bound(m_ends.begin(), m_ends.end(), index) - m_ends.begin());
    assert(chunk < m_chunks.size());
    return *(*m_chunks[chunk])[index - (chunk == 0 ? 0 : m_ends[chunk - 1])];
}

std::size_t MailPendingWriteBackList::chunkFor(std::uint64_t sequence, std::size_t from) const
{
    return static_cast<std::size_t>(
        std::partition_point(m_chunks.begin() + static_cast<std::ptrdiff_t>(from), m_chunks.end(),
            [&](const std::shared_ptr<Chunk>& chunk) { return chunk->back()->sequence < sequence; })
        - m_chunks.begin());
}

bool MailPendingWriteBackList::contains(std::uint64_t sequence) const
{
    const std::size_t chunk = chunkFor(sequence);
    if (chunk == m_chunks.size())
        return false;
    const Chunk& records = *m_chunks[chunk];
    const auto at = std::partition_point(
        records.begin(), records.end(), [&](const Record& record) { return record->sequence < sequence; });
    return at != records.end() && (*at)->sequence == sequence;
}

MailPendingWriteBackList::Chunk& MailPendingWriteBackList::own(std::size_t chunk)
{
    // Only this list can make another holder of the chunk, so one holder now stays one.
    if (m_chunks[chunk].use_count() != 1)
        m_chunks[chunk] = std::make_shared<Chunk>(*m_chunks[chunk]);
    return *m_chunks[chunk];
}

void MailPendingWriteBackList::append(Record change)
{
    assert(m_chunks.empty() || m_chunks.back()->back()->sequence < change->sequence);
    if (m_chunks.empty() || m_chunks.back()->size() >= chunkSize) {
        m_chunks.push_back(std::make_shared<Chunk>());
        m_chunks.back()->reserve(chunkSize);
        m_ends.push_back(size());
    }
    own(m_chunks.size() - 1).push_back(std::move(change));
    ++m_ends.back();
}

void MailPendingWriteBackList::put(std::vector<Record> changes)
{
    if (changes.empty())
        return;
    std::stable_sort(changes.begin(), changes.end(), bySequence);
    for (Record& change : changes) {
        const std::uint64_t sequence = change->sequence;
        std::size_t chunk = chunkFor(sequence);
        if (chunk == m_chunks.size()) {
            // After every one held: into the last chunk, however large it grows (settle splits it).
            if (m_chunks.empty())
                m_chunks.push_back(std::make_shared<Chunk>());
            chunk = m_chunks.size() - 1;
        }
        Chunk& records = own(chunk);
        const auto at = std::partition_point(
            records.begin(), records.end(), [&](const Record& record) { return record->sequence < sequence; });
        if (at != records.end() && (*at)->sequence == sequence)
            *at = std::move(change);
        else
            records.insert(at, std::move(change));
    }
    settle();
}

void MailPendingWriteBackList::erase(std::vector<std::uint64_t> sequences)
{
    std::sort(sequences.begin(), sequences.end());
    sequences.erase(std::unique(sequences.begin(), sequences.end()), sequences.end());
    bool erased = false;
    std::size_t from = 0; // the chunks before it may be emptied, until settle() drops them
    for (auto next = sequences.begin(); next != sequences.end();) {
        const std::size_t chunk = chunkFor(*next, from);
        if (chunk == m_chunks.size())
            break;
        from = chunk + 1;
        // The sequences that fall in this chunk, taken out in one pass over it.
        const std::uint64_t last = m_chunks[chunk]->back()->sequence;
        const auto past = std::upper_bound(next, sequences.end(), last);
        const auto holds = [&](const Record& record) { return std::binary_search(next, past, record->sequence); };
        if (std::any_of(m_chunks[chunk]->begin(), m_chunks[chunk]->end(), holds)) {
            std::erase_if(own(chunk), holds);
            erased = true;
        }
        next = past;
    }
    if (erased)
        settle();
}

void MailPendingWriteBackList::settle()
{
    std::vector<std::shared_ptr<Chunk>> settled;
    settled.reserve(m_chunks.size());
    for (std::shared_ptr<Chunk>& chunk : m_chunks) {
        if (chunk->empty())
            continue;
        if (chunk->size() > 2 * chunkSize) {
            for (std::size_t from = 0; from < chunk->size(); from += chunkSize) {
                const auto first = chunk->begin() + static_cast<std::ptrdiff_t>(from);
                const auto last
                    = chunk->begin() + static_cast<std::ptrdiff_t>(std::min(chunk->size(), from + chunkSize));
                settled.push_back(std::make_shared<Chunk>(first, last));
            }
            continue;
        }
        if (!settled.empty() && settled.back()->size() + chunk->size() <= chunkSize) {
            // Joined into a chunk of its own: the one before may be shared.
            auto joined = std::make_shared<Chunk>(*settled.back());
            joined->insert(joined->end(), chunk->begin(), chunk->end());
            settled.back() = std::move(joined);
            continue;
        }
        settled.push_back(std::move(chunk));
    }
    m_chunks = std::move(settled);
    m_ends.clear();
    m_ends.reserve(m_chunks.size());
    std::size_t end = 0;
    for (const std::shared_ptr<Chunk>& chunk : m_chunks)
        m_ends.push_back(end += chunk->size());
}

MailPendingWriteBackList MailPendingWriteBackList::unionOf(
    const MailPendingWriteBackList& older, const MailPendingWriteBackList& newer)
{
    // Both in the order of the sequences: one walk finds those of `older` that `newer` lacks.
    std::vector<Record> olderOnly;
    auto next = newer.begin();
    for (auto at = older.begin(); at != older.end(); ++at) {
        while (next != newer.end() && next->sequence < at->sequence)
            ++next;
        if (next == newer.end() || next->sequence != at->sequence)
            olderOnly.push_back(at.record());
    }
    MailPendingWriteBackList merged = newer;
    merged.put(std::move(olderOnly));
    return merged;
}

} // namespace zevezazi
