#include "ZeveZaziCore/IMAP/IMAPFetchAhead.h"

#include <algorithm>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/IMAP/IMAPTooLargeMessage.h"

namespace zevezazi {

void IMAPFetchAhead::planWindow(std::size_t index)
{
    if (m_windows[index].isPlanned) {
        return;
    }
    sendAhead();
    if (m_windows[index].isPlanned) {
        return; // nothing of it to size
    }
    const Sent sent = takeFront();
    imapWindows::planWindowRange(m_windows, sent.window, sent.count, std::exchange(m_sizes, {}));
    m_sizing = false;
    sendAhead();
}

std::vector<IMAPFetchedItem> IMAPFetchAhead::takeBatch(std::size_t index, std::size_t batch)
{
    sendAhead();
    const Sent sent = takeFront();
    sendAhead(); // the server starts on it while this batch is handled
    const imapWindows::Batch& planned = m_windows[index].batches[batch];
    std::vector<IMAPFetchedItem> items;
    std::vector<IMAPFetchedItem> later;
    for (auto& item : m_messages) {
        const bool isLater = !contains(planned.uids, item.uid)
            && std::any_of(m_sent.begin(), m_sent.end(),
                [&](const Sent& next) { return next.count == 0 && contains(next.uids, item.uid); });
        (isLater ? later : items).push_back(std::move(item));
    }
    m_messages = std::move(later);
    for (auto& item : items) {
        item.isPartial = item.isPartial || planned.beginningsOnly;
        if (item.isPartial) {
            // A server that sent more than it announced, or a message above the bound: its
            // header and a note take its place, and the sync moves on past it.
            item.rawRFC822Data = tooLargeMessageStandIn(item.rawRFC822Data,
                std::max<std::uint64_t>(item.size, item.rawRFC822Data.size()), reruvaz::language::current());
        }
    }
    return items;
}

bool IMAPFetchAhead::contains(const std::vector<std::uint32_t>& uids, std::uint32_t uid)
{
    return std::binary_search(uids.begin(), uids.end(), uid);
}

IMAPFetchAhead::Sent IMAPFetchAhead::takeFront()
{
    while (!m_sent.front().completion) {
        auto packet = m_session.readReply(m_sent.front().tag);
        // A later command that completed inside this reply: its tagged line is taken out (left
        // empty, as the literals count the lines) and kept for it.
        for (std::string& line : packet.untaggedLines) {
            for (Sent& later : m_sent) {
                if (line.size() > later.tag.size() && line.starts_with(later.tag) && line[later.tag.size()] == ' ') {
                    later.completion = std::exchange(line, {});
                    break;
                }
            }
        }
        m_sent.front().completion = std::move(packet.statusLine);
        for (auto& size : IMAPSession::parseSizeResponses(packet)) {
            m_sizes.push_back(size);
        }
        for (auto& item : IMAPSession::parseFetchResponses(std::move(packet))) {
            m_messages.push_back(std::move(item));
        }
    }
    Sent sent = std::move(m_sent.front());
    m_sent.pop_front();
    IMAPSession::requireFetchOK(*sent.completion);
    return sent;
}

void IMAPFetchAhead::sendAhead()
{
    while (m_sent.size() < commandsAhead && sendNext()) { }
}

bool IMAPFetchAhead::sendNext()
{
    while (m_nextWindow < m_windows.size()) {
        imapWindows::WindowPlan& window = m_windows[m_nextWindow];
        if (!window.isPlanned) {
            if (m_sizing) {
                return false;
            }
            const std::size_t count = m_windowsToSize;
            const auto uidSet = imapWindows::sizeRequestSet(m_windows, m_nextWindow, count);
            if (!uidSet) {
                imapWindows::planWindowRange(m_windows, m_nextWindow, count, {});
                continue;
            }
            m_windowsToSize = std::min(2 * m_windowsToSize, maximumWindowsSizedAtOnce);
            m_sent.push_back({ m_session.sendCommand(IMAPSession::uidFetchSizesCommand(*uidSet)), m_nextWindow,
                m_windows.size() == 1 ? 1 : count, {}, std::nullopt });
            m_sizing = true;
            return true;
        }
        if (m_nextBatch < window.batches.size()) {
            const imapWindows::Batch& batch = window.batches[m_nextBatch++];
            m_sent.push_back({ m_session.sendCommand(IMAPSession::uidFetchMessagesCommand(
                                   imapWindows::uidSetText(batch.uids), batch.beginningsOnly)),
                m_nextWindow, 0, batch.uids, std::nullopt });
            return true;
        }
        ++m_nextWindow;
        m_nextBatch = 0;
    }
    return false;
}

} // namespace zevezazi
