#include "ZeveZaziCore/Store/MailStoreJournal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <exception>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <numeric>
#include <unordered_map>

#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Files/AtomicFileWriter.h"
#include "ReruVaz/Files/DescriptorIO.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Store/MailStoreCoding.h"
#include "ZeveZaziCore/Store/MailStoreJournalOutline.h"
#include "ZeveZaziCore/Store/MailStoreMessageRecords.h"
#include "ZeveZaziCore/Store/MailStoreTextFile.h"

namespace zevezazi {

namespace {

using nlohmann::json;

constexpr std::string_view entryMagic = "\x1EZJ1";
constexpr std::string_view checkpointMagic = "\x1EZC1";
static_assert(entryMagic.size() == checkpointMagic.size() && entryMagic.front() == checkpointMagic.front());
constexpr std::size_t hexDigits = 8;
constexpr std::size_t headerBytes = entryMagic.size() + 2 * hexDigits + 1;
constexpr std::uint64_t maxEntryTextBytes = 0xFFFF'FFFF;
constexpr std::size_t searchChunkBytes = std::size_t { 1 } << 20;

void appendHex(std::string& out, std::uint32_t value)
{
    std::array<char, hexDigits> digits {};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    out.append(hexDigits - length, '0');
    out.append(digits.data(), length);
}

std::optional<std::uint32_t> parseHex(std::string_view text)
{
    std::uint32_t value = 0;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// How an entry of a save written as several entries begins (see the class comment): the
// writer's own form, which is what the journal holds.
const std::string& continuedHead()
{
    static const std::string head = [] {
        std::string text;
        reruvaz::JsonPrettyWriter writer(text);
        writer.beginObject();
        writer.key("more");
        writer.boolean(true);
        return text + ",";
    }();
    return head;
}

struct Frame {
    bool isCheckpoint = false;
    bool continues = false; // an entry of a save whose next entry follows
    std::string text;
};

// The whole frame at `offset`, or none when none starts there. `textBytes`, when given, gets the
// bytes read and checked beyond the header.
std::optional<Frame> readFrame(
    int fd, std::uint64_t offset, std::uint64_t fileSize, std::error_code& error, std::uint64_t* textBytes = nullptr)
{
    if (fileSize - offset < headerBytes)
        return std::nullopt;
    std::array<char, headerBytes> header {};
    if (reruvaz::readAt(fd, offset, header.data(), header.size(), error) != header.size())
        return std::nullopt;
    const std::string_view view(header.data(), header.size());
    const bool isCheckpoint = view.starts_with(checkpointMagic);
    if ((!isCheckpoint && !view.starts_with(entryMagic)) || view.back() != '\n')
        return std::nullopt;
    const auto length = parseHex(view.substr(entryMagic.size(), hexDigits));
    const auto crc = parseHex(view.substr(entryMagic.size() + hexDigits, hexDigits));
    // The length is checked against the file before anything is allocated for it.
    if (!length || !crc || *length > fileSize - offset - headerBytes)
        return std::nullopt;
    if (textBytes)
        *textBytes = *length;
    std::string text(*length, '\0');
    if (reruvaz::readAt(fd, offset + headerBytes, text.data(), text.size(), error) != text.size()
        || reruvaz::ZirnChecksum::crc32(text) != *crc)
        return std::nullopt;
    const bool continues = !isCheckpoint && text.starts_with(continuedHead());
    return Frame { isCheckpoint, continues, std::move(text) };
}

// Puts the frame's header in front of the text that follows `headerBytes` of room in `frame`.
void frameInPlace(std::string& frame, std::string_view magic)
{
    const std::string_view text = std::string_view(frame).substr(headerBytes);
    std::string header(magic);
    appendHex(header, static_cast<std::uint32_t>(text.size()));
    appendHex(header, reruvaz::ZirnChecksum::crc32(text));
    header += '\n';
    frame.replace(0, headerBytes, header);
}

std::string framed(std::string_view magic, std::string_view text)
{
    std::string frame(headerBytes, '\0');
    frame += text;
    frameInPlace(frame, magic);
    return frame;
}

// Where the entries not yet in the messages file begin, as a checkpoint names it: none when it
// names another version of the file. A checkpoint written before the modification time was
// noted names the file by the rest. `digestRead` as for isSameVersion.
std::optional<std::uint64_t> checkpointCover(
    std::string_view text, const MailStoreJournal::FileIdentity& base, bool digestRead)
{
    auto parsed = reruvaz::readJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<std::uint64_t> {
        const auto found = parsed->find(key);
        if (found == parsed->end() || !found->is_number_unsigned())
            return std::nullopt;
        return found->get<std::uint64_t>();
    };
    const auto covers = number("covers");
    const auto device = number("device");
    const auto inode = number("inode");
    const auto size = number("size");
    if (!covers || !device || !inode || !size)
        return std::nullopt;
    MailStoreJournal::FileIdentity named { *device, *inode, *size, number("modified").value_or(0), std::nullopt };
    if (const auto digest = parsed->find("digest"); digest != parsed->end()) {
        // Unreadable, it names no file this store wrote.
        if (!digest->is_string())
            return std::nullopt;
        const auto& text = digest->get_ref<const std::string&>();
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (text.size() != 16 || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        named.digest = value;
    }
    if (!MailStoreJournal::isSameVersion(named, parsed->contains("modified"), base, digestRead))
        return std::nullopt;
    return covers;
}

// What the search for whole frames past damage may still read and check, shared by one walk: a
// damaged or crafted file of headers that each claim the rest of the file would otherwise have
// every one checked over its whole length, a time that grows with the square of the file.
struct SearchBudget {
    std::uint64_t bytes = 0;
    bool spent = false; // the search gave up: what follows counts as damaged
};

// The next place after `from` where a whole entry starts, if any.
std::optional<std::uint64_t> nextEntry(
    int fd, std::uint64_t from, std::uint64_t fileSize, SearchBudget& budget, std::error_code& error)
{
    std::string chunk;
    for (std::uint64_t at = from; at < fileSize && !error;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(searchChunkBytes, fileSize - at));
        chunk.resize(length);
        chunk.resize(reruvaz::readAt(fd, at, chunk.data(), length, error));
        for (auto found = chunk.find(entryMagic.front()); found != std::string::npos;
             found = chunk.find(entryMagic.front(), found + 1)) {
            // A candidate whose magic is in the chunk is told apart there, without reading it again.
            const std::string_view head = std::string_view(chunk).substr(found, entryMagic.size());
            if (head.size() == entryMagic.size() && head != entryMagic && head != checkpointMagic)
                continue;
            std::error_code ignored;
            std::uint64_t checked = 0;
            if (readFrame(fd, at + found, fileSize, ignored, &checked))
                return at + found;
            if (checked > budget.bytes) {
                budget.spent = true;
                return std::nullopt;
            }
            budget.bytes -= checked;
        }
        if (chunk.size() < length)
            break;
        at += chunk.size();
    }
    return std::nullopt;
}

// Hands each whole frame to `onFrame` in order, noting in `damage` where something else stands
// before a whole frame; gives where the last whole frame that ends a save ends (what follows is a
// cut-off tail, entries of a save cut off, or room made ahead), or the read error. `lastFrameEnd`
// gets where the last whole frame of any kind ends: what follows it is no frame.
template <class OnFrame>
reruvaz::Result<std::uint64_t, std::error_code> walkFrames(int fd, std::uint64_t size,
    std::vector<std::uint64_t>& damage, OnFrame&& onFrame, bool* gaveUp = nullptr,
    std::uint64_t* lastFrameEnd = nullptr, const std::stop_token& stop = {})
{
    // Every byte of the file checked twice over, and some more for a small one, is more than any
    // honest damage costs.
    SearchBudget budget { 2 * size + (std::uint64_t { 64 } << 20) };
    std::uint64_t wholeBytes = 0;
    for (std::uint64_t offset = 0; offset < size;) {
        if (stop.stop_requested())
            return reruvaz::fail(std::make_error_code(std::errc::operation_canceled));
        std::error_code error;
        auto frame = readFrame(fd, offset, size, error);
        if (!frame) {
            const auto next = error ? std::nullopt : nextEntry(fd, offset + 1, size, budget, error);
            if (error)
                return reruvaz::fail(error);
            if (budget.spent) {
                damage.push_back(offset); // the rest is not read: it stays in the copy kept aside
                if (gaveUp)
                    *gaveUp = true;
                break;
            }
            if (!next)
                break; // a cut-off tail: the save it belonged to never returned
            damage.push_back(offset);
            offset = *next;
            continue;
        }
        onFrame(offset, *frame);
        offset += headerBytes + frame->text.size();
        if (lastFrameEnd)
            *lastFrameEnd = offset;
        if (!frame->continues)
            wholeBytes = offset;
    }
    return wholeBytes;
}

// Whether the bytes from `from` to the end are what a kill can leave after the last whole frame:
// nothing, zeros (room made ahead), or the start of a frame that was being written (its header or
// a part of it, and part of its text) followed by zeros or the end. A frame whose text is there
// whole (a damaged length) or runs past its length, bytes that start no frame, anything after
// zeros: damage. Reads the tail once, in chunks.
bool isLeftByAKill(int fd, std::uint64_t from, std::uint64_t size, std::error_code& error)
{
    std::string chunk;
    std::uint64_t nonZeroEnd = from; // past the last non-zero byte
    bool zeroSeen = false;
    bool zeroBeforeData = false;
    std::string header;
    std::uint32_t textCrc = 0;
    for (std::uint64_t at = from; at < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(searchChunkBytes, size - at));
        chunk.resize(length);
        if (reruvaz::readAt(fd, at, chunk.data(), length, error) != length)
            return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (chunk[i] == '\0') {
                zeroSeen = true;
                continue;
            }
            if (zeroSeen)
                zeroBeforeData = true; // written bytes after unwritten ones: no append leaves that
            nonZeroEnd = at + i + 1;
        }
        if (zeroBeforeData)
            return false;
        // The frame's header and the checksum of its text so far, over the bytes before the zeros.
        const auto dataEnd
            = static_cast<std::size_t>(std::min<std::uint64_t>(length, nonZeroEnd - std::min(nonZeroEnd, at)));
        std::size_t used = 0;
        if (header.size() < headerBytes) {
            used = std::min(headerBytes - header.size(), dataEnd);
            header.append(chunk, 0, used);
        }
        if (dataEnd > used)
            textCrc = reruvaz::ZirnChecksum::crc32(std::string_view(chunk).substr(used, dataEnd - used), textCrc);
        at += length;
    }
    if (nonZeroEnd == from)
        return true; // nothing but zeros
    // The header as far as it got: a magic, hexadecimal digits, the line break.
    const std::string_view magic
        = header.starts_with(checkpointMagic.substr(0, std::min(header.size(), checkpointMagic.size())))
        ? checkpointMagic
        : entryMagic;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        const bool fits = i < magic.size() ? c == magic[i]
            : i + 1 < headerBytes          ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                                           : c == '\n';
        if (!fits)
            return false;
    }
    if (header.size() < headerBytes)
        return true;
    const auto length = parseHex(std::string_view(header).substr(magic.size(), hexDigits));
    const auto crc = parseHex(std::string_view(header).substr(magic.size() + hexDigits, hexDigits));
    const std::uint64_t textBytes = nonZeroEnd - from - headerBytes;
    // Part of the text, short of its length: whole, its checksum would match (the length is what
    // was damaged).
    return length && crc && textBytes < *length && textCrc != *crc;
}

// One entry's changes, its records decoded.
template <class Record> struct EntryChanges {
    std::vector<reruvaz::Uuid> removed;
    std::vector<reruvaz::Uuid> order;
    std::vector<std::pair<std::size_t, Record>> records;
};

bool readIds(const json& array, std::vector<reruvaz::Uuid>& ids)
{
    ids.reserve(array.size());
    for (const json& id : array) {
        const auto parsedId = id.is_string() ? reruvaz::Uuid::parse(id.get_ref<const std::string&>()) : std::nullopt;
        if (!parsedId)
            return false;
        ids.push_back(*parsedId);
    }
    return true;
}

// An entry's text decoded; none when it is not an entry. Records that fail to decode are passed
// over and counted in `failedRecords`.
std::optional<EntryChanges<MailMessage>> decodeEntry(
    std::string_view text, const MailDecodingContext& context, std::size_t& failedRecords)
{
    auto parsed = reruvaz::readJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    json& entry = *parsed;
    const auto puts = entry.find("put");
    const auto removes = entry.find("remove");
    if (puts == entry.end() || !puts->is_array() || removes == entry.end() || !removes->is_array())
        return std::nullopt;
    EntryChanges<MailMessage> changes;
    if (!readIds(*removes, changes.removed))
        return std::nullopt;
    if (const auto found = entry.find("order");
        found != entry.end() && !(found->is_array() && readIds(*found, changes.order)))
        return std::nullopt;
    for (json& put : *puts) {
        const auto index = put.is_object() ? put.find("index") : put.end();
        const auto message = put.is_object() ? put.find("message") : put.end();
        if (index == put.end() || !index->is_number_unsigned() || message == put.end())
            return std::nullopt;
        try {
            changes.records.emplace_back(
                index->get<std::size_t>(), MailMessage::fromJSON(std::move(*message), context));
        } catch (const std::exception&) {
            ++failedRecords; // only the count reaches the log, never a record's content
        }
    }
    return changes;
}

// The list being rebuilt: records in a pool, the list an order of pool slots, so that an entry
// that adds or removes records costs a pass over small numbers, not over the records.
//
// With `openEnd`, the list given is only the beginning of the one the entries were written over
// (the messages file read so far), and what is rebuilt is the beginning of the list they leave
// that the rest cannot change. A put of a record not in the beginning stands where its index
// says: an index past the beginning is a record of the rest (changed where it stands) or one
// added there, and is passed over; one inside it is a record added, as the writer gives a changed
// record the place it stands at.
template <class Record> class Replay {
public:
    explicit Replay(std::vector<Record>& records, bool openEnd = false)
        : m_records(records)
        , m_openEnd(openEnd)
    {
    }

    void apply(EntryChanges<Record>&& changes)
    {
        start();
        bool reshaped = false;
        for (const auto& id : changes.removed) {
            if (const auto found = m_slotOf.find(id); found != m_slotOf.end()) {
                m_dead[found->second] = true;
                m_slotOf.erase(found);
                reshaped = true;
            }
        }
        std::vector<std::pair<std::size_t, std::uint32_t>> inserted;
        for (auto& [index, record] : changes.records) {
            if (const auto found = m_slotOf.find(record.id); found != m_slotOf.end()) {
                m_pool[found->second] = std::move(record);
                continue;
            }
            const auto slot = static_cast<std::uint32_t>(m_pool.size());
            m_slotOf.emplace(record.id, slot);
            m_pool.push_back(std::move(record));
            m_dead.push_back(false);
            inserted.emplace_back(index, slot);
        }
        if (reshaped || !inserted.empty())
            reshape(inserted);
        if (!changes.order.empty())
            reorder(changes.order);
    }

    // Puts the rebuilt list back into the records.
    void finish()
    {
        if (!m_started)
            return;
        m_records.clear();
        m_records.reserve(m_order.size());
        for (const std::uint32_t slot : m_order)
            m_records.push_back(std::move(m_pool[slot]));
    }

private:
    void start()
    {
        if (m_started)
            return;
        m_started = true;
        m_pool = std::move(m_records);
        m_order.resize(m_pool.size());
        std::iota(m_order.begin(), m_order.end(), 0u);
        m_dead.assign(m_pool.size(), false);
        m_slotOf.reserve(m_pool.size());
        for (std::uint32_t slot = 0; slot < m_pool.size(); ++slot)
            m_slotOf.emplace(m_pool[slot].id, slot);
    }

    // Puts the records in the order of the ids; a record the order does not name keeps its turn
    // after them (never dropped), an id of no record is passed over.
    void reorder(const std::vector<reruvaz::Uuid>& ids)
    {
        std::vector<bool> placed(m_pool.size(), false);
        std::vector<std::uint32_t> order;
        order.reserve(m_order.size());
        for (const auto& id : ids) {
            const auto found = m_slotOf.find(id);
            if (found == m_slotOf.end() || placed[found->second])
                continue;
            placed[found->second] = true;
            order.push_back(found->second);
        }
        for (const std::uint32_t slot : m_order) {
            if (!placed[slot])
                order.push_back(slot);
        }
        m_order = std::move(order);
    }

    // Drops the removed slots and puts the added ones at their indices (ascending).
    void reshape(std::vector<std::pair<std::size_t, std::uint32_t>>& inserted)
    {
        std::stable_sort(
            inserted.begin(), inserted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::uint32_t> order;
        order.reserve(m_order.size() + inserted.size());
        std::size_t next = 0;
        for (const std::uint32_t slot : m_order) {
            if (m_dead[slot])
                continue;
            while (next < inserted.size() && inserted[next].first <= order.size())
                order.push_back(inserted[next++].second);
            order.push_back(slot);
        }
        for (; next < inserted.size(); ++next) {
            const std::uint32_t slot = inserted[next].second;
            if (!m_openEnd) {
                order.push_back(slot);
                continue;
            }
            // Past the beginning known: not placed, and unknown to the entries after.
            m_dead[slot] = true;
            m_slotOf.erase(m_pool[slot].id);
        }
        m_order = std::move(order);
    }

    std::vector<Record>& m_records;
    const bool m_openEnd;
    bool m_started = false;
    std::vector<Record> m_pool;
    std::vector<std::uint32_t> m_order;
    std::vector<bool> m_dead;
    std::unordered_map<reruvaz::Uuid, std::uint32_t> m_slotOf;
};

} // namespace

std::error_code MailStoreJournal::encodeEntries(const MailStoreChange& change, std::size_t entryRecords,
    const std::function<std::error_code(std::string_view entry)>& write, storecoding::SliceBuffers* buffers,
    const RecordPlaced& placed)
{
    entryRecords = std::max<std::size_t>(entryRecords, 1);
    const std::size_t entries = std::max<std::size_t>(1, (change.puts.size() + entryRecords - 1) / entryRecords);
    const auto encode = [&](std::size_t entry, storecoding::SliceText& out) {
        std::string& text = out.text;
        text.assign(headerBytes, '\0');
        out.elements.clear();
        reruvaz::JsonPrettyWriter writer(text);
        writer.beginObject();
        if (entry + 1 < entries) {
            writer.key("more");
            writer.boolean(true);
        } else if (!change.order.empty()) {
            // Last, once every record of the change is in.
            writer.key("order");
            writer.beginArray();
            for (const auto& id : change.order)
                writer.string(id.string());
            writer.endArray();
        }
        writer.key("put");
        writer.beginArray();
        const std::size_t end = std::min(change.puts.size(), (entry + 1) * entryRecords);
        for (std::size_t at = entry * entryRecords; at < end; ++at) {
            const auto& put = change.puts[at];
            writer.beginObject();
            writer.key("index");
            writer.integer(static_cast<std::int64_t>(put.index));
            writer.key("message");
            // With the text the record has in the messages file, which a rewrite then copies.
            const std::size_t before = text.size();
            auto record = writer.valueAtDepth(1);
            put.message->writeJSON(record);
            out.elements.emplace_back(before, text.size() - before);
            writer.endObject();
        }
        writer.endArray();
        writer.key("remove");
        writer.beginArray();
        if (entry == 0) {
            for (const auto& id : change.removed)
                writer.string(id.string());
        }
        writer.endArray();
        writer.endObject();
        if (text.size() - headerBytes > maxEntryTextBytes) {
            text.clear(); // never a frame: told apart by the writing thread
            return;
        }
        frameInPlace(text, entryMagic);
    };
    return storecoding::encodeSlicesInOrder(
        entries, entries > 1 ? storecoding::defaultEncoderThreads() : 0, encode,
        [&](std::size_t entry, storecoding::SliceText& out) -> std::error_code {
            if (out.text.empty())
                return std::make_error_code(std::errc::value_too_large);
            if (placed) {
                for (std::size_t i = 0; i < out.elements.size(); ++i)
                    placed(entry * entryRecords + i, out.elements[i].first, out.elements[i].second);
            }
            return write(out.text);
        },
        buffers);
}

std::optional<std::string> MailStoreJournal::encodeEntry(const MailStoreChange& change)
{
    std::string entry;
    const auto error = encodeEntries(change, std::max<std::size_t>(change.puts.size(), 1), [&](std::string_view text) {
        entry = text;
        return std::error_code {};
    });
    if (error)
        return std::nullopt;
    return entry;
}

std::string MailStoreJournal::encodeCheckpoint(std::uint64_t covers, const FileIdentity& base)
{
    return framed(checkpointMagic, checkpointText(covers, base));
}

std::optional<std::uint64_t> MailStoreJournal::checkpointCovers(
    std::string_view text, const FileIdentity& base, bool digestRead)
{
    return checkpointCover(text, base, digestRead);
}

std::string MailStoreJournal::checkpointText(std::uint64_t covers, const FileIdentity& base)
{
    std::string text;
    reruvaz::JsonPrettyWriter writer(text);
    writer.beginObject();
    writer.key("covers");
    writer.integer(static_cast<std::int64_t>(covers));
    writer.key("device");
    writer.integer(static_cast<std::int64_t>(base.device));
    if (base.digest) {
        std::array<char, 16> digits {};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), *base.digest, 16).ptr;
        std::string text(digits.size() - static_cast<std::size_t>(end - digits.data()), '0');
        text.append(digits.data(), end);
        writer.key("digest");
        writer.string(text);
    }
    writer.key("inode");
    writer.integer(static_cast<std::int64_t>(base.inode));
    writer.key("modified");
    writer.integer(static_cast<std::int64_t>(base.modified));
    writer.key("size");
    writer.integer(static_cast<std::int64_t>(base.size));
    writer.endObject();
    return text;
}

std::optional<MailStoreJournal::FileIdentity> MailStoreJournal::identify(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return FileIdentity { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u
            + static_cast<std::uint64_t>(info.st_mtim.tv_nsec),
        std::nullopt };
}

bool MailStoreJournal::isSameVersion(
    const FileIdentity& named, bool namedModified, const FileIdentity& actual, bool digestRead)
{
    if (named.size != actual.size)
        return false;
    if (named.digest && (actual.digest || digestRead))
        return named.digest == actual.digest;
    return named.device == actual.device && named.inode == actual.inode
        && (!namedModified || named.modified == actual.modified);
}

namespace {

// A journal's whole frames, checked but not decoded, and which of them a loading applies.
struct JournalScan {
    MailStoreJournal::ReadResult result;
    reruvaz::UniqueFd fd;
    std::uint64_t size = 0;
    std::vector<std::uint64_t> entries; // the places of the entries to apply, in order
    std::vector<std::uint64_t> damage;
    std::uint64_t skipBefore = 0;
    std::vector<std::string> checkpoints; // the texts of those read with a `base`
};

// Reads the frames of the journal at `path`; the result's outcome says whether entries are to be
// applied (read) and why not otherwise. `digestRead` as for isSameVersion. `onEntry`, when given,
// is shown each whole entry as it is read (whether it is to be applied is known only at the end);
// a `stop` requested ends the reading as unreadable.
using EntryShown = std::function<void(std::uint64_t offset, std::string_view text)>;
JournalScan scanJournal(const std::filesystem::path& path, const std::optional<MailStoreJournal::FileIdentity>& base,
    bool digestRead, const EntryShown& onEntry = {}, const std::stop_token& stop = {})
{
    JournalScan scan;
    MailStoreJournal::ReadResult& result = scan.result;
    auto opened = reruvaz::openRegularFileForReading(path, std::numeric_limits<std::size_t>::max());
    if (!opened) {
        if (opened.error() == std::errc::no_such_file_or_directory)
            result.outcome = MailStoreJournal::ReadResult::Outcome::missing;
        else {
            result.outcome = MailStoreJournal::ReadResult::Outcome::unreadable;
            result.error = opened.error();
        }
        return scan;
    }
    scan.fd = std::move(opened->fd);
    scan.size = opened->size;
    const int fd = scan.fd.get();
    const std::uint64_t size = scan.size;
    // First the whole frames, checked but not decoded: a checkpoint naming the messages file as
    // it is now says the entries before it are in the file already.
    struct Place {
        std::uint64_t offset;
        bool isCheckpoint;
    };
    std::vector<Place> places;
    std::vector<std::uint64_t>& damage = scan.damage;
    bool gaveUp = false;
    bool named = false; // a checkpoint names a file
    bool namesBase = false; // one names `base`
    std::uint64_t lastFrameEnd = 0;
    const auto walked = walkFrames(
        fd, size, damage,
        [&](std::uint64_t offset, const Frame& frame) {
            places.push_back({ offset, frame.isCheckpoint });
            if (!frame.isCheckpoint && onEntry)
                onEntry(offset, frame.text);
            if (frame.isCheckpoint) {
                named = true;
                scan.checkpoints.push_back(frame.text);
                if (const auto covers = base ? checkpointCover(frame.text, *base, digestRead) : std::nullopt) {
                    namesBase = true;
                    scan.skipBefore = std::max(scan.skipBefore, *covers);
                }
            }
        },
        &gaveUp, &lastFrameEnd, stop);
    if (!walked) {
        result.outcome = MailStoreJournal::ReadResult::Outcome::unreadable;
        result.error = walked.error();
        return scan; // nothing applied: the journal is left as it is
    }
    result.wholeBytes = *walked;
    // Every journal this store writes begins with the base entry naming the messages file its
    // entries go over. Entries that no checkpoint names a file for (the base entry cut off, or
    // damaged so that it reads as an entry or as nothing), or with no file to compare them with,
    // cannot be shown to belong to the file loaded: applied whole, an older journal's entries
    // would put older values back over newer ones and bring back what was removed since.
    if (!places.empty() && (!base || !named)) {
        result.outcome = MailStoreJournal::ReadResult::Outcome::unproven;
        return scan;
    }
    if (named && !namesBase) {
        result.outcome = MailStoreJournal::ReadResult::Outcome::otherFile;
        return scan;
    }
    // Entries of a save cut off while appending them: never applied.
    std::erase_if(places, [&](const Place& place) { return place.offset >= result.wholeBytes; });
    // (A search given up is damage all the same: the journal is then kept aside as it is.)
    std::erase_if(damage, [&](std::uint64_t offset) { return offset >= result.wholeBytes && !gaveUp; });
    // After the last whole frame only what a kill leaves passes unreported.
    if (!gaveUp) {
        std::error_code error;
        if (!isLeftByAKill(fd, lastFrameEnd, size, error)) {
            if (error) {
                result.outcome = MailStoreJournal::ReadResult::Outcome::unreadable;
                result.error = error;
                return scan;
            }
            damage.push_back(lastFrameEnd);
        }
    }
    for (const Place& place : places) {
        if (!place.isCheckpoint && place.offset >= scan.skipBefore)
            scan.entries.push_back(place.offset);
    }
    return scan;
}

void noteDamage(MailStoreJournal::ReadResult& result, std::vector<std::uint64_t>& damage)
{
    std::sort(damage.begin(), damage.end());
    result.damagedSpots = damage.size();
    if (!damage.empty())
        result.firstDamage = damage.front();
}

// A record of the list as the entries move it, without its content: where the content is.
struct PlacedRecord {
    reruvaz::Uuid id;
    std::uint32_t source = 0; // a record of the messages file, or one of the journal (journalSource)
};
constexpr std::uint32_t journalSource = std::uint32_t { 1 } << 31;

} // namespace

MailStoreJournal::ReadResult MailStoreJournal::apply(const std::filesystem::path& path,
    std::vector<MailMessage>& messages, const MailDecodingContext& context, const std::optional<FileIdentity>& base)
{
    JournalScan scan = scanJournal(path, base, true);
    ReadResult& result = scan.result;
    if (result.outcome != ReadResult::Outcome::read)
        return result;
    Replay<MailMessage> replay(messages);
    std::size_t failedRecords = 0;
    for (const std::uint64_t offset : scan.entries) {
        std::error_code error;
        const auto frame = readFrame(scan.fd.get(), offset, scan.size, error);
        const std::size_t failedBefore = failedRecords;
        auto changes = frame ? decodeEntry(frame->text, context, failedRecords) : std::nullopt;
        if (changes) {
            replay.apply(std::move(*changes));
            ++result.entries;
        } else
            ++failedRecords;
        if (failedRecords != failedBefore)
            scan.damage.push_back(offset);
    }
    replay.finish();
    noteDamage(result, scan.damage);
    return result;
}

namespace {

// Records waiting by their place until the list reaches them, in blocks of pages of their own,
// each given back to the system as its last record is taken. With a heap block for each, every
// record taken left a hole of its size between the texts of the records that stayed, which
// nothing allocated after the loading fits: a start after a bulk edit peaked at 2.2 times a
// fresh start's memory at 100,000 messages, 1.12 times at a million.
class WaitingRecords {
public:
    WaitingRecords() = default;
    WaitingRecords(const WaitingRecords&) = delete;
    WaitingRecords& operator=(const WaitingRecords&) = delete;
    ~WaitingRecords() { clear(); }

    // Holds `record` at `at`, where none is held.
    void put(std::size_t at, MailMessage&& record)
    {
        if (at / blockRecords >= m_blocks.size())
            m_blocks.resize(at / blockRecords + 1);
        Block& block = m_blocks[at / blockRecords];
        if (!block.records) {
            void* pages = ::mmap(nullptr, blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED)
                throw std::bad_alloc();
            block.records = static_cast<MailMessage*>(pages);
        }
        new (&block.records[at % blockRecords]) MailMessage(std::move(record));
        block.held.set(at % blockRecords);
        ++block.live;
    }

    // The record held at `at`, taken out; none when none is held there.
    std::optional<MailMessage> take(std::size_t at)
    {
        if (at / blockRecords >= m_blocks.size() || !m_blocks[at / blockRecords].held.test(at % blockRecords))
            return std::nullopt;
        Block& block = m_blocks[at / blockRecords];
        MailMessage& held = block.records[at % blockRecords];
        std::optional<MailMessage> record(std::move(held));
        held.~MailMessage();
        block.held.reset(at % blockRecords);
        if (--block.live == 0)
            release(block);
        return record;
    }

    void clear()
    {
        for (Block& block : m_blocks) {
            for (std::size_t slot = 0; block.live > 0 && slot < blockRecords; ++slot) {
                if (block.held.test(slot)) {
                    block.records[slot].~MailMessage();
                    --block.live;
                }
            }
            release(block);
        }
        m_blocks.clear();
    }

private:
    static constexpr std::size_t blockRecords = 512;
    static constexpr std::size_t blockBytes = blockRecords * sizeof(MailMessage);
    struct Block {
        MailMessage* records = nullptr;
        std::size_t live = 0;
        std::bitset<blockRecords> held;
    };

    static void release(Block& block)
    {
        if (block.records)
            ::munmap(block.records, blockBytes);
        block.records = nullptr;
        block.held.reset();
        block.live = 0;
    }

    std::vector<Block> m_blocks;
};

} // namespace

struct MailStoreJournal::Ahead::State {
    explicit State(const MailDecodingContext& decoding)
        : context(decoding)
    {
    }

    // A record an entry puts, in the order the entries put them: where its text stands, decoded
    // only when the list reaches it (a journal of gigabytes, held decoded, doubled the memory of
    // the whole mailbox while the file was read).
    enum class Decoding : std::uint8_t { notYet, decoded, failed };
    struct Put {
        std::uint64_t offset = 0; // of its text in the journal
        std::uint32_t length = 0;
        std::uint32_t entry = 0;
        reruvaz::Uuid id;
        // The event of its id before it: an earlier put, a removal, or none; what the list gives
        // the id when this put fails to decode.
        std::uint32_t previous = noEvent;
        Decoding decoding = Decoding::notYet;
    };
    static constexpr std::uint32_t noEvent = 0xFFFF'FFFF;
    static constexpr std::uint32_t removedEvent = 0xFFFF'FFFE;

    MailDecodingContext context;
    reruvaz::UniqueFd journal;
    std::shared_ptr<const MailStoreTextFile> texts; // the texts the journal's records leave in it
    std::vector<std::uint64_t> entryOffsets;
    // The entries, each record standing for its put.
    std::vector<EntryChanges<PlacedRecord>> entries;
    std::vector<Put> puts;
    WaitingRecords putRecords; // decoded before the list reached them, by their put
    // Of each id the entries name: its last event, and whether the file's record of it was met.
    struct Named {
        std::uint32_t lastEvent = noEvent;
        bool seenInFile = false;
    };
    std::unordered_map<reruvaz::Uuid, Named> named;
    std::vector<reruvaz::Uuid> fileIds; // of every record of the messages file taken
    // Those not yet handed on, by their place in the file; none for a record whose text in the
    // file the list never gives (the journal removes it or puts it again).
    WaitingRecords fileRecords;
    std::vector<reruvaz::Uuid> handed; // the ids handed on, in order
    std::size_t nextSettle = 1'000;
    bool diverged = false;
    ReadResult result;
    std::vector<std::uint64_t> damage; // the entries holding a record that failed to decode
    // The checkpoints, to be checked again against the file's digest once it is read whole.
    std::vector<std::string> checkpoints;

    // The list the entries leave over the records of the file taken, or its beginning that the
    // rest of the file cannot change; a put that failed to decode is left out, as apply() leaves
    // it out.
    std::vector<PlacedRecord> replayed(bool wholeFile) const
    {
        std::vector<PlacedRecord> list;
        list.reserve(fileIds.size());
        for (std::size_t at = 0; at < fileIds.size(); ++at)
            list.push_back({ fileIds[at], static_cast<std::uint32_t>(at) });
        Replay<PlacedRecord> replay(list, !wholeFile);
        for (const auto& entry : entries) {
            EntryChanges<PlacedRecord> changes(entry);
            std::erase_if(changes.records, [&](const auto& record) {
                return puts[record.second.source & ~journalSource].decoding == Decoding::failed;
            });
            replay.apply(std::move(changes));
        }
        replay.finish();
        return list;
    }

    // Decodes the put's record where the journal holds it, its texts left there, and holds it
    // until the list reaches it; false, and the put noted as damage, when it does not decode as
    // the record the outline named.
    bool decode(std::uint32_t at)
    {
        if (puts[at].decoding != Decoding::notYet)
            return puts[at].decoding == Decoding::decoded;
        auto record = decodeRecord(at);
        if (record)
            putRecords.put(at, std::move(*record));
        return record.has_value();
    }

    // The put's record, not decoded before; none, and the put noted as damage, as above.
    std::optional<MailMessage> decodeRecord(std::uint32_t at)
    {
        Put& put = puts[at];
        // Read as the one element of an array, so that its texts are read as the file's are.
        std::string text(std::size_t { put.length } + 2, '\0');
        text.front() = '[';
        text.back() = ']';
        std::error_code error;
        std::optional<MailMessage> record;
        if (reruvaz::readAt(journal.get(), put.offset, text.data() + 1, put.length, error) == put.length) {
            const MailStoreMessageRecords::Adder add = [&](const std::function<MailMessage()>& make) {
                try {
                    record = make();
                } catch (const std::exception&) {
                    record.reset(); // only the count reaches the log, never a record's content
                }
            };
            MailStoreMessageRecords records(context, add);
            records.keepFile(texts, put.offset - 1);
            if (!reruvaz::JsonArrayStreamReader().read(text, true, records))
                record.reset();
        }
        if (!record || record->id != put.id) {
            put.decoding = Decoding::failed;
            damage.push_back(entryOffsets[put.entry]);
            return std::nullopt;
        }
        put.decoding = Decoding::decoded;
        return record;
    }

    // Whether the list ends with the file's record of `id`: no put of it after its last removal
    // decodes (the last that does gives the record), and it was not removed.
    bool endsWithFileRecord(const reruvaz::Uuid& id)
    {
        const auto found = named.find(id);
        for (std::uint32_t event = found == named.end() ? noEvent : found->second.lastEvent;;) {
            if (event == noEvent)
                return true;
            if (event == removedEvent || decode(event))
                return false;
            event = puts[event].previous;
        }
    }

    // The next entry, at entryOffsets[entries.size()]; false when its records are more than the
    // places can count.
    bool addEntry(MailStoreJournalOutline&& outline)
    {
        if (puts.size() + outline.puts.size() >= journalSource)
            return false;
        const auto entry = static_cast<std::uint32_t>(entries.size());
        // Removals before puts, as an entry is applied.
        for (const auto& id : outline.removed)
            named[id].lastEvent = removedEvent;
        EntryChanges<PlacedRecord> placed;
        placed.removed = std::move(outline.removed);
        placed.records.reserve(outline.puts.size());
        const std::uint64_t textStart = entryOffsets[entry] + headerBytes;
        for (const auto& put : outline.puts) {
            const auto at = static_cast<std::uint32_t>(puts.size());
            std::uint32_t& event = named[put.id].lastEvent;
            puts.push_back({ textStart + put.offset, static_cast<std::uint32_t>(put.length), entry, put.id, event });
            event = at;
            placed.records.emplace_back(put.index, PlacedRecord { put.id, journalSource | at });
        }
        entries.push_back(std::move(placed));
        return true;
    }

    enum class Taken { record, failed, gone };
    // The record's content, decoding a put's now; `failed` when it does not decode (the list is
    // then made again without it), `gone` when it was handed on already or is never given.
    Taken take(const PlacedRecord& record, std::optional<MailMessage>& into)
    {
        if (!(record.source & journalSource)) {
            into = fileRecords.take(record.source);
            return into ? Taken::record : Taken::gone;
        }
        // One the list reaches before anything needed it goes on as it is decoded.
        const std::uint32_t at = record.source & ~journalSource;
        if (puts[at].decoding == Decoding::notYet) {
            into = decodeRecord(at);
            return into ? Taken::record : Taken::failed;
        }
        if (puts[at].decoding == Decoding::failed)
            return Taken::failed;
        into = putRecords.take(at);
        return into ? Taken::record : Taken::gone;
    }
};

MailStoreJournal::Ahead::Ahead(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

MailStoreJournal::Ahead::~Ahead() = default;

std::unique_ptr<MailStoreJournal::Ahead> MailStoreJournal::readAhead(const std::filesystem::path& path,
    const MailDecodingContext& context, const FileIdentity& file, const std::stop_token& stop)
{
    // Each entry outlined as it is read, so that the journal (gigabytes after a bulk edit of a large
    // mailbox) is read once before the file: its records are only delimited here.
    std::vector<std::pair<std::uint64_t, std::optional<MailStoreJournalOutline>>> outlines;
    JournalScan scan = scanJournal(
        path, file, false,
        [&](std::uint64_t offset, std::string_view text) {
            auto outline = MailStoreJournalOutline::read(text);
            // A new order moves records of the file not yet read.
            if (outline && !outline->order.empty())
                outline.reset();
            outlines.emplace_back(offset, std::move(outline));
        },
        stop);
    // Anything but whole entries written over this very file, each added to it (no checkpoint
    // saying some are in it already), is left to apply() once the file is read: only entries
    // written over it place a record by the index it has there. A quit does not wait for the
    // rest: the file's reading sees the stop next.
    if (scan.result.outcome != ReadResult::Outcome::read || !scan.damage.empty() || scan.skipBefore != 0
        || scan.checkpoints.empty() || stop.stop_requested())
        return nullptr;
    auto state = std::make_unique<Ahead::State>(context);
    state->result = scan.result;
    state->texts = MailStoreTextFile::keepJournal(scan.fd.get(), scan.result.wholeBytes);
    if (!state->texts)
        return nullptr;
    state->entries.reserve(scan.entries.size());
    state->entryOffsets = scan.entries;
    auto outlined = outlines.begin();
    for (std::size_t entry = 0; entry < scan.entries.size(); ++entry) {
        while (outlined != outlines.end() && outlined->first < scan.entries[entry])
            ++outlined;
        if (outlined == outlines.end() || outlined->first != scan.entries[entry] || !outlined->second)
            return nullptr;
        if (!state->addEntry(std::move(*outlined->second)))
            return nullptr;
    }
    outlines.clear();
    state->result.entries = state->entries.size();
    state->journal = std::move(scan.fd);
    // Checked again with the file's digest when it is read whole.
    state->checkpoints = std::move(scan.checkpoints);
    return std::make_unique<Ahead>(std::move(state));
}

void MailStoreJournal::Ahead::add(MailMessage&& record)
{
    State& state = *m_state;
    state.fileIds.push_back(record.id);
    // The first record of an id is the one the entries change: the first of them to name it
    // removes it or puts the journal's text in its place. (A second record of the id is not
    // named by any.) Its text in the file is dropped once the journal's is known to decode.
    const auto found = state.named.find(record.id);
    const bool touched = found != state.named.end() && !std::exchange(found->second.seenInFile, true);
    if (!touched || state.endsWithFileRecord(record.id))
        state.fileRecords.put(state.fileIds.size() - 1, std::move(record));
}

void MailStoreJournal::Ahead::settle(std::vector<MailMessage>& out)
{
    State& state = *m_state;
    // Each time the records taken have doubled: the list is replayed from the start each time.
    if (state.diverged || state.fileIds.size() < state.nextSettle)
        return;
    state.nextSettle = std::max<std::size_t>(1'000, 2 * state.fileIds.size());
    const std::vector<PlacedRecord> known = state.replayed(false);
    // A beginning that no longer starts with what was handed on (a journal at odds with the file:
    // an entry applied again) leaves the rest to the end.
    if (known.size() < state.handed.size()
        || !std::equal(state.handed.begin(), state.handed.end(), known.begin(),
            [](const reruvaz::Uuid& id, const PlacedRecord& record) { return id == record.id; })) {
        state.diverged = true;
        return;
    }
    for (std::size_t at = state.handed.size(); at < known.size(); ++at) {
        std::optional<MailMessage> record;
        switch (state.take(known[at], record)) {
        case State::Taken::record:
            break;
        case State::Taken::failed:
            return; // the next settle replays the list without it
        case State::Taken::gone:
            state.diverged = true; // handed on already: never twice
            return;
        }
        out.push_back(std::move(*record));
        state.handed.push_back(known[at].id);
    }
}

MailStoreJournal::ReadResult MailStoreJournal::Ahead::finish(
    std::vector<MailMessage>& out, const std::optional<FileIdentity>& base)
{
    State& state = *m_state;
    // Read whole, the file is named by its digest too: the entries read ahead are the ones apply()
    // would give it. When they are not, the records still all go on, with the changes the ones
    // handed on have: a list cut where the last batch ended would hide the rest of the mail.
    bool otherFile = !base;
    if (base) {
        bool named = false;
        bool covers = false;
        for (const auto& checkpoint : state.checkpoints) {
            const auto cover = checkpointCover(checkpoint, *base, true);
            named = named || cover.has_value();
            covers = covers || cover.value_or(0) != 0;
        }
        otherFile = !named || covers;
    }
    // The records not handed on yet decoded first: a put that fails is left out of the list, which
    // is made again without it (and gives the id the record it had before that put).
    std::vector<PlacedRecord> whole;
    for (std::size_t failed = state.damage.size() + 1; failed != state.damage.size();) {
        failed = state.damage.size();
        whole = state.replayed(true);
        for (const PlacedRecord& record : whole) {
            if (record.source & journalSource)
                state.decode(record.source & ~journalSource);
        }
    }
    const bool diverged = state.diverged || whole.size() < state.handed.size()
        || !std::equal(state.handed.begin(), state.handed.end(), whole.begin(),
            [](const reruvaz::Uuid& id, const PlacedRecord& record) { return id == record.id; });
    // What was handed on stands first; the rest follows in the list's order.
    std::unordered_map<reruvaz::Uuid, std::size_t> handed;
    if (diverged) {
        for (const auto& id : state.handed)
            ++handed[id];
    }
    for (std::size_t at = diverged ? 0 : state.handed.size(); at < whole.size(); ++at) {
        if (const auto found = handed.find(whole[at].id); found != handed.end() && found->second > 0) {
            --found->second;
            continue;
        }
        std::optional<MailMessage> record;
        if (state.take(whole[at], record) == State::Taken::record)
            out.push_back(std::move(*record));
    }
    state.fileRecords.clear();
    state.putRecords.clear();
    if (otherFile) {
        ReadResult other;
        other.outcome = ReadResult::Outcome::otherFile;
        return other;
    }
    ReadResult result = state.result;
    // An entry counts once, however many of its records failed.
    std::sort(state.damage.begin(), state.damage.end());
    state.damage.erase(std::unique(state.damage.begin(), state.damage.end()), state.damage.end());
    noteDamage(result, state.damage);
    return result;
}

std::uint64_t MailStoreJournal::wholeEnd(const std::filesystem::path& path)
{
    auto opened = reruvaz::openRegularFileForReading(path, std::numeric_limits<std::size_t>::max());
    if (!opened)
        return 0;
    std::vector<std::uint64_t> damage;
    const auto end = walkFrames(opened->fd.get(), opened->size, damage, [](std::uint64_t, const Frame&) {});
    return end ? *end : opened->size;
}

std::error_code MailStoreJournal::keepOnly(
    const std::filesystem::path& path, std::uint64_t from, std::uint64_t to, std::string_view head)
{
    if (from >= to) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return reruvaz::lastError();
        return reruvaz::syncFolder(path.parent_path());
    }
    reruvaz::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return reruvaz::lastError();
    auto file = reruvaz::AtomicFileWriter::create(path);
    if (!file)
        return file.error();
    if (const auto wrote = file->write(head))
        return wrote;
    // A chunk at a time: the entries saved while a rewrite ran may hold a whole import.
    std::string chunk;
    for (std::uint64_t at = from; at < to;) {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(to - at, searchChunkBytes)));
        std::error_code error;
        if (reruvaz::readAt(fd.get(), at, chunk.data(), chunk.size(), error) != chunk.size())
            return error ? error : std::make_error_code(std::errc::io_error);
        if (const auto wrote = file->write(chunk))
            return wrote;
        at += chunk.size();
    }
    return file->commit();
}

} // namespace zevezazi
