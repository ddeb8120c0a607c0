#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// The copy of a sent message for the server's Sent folder, kept until the server has it: a quit
// right after the send, a server out of reach or a cut connection loses none. Its bytes lie in a
// file of their own in the data folder (see `fileName`); the record is stored with the drafts.
struct MailSentCopy {
    reruvaz::Uuid id; // the send's: the id of the draft it was
    reruvaz::Uuid accountID;
    // The Message-ID header value, angle brackets included: before a copy whose append may have
    // reached the server is appended again, the Sent folder is searched for it.
    std::string messageID;
    // The file name of the message's bytes, as they went out, in the data folder's outgoing folder.
    std::string fileName;
    reruvaz::TimePoint sentAt {};

    nlohmann::json toJSON() const;
    // Throws MailDecodingError for a record without an account, a Message-ID or a file name, or
    // one whose file name could lead out of its folder.
    static MailSentCopy fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailSentCopy&, const MailSentCopy&) = default;
};

} // namespace zevezazi
