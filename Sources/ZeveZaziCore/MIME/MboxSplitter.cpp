#include "ZeveZaziCore/MIME/MboxSplitter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"

namespace zevezazi {

namespace {

constexpr std::string_view separatorPrefix = "From ";
// A buffer grown by one huge message is given back afterwards rather than kept for the rest of
// the archive; smaller ones are reused, which spares an allocation per message.
constexpr std::size_t keptBufferCapacity = 16u * 1024u * 1024u;

bool isBlank(std::string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

bool isDigits(std::string_view token, std::size_t minLength, std::size_t maxLength)
{
    return token.size() >= minLength && token.size() <= maxLength
        && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equalsAsciiCaseless(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

template <std::size_t N> bool isOneOf(std::string_view token, const std::array<std::string_view, N>& names)
{
    return std::any_of(
        names.begin(), names.end(), [&](std::string_view name) { return equalsAsciiCaseless(token, name); });
}

constexpr std::array<std::string_view, 7> weekdays { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
constexpr std::array<std::string_view, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
    "Oct", "Nov", "Dec" };

bool isTime(std::string_view token)
{
    // hh:mm or hh:mm:ss
    auto first = token.find(':');
    if (first == std::string_view::npos || !isDigits(token.substr(0, first), 1, 2))
        return false;
    auto rest = token.substr(first + 1);
    auto second = rest.find(':');
    if (second == std::string_view::npos)
        return isDigits(rest, 2, 2);
    return isDigits(rest.substr(0, second), 2, 2) && isDigits(rest.substr(second + 1), 2, 2);
}

} // namespace

MboxSplitter::MboxSplitter(MessageHandler onMessage, OversizedHandler onOversized, std::size_t maxMessageBytes)
    : m_onMessage(std::move(onMessage))
    , m_onOversized(std::move(onOversized))
    , m_maxMessageBytes(maxMessageBytes)
{
}

bool MboxSplitter::isSeparatorLine(std::string_view line)
{
    if (!line.starts_with(separatorPrefix))
        return false;
    // Writers differ in the date ("Thu Jan  1 00:00:00 1970", "Thu Jan 01 00:00:00 +0000 1970",
    // "Thu, 1 Jan 1970 00:00:00"), so the tokens after the sender are looked at as a set: a
    // weekday or month must come first, and a month, a day, a time and a year must all be there.
    // A sentence that merely starts with "From" has none of this after its second word.
    std::array<std::string_view, 10> tokens {};
    std::size_t count = 0;
    std::size_t position = separatorPrefix.size();
    while (position < line.size() && count < tokens.size()) {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t'))
            ++position;
        auto end = position;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > position)
            tokens[count++] = line.substr(position, end - position);
        position = end;
    }
    if (count < 5) // sender, month, day, time, year at the least
        return false;
    bool hasMonth = false, hasDay = false, hasTime = false, hasYear = false;
    for (std::size_t i = 1; i < count; ++i) {
        auto token = tokens[i];
        if (token.ends_with(','))
            token.remove_suffix(1);
        bool isWeekday = isOneOf(token, weekdays);
        bool isMonth = !isWeekday && isOneOf(token, months);
        if (i == 1 && !isWeekday && !isMonth)
            return false;
        // Anything else (a time-zone offset or name, "remote from ...") is passed over.
        hasMonth = hasMonth || isMonth;
        hasTime = hasTime || isTime(token);
        hasYear = hasYear || isDigits(token, 4, 4);
        hasDay = hasDay || isDigits(token, 1, 2);
    }
    return hasMonth && hasDay && hasTime && hasYear;
}

void MboxSplitter::step(std::string_view chunk)
{
    while (!chunk.empty()) {
        auto lineEnd = chunk.find('\n');
        auto piece = chunk.substr(0, lineEnd == std::string_view::npos ? chunk.size() : lineEnd);
        chunk.remove_prefix(lineEnd == std::string_view::npos ? chunk.size() : lineEnd + 1);
        if (m_skippingLine) {
            m_messageBytes += piece.size() + (lineEnd == std::string_view::npos ? 0 : 1);
            if (lineEnd != std::string_view::npos) {
                m_skippingLine = false;
                m_previousBlank = false;
            }
            continue;
        }
        if (lineEnd == std::string_view::npos) {
            // The line is kept even once the message is over the bound: it may be the next
            // separator. Only a single line over the bound is given up on.
            const auto lineSize = m_carry.size() + piece.size();
            if (lineSize > m_maxMessageBytes) {
                m_messageBytes += lineSize;
                m_carry.clear();
                markOversized();
                m_skippingLine = true;
            } else {
                if (!fits(lineSize))
                    markOversized();
                m_carry.append(piece);
            }
            continue;
        }
        if (m_carry.empty()) {
            takeLine(piece);
        } else {
            m_carry.append(piece);
            takeLine(m_carry);
            m_carry.clear();
        }
    }
}

void MboxSplitter::finish()
{
    if (!m_carry.empty()) {
        std::string last = std::move(m_carry);
        m_carry.clear();
        takeLine(last);
    }
    if (!m_heldSeparator.empty()) {
        const std::string held = std::move(m_heldSeparator);
        m_heldSeparator.clear();
        takeContentLine(held);
    }
    m_skippingLine = false;
    closeMessage();
    m_previousBlank = true;
    m_index = 0;
}

bool MboxSplitter::fits(std::size_t extra) const
{
    auto held = m_message.size() + m_pendingBlank.size();
    return !m_oversized && held <= m_maxMessageBytes && extra <= m_maxMessageBytes - held;
}

void MboxSplitter::markOversized()
{
    if (!m_oversized)
        m_messageBytes += m_message.size() + m_pendingBlank.size();
    m_oversized = true;
    std::string().swap(m_message);
    std::string().swap(m_pendingBlank);
}

void MboxSplitter::append(std::string_view bytes, std::string& target)
{
    // Each line is stored with its LF; the last one loses it when the message is closed.
    if (m_oversized || !fits(bytes.size() + 1)) {
        markOversized();
        m_messageBytes += bytes.size() + 1;
        return;
    }
    target.append(bytes);
    target.push_back('\n');
}

void MboxSplitter::takeLine(std::string_view line)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    if (!m_heldSeparator.empty()) {
        const std::string held = std::move(m_heldSeparator);
        m_heldSeparator.clear();
        if (MIMEParserEngine::detail::isFieldLine(line))
            closeMessage();
        else
            takeContentLine(held);
    }
    if (m_previousBlank && isSeparatorLine(line)) {
        closeMessage();
        return;
    }
    if (isBlank(line)) {
        m_previousBlank = true;
        if (!m_message.empty() || m_oversized)
            append(line, m_pendingBlank);
        return;
    }
    // KMail and other writers put the next separator straight after a message's last line. Such
    // a line opens a message only when a header field follows it: a body that quotes a
    // separator-shaped line keeps it.
    if (isSeparatorLine(line)) {
        m_heldSeparator = line;
        return;
    }
    takeContentLine(line);
}

void MboxSplitter::takeContentLine(std::string_view line)
{
    m_previousBlank = false;
    auto quoted = line.find_first_not_of('>');
    if (quoted != 0 && quoted != std::string_view::npos && line.substr(quoted).starts_with(separatorPrefix))
        line.remove_prefix(1);
    // Blank lines already count against the bound, so moving them over needs no new check.
    m_message.append(m_pendingBlank);
    m_pendingBlank.clear();
    append(line, m_message);
}

void MboxSplitter::closeMessage()
{
    if (m_oversized) {
        if (m_onOversized)
            m_onOversized({ m_index, m_messageBytes });
        ++m_index;
    } else if (!m_message.empty()) {
        m_message.pop_back(); // the last line's LF
        if (m_onMessage)
            m_onMessage(m_message);
        ++m_index;
    }
    m_oversized = false;
    m_messageBytes = 0;
    m_pendingBlank.clear();
    m_message.clear();
    if (m_message.capacity() > keptBufferCapacity)
        std::string().swap(m_message);
}

namespace MIMEParserEngine {

std::vector<std::string> splitMboxMessages(std::string_view data)
{
    std::vector<std::string> messages;
    MboxSplitter splitter(
        [&](std::string_view message) { messages.emplace_back(message); }, {}, std::numeric_limits<std::size_t>::max());
    splitter.step(data);
    splitter.finish();
    return messages;
}

} // namespace MIMEParserEngine

} // namespace zevezazi
