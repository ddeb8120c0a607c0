#include "ZeveZaziCore/Store/MailStoreEncodedAhead.h"

#include <exception>
#include <string_view>

#include "ReruVaz/Json/JsonWriter.h"

namespace zevezazi {

namespace {

// The depth of a record in the messages file: one element of its array.
constexpr std::size_t recordDepth = 1;

} // namespace

void MailStoreEncodedAhead::encode(std::span<const SharedMailMessage> messages, const std::stop_token& stop)
{
    for (const SharedMailMessage& message : messages) {
        if (stop.stop_requested() || m_bytes >= m_maxBytes)
            return;
        if (!message)
            continue;
        const auto found = m_texts.find(message.get());
        if (found != m_texts.end() && found->second.message.lock() == message)
            continue;
        std::string text;
        reruvaz::JsonPrettyWriter writer(text);
        writer.beginArray();
        const std::size_t from = text.size();
        try {
            message->writeJSON(writer);
        } catch (const std::exception&) {
            continue; // the save encodes it again and reports the failure
        }
        // The record without the line break and indentation the array put before it.
        std::size_t start = from;
        while (start < text.size() && (text[start] == '\n' || text[start] == ' '))
            ++start;
        text.erase(0, start);
        m_bytes += text.size();
        if (found != m_texts.end()) {
            // A message that died and left its address to this one.
            m_bytes -= found->second.text.size();
            found->second = Entry { message, std::move(text) };
        } else {
            m_texts.emplace(message.get(), Entry { message, std::move(text) });
        }
    }
}

bool MailStoreEncodedAhead::copy(const SharedMailMessage& message, reruvaz::JsonPrettyWriter& writer) const
{
    const auto found = m_texts.find(message.get());
    if (found == m_texts.end())
        return false;
    // A live weak reference to the same address is the same object: one that died and left its
    // address to a new message has no live reference here.
    if (found->second.message.lock().get() != message.get())
        return false;
    writer.writtenValue(found->second.text, recordDepth);
    return true;
}

} // namespace zevezazi
