#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "ZeveZaziCore/Models/MailMessage.h"

namespace reruvaz {
class JsonPrettyWriter;
}

namespace zevezazi {

// The stored text of messages not yet saved, encoded ahead of the save that writes them: while a
// catch-up's saves rest, its writer encodes the mail landed since, so that the save after the last
// window copies that text instead of encoding all of it then. A shared message is never changed in
// place, so the same object has the same text; a message is known by its object, held weakly, as
// for MailStoreWrittenMessages. Held in memory until the next save of the messages: at most
// `maxBytes` of text.
class MailStoreEncodedAhead {
public:
    // Enough for the mail of the windows between two saves of a catch-up of a few thousand
    // messages; a larger backlog has the rest encoded by the save, on several threads.
    static constexpr std::size_t defaultMaxBytes = std::size_t { 32 } << 20;

    explicit MailStoreEncodedAhead(std::size_t maxBytes = defaultMaxBytes)
        : m_maxBytes(maxBytes)
    {
    }

    // Encodes those of `messages` not encoded yet, one after the other, until `stop` is requested
    // or the text held reaches the bound. A message that cannot be encoded (a text that is not
    // UTF-8, one left in a file that cannot be read back) is left to the save, which reports it.
    void encode(std::span<const SharedMailMessage> messages, const std::stop_token& stop = {});

    // Writes the message's text as the save would encode it and returns true when it was encoded
    // ahead from this very object; otherwise writes nothing and returns false. Safe on any thread
    // while nothing is encoded.
    bool copy(const SharedMailMessage& message, reruvaz::JsonPrettyWriter& writer) const;

    bool empty() const { return m_texts.empty(); }
    std::size_t bytes() const { return m_bytes; }

private:
    struct Entry {
        std::weak_ptr<const MailMessage> message;
        std::string text; // as an element of the messages file's array
    };

    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::unordered_map<const MailMessage*, Entry> m_texts;
};

} // namespace zevezazi
