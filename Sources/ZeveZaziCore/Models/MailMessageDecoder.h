#pragma once

#include <bitset>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// Builds a stored message from its JSON members one at a time, in whatever order a reader meets
// them, so that a large messages file can be decoded as it is read, without each record first
// becoming one JSON value. MailMessage::fromJSON reads through it, so the rules are one: absent
// and null alike, a member given twice counts with its last value, unknown members are ignored.
class MailMessageDecoder {
public:
    explicit MailMessageDecoder(const MailDecodingContext& context);

    // Starts a new message, dropping what earlier members gave.
    void reset();
    // One member of the record; the bodies are moved out of `value`.
    void member(std::string_view key, nlohmann::json&& value);
    // Whether the text member `key` may be left in its file (see MailStoredText): the two bodies
    // and the raw-source preview, which only the reader shows and the search folds once.
    static bool isStoredTextMember(std::string_view key);
    // The value of such a member as a text left in its file, in place of member().
    void storedText(std::string_view key, MailStoredText text);
    // The message, an empty snippet rebuilt from a plain-text body held in memory (one left in its
    // file is not read, and the snippet stays empty). Throws MailDecodingError
    // for the first field, in the record's field order, that could not be read or is required
    // and missing. Either way the decoder is ready for the next message.
    MailMessage finish();

    static constexpr std::size_t fieldCount = 35;

private:
    const MailDecodingContext& m_context;
    MailMessage m_message;
    std::bitset<fieldCount> m_present; // a value other than null was read
    std::vector<std::pair<std::size_t, MailDecodingError>> m_errors; // by field, for the last value given
};

} // namespace zevezazi
