#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ReruVaz/Credits/ZirnCreditsRecords.h"

namespace reruvaz {

// Turns the body of a streamed chat reply into pieces of text as its bytes arrive: a local Ollama
// server's one JSON object a line, or the server-sent events of OpenAI-compatible services and the
// credit gateway. Lines end at LF, CR or CRLF, also when the pair is split between two chunks.
// Each piece is handed on as soon as the line that completes it is read; nothing is gathered.
class ZirnAIStreamDecoder {
public:
    enum class Dialect {
        ndjson, // {"message":{"content":…},"done":false}
        serverSentEvents, // data: {"choices":[{"delta":{"content":…}}]} … data: [DONE]
    };
    enum class Status {
        reading, // more body is wanted
        ended, // "done" or "[DONE]" arrived: the rest of the body is not read
        cancelled // the stop token was set; nothing more is handed on
    };
    using PieceCallback = std::function<void(std::string_view piece)>;

    // A line longer than this is skipped whole (its bytes are dropped as they arrive), and an event
    // whose data lines add up to more is dropped: a peer cannot make the reader buffer without end.
    static constexpr std::size_t maxLineBytes = 1024 * 1024;

    // With collectBilling, each event's "davovav_billing" figures replace the held ones.
    ZirnAIStreamDecoder(Dialect dialect, bool collectBilling);

    // Reads the chunk's complete lines. The stop token is looked at before every line.
    Status feed(std::string_view chunk, const PieceCallback& onPiece, std::stop_token stop = {});
    // The body has ended: reads a last line that had no line end.
    Status finish(const PieceCallback& onPiece, std::stop_token stop = {});

    Status status() const { return m_status; }
    // The figures of the reply's headers, before any event.
    void seedBilling(ZirnBillingBalance figures) { m_billing = figures; }
    const ZirnBillingBalance& billing() const { return m_billing; }

private:
    void readLine(std::string_view line, const PieceCallback& onPiece);
    void readNdjsonLine(std::string_view line, const PieceCallback& onPiece);
    void readEventLine(std::string_view line, const PieceCallback& onPiece);
    void readPayload(std::string_view payload, const PieceCallback& onPiece);
    bool dispatchEvent(std::string_view data, const PieceCallback& onPiece);

    Dialect m_dialect;
    bool m_collectBilling = false;
    Status m_status = Status::reading;
    ZirnBillingBalance m_billing;
    std::string m_line;
    bool m_lineTooLong = false;
    bool m_afterCR = false;
    // Data lines of an event that did not parse on their own, joined with "\n" until the event's
    // blank line or until the joined text parses.
    std::string m_pendingData;
};

} // namespace reruvaz
