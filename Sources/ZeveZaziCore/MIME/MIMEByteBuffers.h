#pragma once

#include <cstddef>
#include <vector>

#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

namespace zevezazi::MIMEParserEngine {

// Spare buffers for the decoded parts of messages read one after the other on one thread. A
// decoded attachment lives only until its file is written, but taken anew for each message it
// landed on pages the heap had never used (the records kept from the messages in between fill the
// room the last one left): each message paid a page fault for every 4 KiB of its attachments and
// the clearing of the fresh pages, a third of a catch-up's page faults. Given back here, the next
// message decodes into the same warm pages. At most `maxBuffers` buffers and `maxKeptBytes` bytes
// of room are kept; what is given beyond that is let go, the smallest first. One thread at a time.
class MIMEByteBuffers {
public:
    static constexpr std::size_t maxBuffers = 8;
    static constexpr std::size_t maxKeptBytes = std::size_t { 16 } << 20;

    // An empty buffer with room for at least `bytes`: the smallest kept one that has it, else the
    // largest kept one grown to it, else a new one.
    MIMEBytes take(std::size_t bytes);
    // Keeps the buffer's room for a later take(); its bytes are dropped.
    void give(MIMEBytes&& buffer);

    std::size_t keptBuffers() const { return m_spare.size(); }
    std::size_t keptBytes() const { return m_keptBytes; }

private:
    std::vector<MIMEBytes> m_spare; // by rising capacity
    std::size_t m_keptBytes = 0;
};

} // namespace zevezazi::MIMEParserEngine
