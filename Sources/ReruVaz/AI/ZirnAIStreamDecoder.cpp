#include "ReruVaz/AI/ZirnAIStreamDecoder.h"

#include <nlohmann/json.hpp>

#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

ZirnAIStreamDecoder::ZirnAIStreamDecoder(Dialect dialect, bool collectBilling)
    : m_dialect(dialect)
    , m_collectBilling(collectBilling)
{
}

ZirnAIStreamDecoder::Status ZirnAIStreamDecoder::feed(
    std::string_view chunk, const PieceCallback& onPiece, std::stop_token stop)
{
    std::size_t at = 0;
    while (at < chunk.size() && m_status == Status::reading) {
        if (stop.stop_requested()) {
            m_status = Status::cancelled;
            break;
        }
        if (m_afterCR) {
            m_afterCR = false;
            if (chunk[at] == '\n') {
                ++at;
                continue;
            }
        }
        const auto end = chunk.find_first_of("\r\n", at);
        const auto part = chunk.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!m_lineTooLong && m_line.size() + part.size() > maxLineBytes) {
            m_lineTooLong = true;
            m_line.clear();
            m_line.shrink_to_fit();
        }
        if (!m_lineTooLong)
            m_line.append(part);
        if (end == std::string_view::npos)
            break;
        m_afterCR = chunk[end] == '\r';
        at = end + 1;
        if (!m_lineTooLong)
            readLine(m_line, onPiece);
        m_line.clear();
        m_lineTooLong = false;
    }
    return m_status;
}

ZirnAIStreamDecoder::Status ZirnAIStreamDecoder::finish(const PieceCallback& onPiece, std::stop_token stop)
{
    if (m_status != Status::reading)
        return m_status;
    if (stop.stop_requested()) {
        m_status = Status::cancelled;
        return m_status;
    }
    if (!m_lineTooLong && !m_line.empty())
        readLine(m_line, onPiece);
    m_line.clear();
    m_lineTooLong = false;
    m_pendingData.clear();
    return m_status;
}

void ZirnAIStreamDecoder::readLine(std::string_view line, const PieceCallback& onPiece)
{
    const auto trimmed = text::trimWhitespaceAndNewlines(line);
    if (trimmed.empty()) {
        // The blank line that ends an event: data lines that never made up an object are dropped.
        m_pendingData.clear();
        return;
    }
    switch (m_dialect) {
    case Dialect::ndjson:
        readNdjsonLine(trimmed, onPiece);
        return;
    case Dialect::serverSentEvents:
        readEventLine(trimmed, onPiece);
        return;
    }
}

void ZirnAIStreamDecoder::readNdjsonLine(std::string_view line, const PieceCallback& onPiece)
{
    const auto json = readJsonOrDiscarded(line);
    if (!json.is_object())
        return;
    if (const auto piece = ZirnAIClient::extractOllamaStreamDelta(json); piece && !piece->empty())
        onPiece(*piece);
    const auto done = json.find("done");
    if (done != json.end() && done->is_boolean() && done->get<bool>())
        m_status = Status::ended;
}

void ZirnAIStreamDecoder::readEventLine(std::string_view line, const PieceCallback& onPiece)
{
    for (const auto prefix : { ":", "event:", "id:", "retry:" }) {
        if (startsWith(line, prefix))
            return;
    }
    if (startsWith(line, "data:")) {
        readPayload(text::trimWhitespaceAndNewlines(line.substr(5)), onPiece);
        return;
    }
    // Some compatible servers write the bare JSON object without the "data:" field name.
    if (startsWith(line, "{"))
        readPayload(line, onPiece);
}

void ZirnAIStreamDecoder::readPayload(std::string_view payload, const PieceCallback& onPiece)
{
    if (payload == "[DONE]") {
        m_pendingData.clear();
        m_status = Status::ended;
        return;
    }
    // A server may split one event's object over several data lines (the event ends at its blank
    // line). Each line is still tried on its own first, so a single-line event is handed on the
    // moment its line arrives even when the server sends no blank lines at all.
    if (!m_pendingData.empty()) {
        std::string joined = m_pendingData + "\n" + std::string(payload);
        if (dispatchEvent(joined, onPiece)) {
            m_pendingData.clear();
            return;
        }
        if (dispatchEvent(payload, onPiece)) {
            m_pendingData.clear();
            return;
        }
        m_pendingData = joined.size() <= maxLineBytes ? std::move(joined) : std::string();
        return;
    }
    if (!dispatchEvent(payload, onPiece))
        m_pendingData = std::string(payload);
}

// False when the text is not JSON; any JSON value is consumed, an object is also read.
bool ZirnAIStreamDecoder::dispatchEvent(std::string_view data, const PieceCallback& onPiece)
{
    const auto json = readJsonOrDiscarded(data);
    if (json.is_discarded())
        return false;
    if (!json.is_object())
        return true;
    if (m_collectBilling) {
        const auto figures = ZirnAIClient::extractBillingBalance(nullptr, &json);
        if (figures.availableUSD)
            m_billing.availableUSD = figures.availableUSD;
        if (figures.creditsAvailable)
            m_billing.creditsAvailable = figures.creditsAvailable;
    }
    if (const auto piece = ZirnAIClient::extractOpenAIStreamDelta(json); piece && !piece->empty())
        onPiece(*piece);
    return true;
}

} // namespace reruvaz
