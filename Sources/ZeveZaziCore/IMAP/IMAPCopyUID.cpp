#include "ZeveZaziCore/IMAP/IMAPCopyUID.h"

#include <algorithm>

#include "ZeveZaziCore/IMAP/IMAPReplyRecords.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"

namespace zevezazi {

namespace {

using Error = IMAPCopyUIDError;
using reruvaz::fail;

// Reads from the front of a text and remembers where it stands, for the error's offset.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t offset() const { return m_at; }
    bool atEnd() const { return m_at == m_text.size(); }
    bool take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool takeIgnoringCase(std::string_view word)
    {
        if (!imapText::startsWithIgnoringCase(m_text.substr(m_at), word))
            return false;
        m_at += word.size();
        return true;
    }

    // nz-number = digit-nz *DIGIT, within 32 bits (RFC 3501, section 9: number is 4 bytes)
    std::optional<std::uint32_t> nzNumber()
    {
        const std::size_t start = m_at;
        if (m_at >= m_text.size() || m_text[m_at] < '1' || m_text[m_at] > '9')
            return std::nullopt;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
            ++m_at;
        const auto value = imapText::parseUInt32(m_text.substr(start, m_at - start));
        if (!value)
            m_at = start;
        return value;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// uid-set = (uniqueid / uid-range) *("," uid-set); uid-range = uniqueid ":" uniqueid, all values
// between the two whatever their order (RFC 4315, section 4). The ranges are added up before any
// is expanded, so a set above the bound is refused without being made.
reruvaz::Result<std::vector<std::uint32_t>, Error> uidSet(Reader& reader)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::uint64_t count = 0;
    do {
        const auto first = reader.nzNumber();
        if (!first)
            return fail(Error { Error::Case::malformed, reader.offset() });
        std::uint32_t last = *first;
        if (reader.take(':')) {
            const auto second = reader.nzNumber();
            if (!second)
                return fail(Error { Error::Case::malformed, reader.offset() });
            last = *second;
        }
        const auto low = std::min(*first, last);
        const auto high = std::max(*first, last);
        count += std::uint64_t { high } - low + 1;
        if (count > kIMAPMaxCopyUIDs)
            return fail(Error { Error::Case::tooManyUIDs, reader.offset() });
        ranges.emplace_back(low, high);
    } while (reader.take(','));
    std::vector<std::uint32_t> uids;
    uids.reserve(static_cast<std::size_t>(count));
    for (const auto& [low, high] : ranges) {
        for (std::uint64_t uid = low; uid <= high; ++uid)
            uids.push_back(static_cast<std::uint32_t>(uid));
    }
    return uids;
}

// The text between the brackets of "OK [code] text" on a status line, tagged or untagged:
// tag-or-star SP "OK" SP "[" resp-text-code "]" (RFC 3501, section 9).
std::optional<std::string_view> okResponseCode(std::string_view line)
{
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(blank + 1);
    if (!imapText::startsWithIgnoringCase(rest, "OK ["))
        return std::nullopt;
    rest.remove_prefix(4);
    // No resp-text-code that carries UIDs holds a "]".
    const auto close = rest.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return rest.substr(0, close);
}

bool isCopyUIDCode(std::string_view code)
{
    constexpr std::string_view keyword = "COPYUID";
    return imapText::startsWithIgnoringCase(code, keyword)
        && (code.size() == keyword.size() || code[keyword.size()] == ' ');
}

} // namespace

std::optional<std::uint32_t> IMAPCopyUID::destinationOf(std::uint32_t sourceUID) const
{
    for (std::size_t i = 0; i < sourceUIDs.size() && i < destinationUIDs.size(); ++i) {
        if (sourceUIDs[i] == sourceUID)
            return destinationUIDs[i];
    }
    return std::nullopt;
}

reruvaz::Result<IMAPCopyUID, IMAPCopyUIDError> parseRespCodeCopy(std::string_view text)
{
    Reader reader(text);
    if (!reader.takeIgnoringCase("COPYUID") || !reader.take(' '))
        return fail(Error { Error::Case::malformed, reader.offset() });
    IMAPCopyUID result;
    const auto validity = reader.nzNumber();
    if (!validity || !reader.take(' '))
        return fail(Error { Error::Case::malformed, reader.offset() });
    result.uidValidity = *validity;
    auto source = uidSet(reader);
    if (!source)
        return fail(source.error());
    if (!reader.take(' '))
        return fail(Error { Error::Case::malformed, reader.offset() });
    auto destination = uidSet(reader);
    if (!destination)
        return fail(destination.error());
    if (!reader.atEnd())
        return fail(Error { Error::Case::malformed, reader.offset() });
    if (source->size() != destination->size())
        return fail(Error { Error::Case::countMismatch, reader.offset() });
    result.sourceUIDs = std::move(source).value();
    result.destinationUIDs = std::move(destination).value();
    return result;
}

std::optional<reruvaz::Result<IMAPCopyUID, IMAPCopyUIDError>> findCopyUID(const IMAPResponsePacket& reply)
{
    for (const std::string& line : reply.untaggedLines) {
        if (const auto code = okResponseCode(line); code && isCopyUIDCode(*code))
            return parseRespCodeCopy(*code);
    }
    if (const auto code = okResponseCode(reply.statusLine); code && isCopyUIDCode(*code))
        return parseRespCodeCopy(*code);
    return std::nullopt;
}

} // namespace zevezazi
