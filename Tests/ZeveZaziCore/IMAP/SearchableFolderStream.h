#pragma once

// An in-memory server for the UID searches of one selected folder: it answers UID SEARCH by UID
// range ("UID 1:25000", "UID 50001:*"), by message sequence numbers ("25000,50000") or ALL, from
// a list of UIDs the test generates, in the plain SEARCH form or, for "RETURN (ALL)", the ESEARCH
// form. It counts the searches and keeps the longest answer line, so that a test sees how many
// round trips a search of a large folder takes and that every answer stays bounded. EXAMINE
// reports the folder's size and UIDNEXT; any other command is answered BAD.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi::test {

// How a search by sequence numbers is answered: as a server must, or oddly.
enum class PositionAnswer {
    right,
    refused, // NO
    oneShort, // the last position's UID left out
    outOfOrder, // the first two UIDs swapped
    wholeFolder, // every UID of the folder, as a server that ignored the numbers might
    later, // the UID of the message 5,000 places further on
};

// What EXAMINE reports instead of the folder's true size or UIDNEXT, as a server that miscounts
// or lies might.
struct ExamineAnswer {
    std::optional<std::uint32_t> exists;
    std::optional<std::uint32_t> uidNext;
};

struct SearchableFolderRecord {
    std::vector<std::string> searches; // each search command, without its tag
    std::size_t longestLineBytes = 0; // of every untagged answer line
};

class SearchableFolderStream final : public MailByteStream {
public:
    SearchableFolderStream(std::vector<std::uint32_t> uids, std::shared_ptr<SearchableFolderRecord> record,
        PositionAnswer positionAnswer = PositionAnswer::right, ExamineAnswer examine = {})
        : m_uids(std::move(uids))
        , m_record(std::move(record))
        , m_positionAnswer(positionAnswer)
        , m_examine(examine)
    {
    }

    void write(std::span<const std::uint8_t> bytes) override
    {
        m_pending.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (std::size_t end = m_pending.find("\r\n"); end != std::string::npos; end = m_pending.find("\r\n")) {
            answer(m_pending.substr(0, end));
            m_pending.erase(0, end + 2);
        }
    }
    std::size_t read(std::span<std::uint8_t> into) override
    {
        const std::size_t count = std::min(into.size(), m_out.size() - m_offset);
        std::memcpy(into.data(), m_out.data() + m_offset, count);
        m_offset += count;
        return count;
    }
    void startTLS() override { }
    void close() noexcept override { }

private:
    static std::uint32_t number(std::string_view text)
    {
        std::uint32_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }

    void answer(const std::string& line)
    {
        const std::string tag = line.substr(0, line.find(' '));
        std::string_view command = std::string_view(line).substr(tag.size() + 1);
        constexpr std::string_view search = "UID SEARCH ";
        constexpr std::string_view returnAll = "RETURN (ALL) ";
        if (command.starts_with("EXAMINE ")) {
            const std::uint32_t next = m_examine.uidNext.value_or(m_uids.empty() ? 1 : m_uids.back() + 1);
            const std::size_t exists = m_examine.exists.value_or(m_uids.size());
            send("* " + std::to_string(exists) + " EXISTS\r\n* OK [UIDVALIDITY 3] ok\r\n* OK [UIDNEXT "
                + std::to_string(next) + "] ok\r\n" + tag + " OK [READ-ONLY] done\r\n");
            return;
        }
        if (!command.starts_with(search)) {
            send(tag + " BAD unknown command\r\n");
            return;
        }
        m_record->searches.emplace_back(command);
        std::string_view key = command.substr(search.size());
        const bool esearch = key.starts_with(returnAll);
        if (esearch)
            key.remove_prefix(returnAll.size());
        std::vector<std::uint32_t> found;
        if (key == "ALL") {
            found = m_uids;
        } else if (key.starts_with("UID ")) {
            key.remove_prefix(4);
            const std::size_t colon = key.find(':');
            std::uint32_t from = number(key.substr(0, colon));
            std::uint32_t to
                = key.substr(colon + 1) == "*" ? (m_uids.empty() ? 0 : m_uids.back()) : number(key.substr(colon + 1));
            if (from > to)
                std::swap(from, to); // "n:*" past the highest UID names that UID
            for (const std::uint32_t uid : m_uids) {
                if (uid >= from && uid <= to)
                    found.push_back(uid);
            }
        } else {
            if (m_positionAnswer == PositionAnswer::refused) {
                send(tag + " NO [SERVERBUG] not today\r\n");
                return;
            }
            while (!key.empty()) {
                const std::size_t comma = key.find(',');
                const std::uint32_t position = number(key.substr(0, comma));
                if (position >= 1 && position <= m_uids.size())
                    found.push_back(m_uids[position - 1]);
                key.remove_prefix(comma == std::string_view::npos ? key.size() : comma + 1);
            }
            if (m_positionAnswer == PositionAnswer::oneShort && !found.empty())
                found.pop_back();
            if (m_positionAnswer == PositionAnswer::outOfOrder && found.size() >= 2)
                std::swap(found[0], found[1]);
            if (m_positionAnswer == PositionAnswer::wholeFolder)
                found = m_uids;
            if (m_positionAnswer == PositionAnswer::later) {
                for (std::uint32_t& uid : found)
                    uid = m_uids[std::min<std::size_t>(
                        std::lower_bound(m_uids.begin(), m_uids.end(), uid) - m_uids.begin() + 5'000,
                        m_uids.size() - 1)];
            }
        }
        std::string untagged;
        if (esearch) {
            untagged = "* ESEARCH (TAG \"" + tag + "\") UID";
            for (std::size_t i = 0; i < found.size(); ++i) {
                std::size_t last = i;
                while (last + 1 < found.size() && found[last + 1] == found[last] + 1)
                    ++last;
                untagged += (i == 0 ? " ALL " : ",") + std::to_string(found[i]);
                if (last > i)
                    untagged += ":" + std::to_string(found[last]);
                i = last;
            }
        } else {
            untagged = "* SEARCH";
            for (const std::uint32_t uid : found)
                untagged += " " + std::to_string(uid);
        }
        m_record->longestLineBytes = std::max(m_record->longestLineBytes, untagged.size());
        send(untagged + "\r\n" + tag + " OK done\r\n");
    }

    void send(const std::string& bytes)
    {
        m_out.erase(0, m_offset);
        m_offset = 0;
        m_out += bytes;
    }

    std::vector<std::uint32_t> m_uids;
    std::shared_ptr<SearchableFolderRecord> m_record;
    PositionAnswer m_positionAnswer;
    ExamineAnswer m_examine;
    std::string m_pending;
    std::string m_out;
    std::size_t m_offset = 0;
};

// A session over such a folder.
struct SearchableFolderSession {
    explicit SearchableFolderSession(std::vector<std::uint32_t> uids,
        PositionAnswer positionAnswer = PositionAnswer::right, ExamineAnswer examine = {})
    {
        transport.adoptStream(
            std::make_unique<SearchableFolderStream>(std::move(uids), record, positionAnswer, examine));
    }

    std::shared_ptr<SearchableFolderRecord> record = std::make_shared<SearchableFolderRecord>();
    MailNetworkTransport transport { 5 };
    IMAPSession session { transport };
};

} // namespace zevezazi::test
