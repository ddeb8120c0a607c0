#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/Models/MailAddress.h"

// Decoding of single header fields and of HTML bodies for the MIME parser. Every function is pure
// and never throws on mail input: malformed text has a fixed outcome, documented per function.
namespace zevezazi::MIMEParserEngine {

// Removes the line breaks of a folded header value (CR LF or LF followed by a space or tab); the
// white space that starts the continuation line stays, as RFC 5322 section 2.2.3 asks.
std::string unfoldHeaderValue(std::string_view value);

// Decodes every readable RFC 2047 encoded-word ("=?charset?B|Q?payload?="); white space between
// two adjacent encoded-words is dropped. An encoded-word that does not decode stays as written.
std::string decodeRFC2047(std::string_view text);

// RFC 5322 date (with the obsolete zone names, a trailing comment, two-digit years, or an ISO 8601
// date-time with a numeric offset); none when unreadable.
std::optional<reruvaz::TimePoint> parseRFC5322Date(std::string_view text);

// An address list such as a From, To or Cc value. Group syntax ("Team: a@x, b@y;") yields the
// members; tokens without a usable address are dropped; order is kept.
std::vector<MailAddress> parseAddressList(std::string_view text);

// One address: "Name <a@x>", "a@x (Name)" or a bare "a@x". The structure is read on the raw text
// and only the display name is decoded, so an encoded-word can never supply the address itself.
std::optional<MailAddress> parseSingleAddress(std::string_view text);

// Every "<...>" of a References or In-Reply-To value, each with its angle brackets.
std::vector<std::string> parseMessageIDList(std::string_view text);

struct ListUnsubscribeTargets {
    std::optional<std::string> httpURL; // first http or https entry, letter case kept
    std::optional<std::string> mailto; // first mailto entry
};
ListUnsubscribeTargets parseListUnsubscribe(std::optional<std::string_view> text);

struct HeaderParameters {
    std::string mainValue; // e.g. "text/plain" or "attachment", as written
    std::map<std::string, std::string> params; // lower-cased keys
};
// A structured value such as Content-Type or Content-Disposition. RFC 2231 extended parameters
// are decoded with their charset and their numbered continuations joined: "name*0*", "name*1*"
// and "name*" give one decoded value under "name*"; plain "name*0", "name*1" give one under "name".
HeaderParameters parseHeaderParameters(std::string_view value);

// Named and numeric character references of HTML text.
std::string decodeHTMLEntities(std::string_view html);

// HTML to readable plain text: scripts, styles and head dropped, block ends as line breaks,
// list items with a bullet, entities decoded, runs of empty lines collapsed.
std::string htmlToPlainText(std::string_view html);

// A file name from a message made safe to create in a folder: last path component only, no "..",
// no separators or control characters, at most 160 characters; "attachment.bin" when nothing
// usable remains.
std::string sanitizeFilename(std::string_view name);

} // namespace zevezazi::MIMEParserEngine
