#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Models/MailEngineConstants.h"

namespace zevezazi {

// A message of an archive that was larger than the splitter's bound; its bytes were dropped.
struct MboxOversizedMessage {
    std::size_t index = 0; // position in the archive, counting every message
    std::uint64_t byteCount = 0; // bytes seen before the next separator (at least the bound)
};

// Splits an mbox archive into its messages as the bytes arrive, so that an archive of any size
// is read with memory for one message. Feed it with step() in chunks of any size (one byte at a
// time gives the same result as the whole archive at once) and call finish() at the end.
//
// The archive is treated as bytes: every message keeps its own bytes, so one message in an 8-bit
// charset cannot turn the text of the others into Latin-1. Per mboxrd, a separator is a line in
// the shape "From <sender> <asctime date>" at the start of the archive or after a blank line,
// or straight after a line of text when a header field follows it (as KMail wrote archives);
// body lines such as "From my point of view, ..." never split, and ">From " quoting (any number
// of ">") is undone by one level. CR LF line ends become LF, blank lines before and after a
// message are dropped, and the last line of a message carries no line break.
class MboxSplitter {
public:
    using MessageHandler = std::function<void(std::string_view message)>;
    using OversizedHandler = std::function<void(const MboxOversizedMessage&)>;

    explicit MboxSplitter(MessageHandler onMessage, OversizedHandler onOversized = {},
        std::size_t maxMessageBytes = engineconstants::importMaxMessageBytes);

    void step(std::string_view chunk);
    // Closes the last message; the splitter is then empty and ready for another archive.
    void finish();

    // Whether the line (without its line break) has the shape of an mbox separator line.
    static bool isSeparatorLine(std::string_view line);

private:
    void takeLine(std::string_view line);
    void takeContentLine(std::string_view line);
    void append(std::string_view bytes, std::string& target);
    bool fits(std::size_t extra) const;
    void markOversized();
    void closeMessage();

    MessageHandler m_onMessage;
    OversizedHandler m_onOversized;
    std::size_t m_maxMessageBytes = 0;

    std::string m_carry; // the start of a line whose line break has not arrived yet
    bool m_skippingLine = false; // dropping the rest of a line that alone broke the bound
    std::string m_message;
    std::string m_pendingBlank; // blank lines kept only when more content follows
    bool m_previousBlank = true; // the archive's start counts as a blank line
    // A separator-shaped line that came without a blank line before it: the next line tells
    // whether it starts a message (a header field follows) or is text of this one.
    std::string m_heldSeparator;
    bool m_oversized = false;
    std::uint64_t m_messageBytes = 0;
    std::size_t m_index = 0;
};

namespace MIMEParserEngine {

// The messages of an archive that is already in memory, in file order; never fails. No bound
// applies, since each message is no larger than the archive the caller holds.
std::vector<std::string> splitMboxMessages(std::string_view data);

} // namespace MIMEParserEngine

} // namespace zevezazi
