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
// One pass over the text, whatever it holds.
std::string decodeRFC2047(std::string_view text);

// RFC 5322 date, with the obsolete forms of its section 4.3 (comments and folding anywhere, zone
// names, two- and three-digit years, no seconds, a leap second read as second 59) or an ISO 8601
// date-time with a numeric offset; none when unreadable or without a zone.
std::optional<reruvaz::TimePoint> parseRFC5322Date(std::string_view text);

// An address list such as a From, To or Cc value. Group syntax ("Team: a@x, b@y;") yields the
// members; tokens without a usable address are dropped; order is kept.
std::vector<MailAddress> parseAddressList(std::string_view text);

// The pieces of an address list that parseAddressList drops or that hold no "@", trimmed, in
// order: what a person typed into a recipient field that no mail would reach.
std::vector<std::string> unusableAddressPieces(std::string_view text);

// One address: "Name <a@x>", "a@x (Name)" or a bare "a@x". The structure is read on the raw text
// (RFC 5322 section 3.4): "<" inside a comment or a quoted string is no angle bracket, comments,
// folding and an obs-route are dropped from the address, quoted-pairs in the name are undone
// and control characters never reach the address. Only the display name is decoded, so an
// encoded-word can never supply the address itself. An unclosed "<", quote or comment gives none.
std::optional<MailAddress> parseSingleAddress(std::string_view text);

// The sender of a From value: its first address; else the name it gives ("Mail Delivery System
// <>", a bare "ClamAV", a lone encoded-word, a comment, the name beside a mailing-list archive's
// hidden "bob at example.org") over the placeholder unknown address; none otherwise.
std::optional<MailAddress> parseSender(std::string_view text);

// Every "<...>" of a References or In-Reply-To value, each with its angle brackets; a "<" inside
// one starts it afresh.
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
// A structured value such as Content-Type or Content-Disposition; comments are dropped from the
// main value and quoted-pairs undone in quoted values. RFC 2231 extended parameters are decoded
// with their charset and their numbered continuations joined: "name*", "name*0*", "name*1*" and
// plain "name*0", "name*1" all give one value under "name", which wins over a plain "name".
HeaderParameters parseHeaderParameters(std::string_view value);

// Named and numeric character references of HTML text.
std::string decodeHTMLEntities(std::string_view html);

// HTML to readable plain text: scripts, styles and head dropped, block ends as line breaks,
// list items with a bullet, entities decoded, runs of empty lines collapsed. One pass per step,
// whatever the markup.
std::string htmlToPlainText(std::string_view html);

// A file name from a message made safe to create in a folder: last path component only, no "..",
// no separators or control characters, at most 160 characters; "attachment.bin" when nothing
// usable remains.
std::string sanitizeFilename(std::string_view name);

} // namespace zevezazi::MIMEParserEngine
