#pragma once

// After a folder's UIDVALIDITY changed with the same mail left in it, the stored messages are
// found again among the server's by a few header fields each, read in bounded windows of UIDs:
// downloading every message again would cost a folder of 50,000 messages gigabytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

class IMAPSession;
struct IMAPResponsePacket;

// The UIDs one fetch asks about: their fields weigh some hundreds of bytes a message, so a reply
// stays far below the reply bounds, and a folder of 50,000 messages takes 100 fetches.
inline constexpr std::size_t kIMAPRenumberedHeadersPerFetch = 500;

// "UID FETCH first:last (UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM SUBJECT DATE RECEIVED)])":
// the fields that tell a message again, and Received, which dates a message whose Date field is
// missing or unreadable, as the parser of whole messages does.
std::string renumberedHeadersCommand(std::uint32_t first, std::uint32_t last);

// The messages of a reply to that command as records that hold only `uid`, `messageIDHeader`,
// `from`, `subject` and `date`, read by the parser of whole messages so that they equal the
// stored copies' fields. Passed over: a response whose UID lies outside first…last, a UID the
// reply names twice (a server that cannot say which fields are whose), a cut literal, and a
// message without a Message-ID, which only its text tells again. `now` dates a message with
// neither a readable Date nor a Received field.
std::vector<MailMessage> parseRenumberedHeaders(
    IMAPResponsePacket packet, std::uint32_t first, std::uint32_t last, reruvaz::TimePoint now);

// Reads the fields of `uids` (ascending) on the folder the session has open, at most
// kIMAPRenumberedHeadersPerFetch UIDs a fetch, and hands each fetch's records to `onRecords`.
// A fetch the server refuses (its reply read whole) ends the walk: the messages not read are not
// found again, which loses nothing. A failure of the connection passes on.
void readRenumberedHeaders(IMAPSession& session, std::span<const std::uint32_t> uids, reruvaz::TimePoint now,
    const std::function<void(std::vector<MailMessage>&&)>& onRecords);

} // namespace zevezazi
