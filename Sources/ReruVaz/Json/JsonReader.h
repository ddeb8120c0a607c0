#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ReruVaz/Basics/Result.h"

namespace reruvaz {

// Why a JSON text was refused, and the byte of the text where that was found.
struct JsonReadError {
    enum class Reason {
        unexpectedEnd, // the text stops inside a value
        unexpectedCharacter, // a byte the grammar does not allow here
        invalidNumber, // a number outside the grammar (leading zero, bare "-", "1.", "1e")
        numberOutOfRange, // a number too large for a double
        invalidEscape, // a backslash not followed by one of the eight escapes or \u and four hex digits
        invalidSurrogate, // a \u escape of a lone or wrongly paired UTF-16 surrogate
        invalidUtf8, // a string byte sequence that is not UTF-8
        controlCharacter, // an unescaped byte below 0x20 inside a string
        tooDeep, // arrays and objects nested more than maxJsonNestingDepth levels
        trailingText, // something other than white space after the value
        notAnArray, // a well-formed document that is not the array the caller asked for
        notAnObject, // a well-formed document that is not the object the caller asked for
    };
    Reason reason = Reason::unexpectedCharacter;
    std::size_t offset = 0;

    // English, for logs: "invalid UTF-8 in a string at byte 1234".
    std::string message() const;
};

// Arrays and objects inside one another beyond this depth are refused, so that a hostile file
// cannot make reading, using or freeing the value exhaust the stack of any recursive code.
inline constexpr std::size_t maxJsonNestingDepth = 512;

// Reads one JSON text (RFC 8259, strictly: no comments, no trailing commas, no leading zeros, no
// NaN or Infinity, strings of valid UTF-8 without raw control characters, \u surrogates in pairs)
// into a value of the same types nlohmann::json::parse gives: integers that fit as unsigned or
// signed 64-bit integers, every other number as a correctly rounded double; of duplicate object
// keys the last wins. A UTF-8 byte order mark at the start is skipped, as nlohmann does.
Result<nlohmann::json, JsonReadError> readJson(std::string_view text);

// readJson for callers that only need to know whether the text was JSON: the value, or a value
// whose is_discarded() is true.
nlohmann::json readJsonOrDiscarded(std::string_view text);

// The member `key` of a JSON object, or null when the value is no object, the member is missing
// or it is JSON null.
const nlohmann::json* optionalMember(const nlohmann::json& object, std::string_view key);

// Reads an optional member through `decode` (a JSON value to a std::optional of the field's
// type): a missing or null member leaves `out` as it is; false when the member is present but
// `decode` refuses it.
template <typename T, typename Decode>
bool readOptionalMember(const nlohmann::json& object, std::string_view key, T& out, Decode&& decode)
{
    const nlohmann::json* found = optionalMember(object, key);
    if (!found)
        return true;
    auto value = decode(*found);
    if (!value)
        return false;
    out = std::move(*value);
    return true;
}

// Reads a text whose value must be a JSON array and hands each element to `onElement` as soon as
// it is complete, so that only one element is held as a value at a time. A well-formed text of
// another type fails with notAnArray. Elements handed over before a later error is found stay
// handed over: the caller drops them if it wants all or nothing.
Result<void, JsonReadError> readJsonArrayElements(
    std::string_view text, const std::function<void(nlohmann::json&& element)>& onElement);

// Receives the elements of an array from JsonArrayStreamReader: an object member by member, so
// that a record can be decoded without first becoming one JSON value, any other element whole.
class JsonArrayElementSink {
public:
    virtual ~JsonArrayElementSink() = default;
    // An object element starts; its members follow in text order (a repeated name each time),
    // each as soon as it is complete, then endObject(). An object that turns out to be damaged
    // gets no endObject(): what its members gave is dropped at the next beginObject() (or is left
    // unused when the reading ends).
    virtual void beginObject() = 0;
    virtual void member(std::string_view name, nlohmann::json&& value) = 0;
    // Whether the string value of member `name` is wanted where it stands in the text
    // (stringMember) rather than as a value (member). A value of another type goes to member().
    virtual bool wantsStringPlace(std::string_view name)
    {
        (void)name;
        return false;
    }
    // A string value that wantsStringPlace asked for: `escaped` is its text between the quotes as
    // it stands, checked as any string is, and starts at byte `offset` of the whole text; `value`
    // is the text it stands for. Both views end with the call.
    virtual void stringMember(
        std::string_view name, std::string_view escaped, std::size_t offset, std::string_view value)
    {
        (void)name, (void)escaped, (void)offset, (void)value;
    }
    // The same for a string that did not fit in the text at hand (a body of many megabytes): it
    // was checked as it streamed past and nothing of it is held. Its text between the quotes is
    // the `escapedLength` bytes from byte `offset` of the whole text, in whatever escaped form it
    // was written, and stands for `decodedLength` bytes.
    virtual void longStringMember(
        std::string_view name, std::size_t offset, std::size_t escapedLength, std::size_t decodedLength)
    {
        (void)name, (void)offset, (void)escapedLength, (void)decodedLength;
    }
    virtual void endObject() = 0;
    // An element that is not an object.
    virtual void element(nlohmann::json&& value) = 0;
};

// Reads a JSON array whose text arrives in pieces (a large file read a chunk at a time) with the
// rules and results of readJsonArrayElements: each element is handed over as soon as it is
// complete, and an error's offset counts from the start of the whole text.
//
// A reader made with `resynchronising` set reads past damage instead of failing: at a damaged
// element (or a damaged separator, a missing end, text after the end) it notes the damage and goes
// on at the next element that starts a line of its own indented by two spaces, as the kit's pretty
// writer puts every element of a top-level array ("\n  {" or "\n  \""). No string can hold such
// a line break, so the next such element is where the next whole record begins, whatever the
// damage left open. The damaged element is dropped (an object's members given so far are undone
// by the next beginObject()); an array element counts as damage too, since one stray "[" would
// otherwise swallow every record after it. A text that does not start as an array is read from
// its first such element. Such a reader never fails.
class JsonArrayStreamReader {
public:
    JsonArrayStreamReader() = default;
    explicit JsonArrayStreamReader(bool resynchronising)
        : m_resynchronising(resynchronising)
    {
    }

    // Whether the reader is looking for the next element after a damaged spot; then the caller
    // may pass over text it knows to hold none (a hole of zeros in a file) with skipDamaged(),
    // after dropping all the text it was handing over.
    bool isResynchronising() const { return m_phase == Phase::resynchronise; }
    void skipDamaged(std::size_t bytes)
    {
        m_offset += bytes;
        m_scanFrom = m_offset;
    }

    // The damaged spots a resynchronising reader read past, and the first of them.
    std::size_t damagedSpots() const { return m_damagedSpots; }
    const std::optional<JsonReadError>& firstDamage() const { return m_firstDamage; }

    // Reads what it can of `text`: the part of the document not consumed so far, followed by what
    // has newly arrived; `final` says that nothing more will come. Returns how many bytes at the
    // front of `text` are consumed; the caller drops them and passes the rest again with more text
    // after it. An object element is read member by member, and a string member the sink wants
    // the place of (wantsStringPlace) as it streams past, so a record with a body of a gigabyte
    // needs no more of the text at hand than its other members; any other value that is not
    // complete is read again from its start next time, so the caller should add at least as much
    // text as was left over (a large value is then read at most about twice). A document that
    // does not start as an array is consumed only when final.
    Result<std::size_t, JsonReadError> read(
        std::string_view text, bool final, const std::function<void(nlohmann::json&& element)>& onElement);
    // The same, each object element member by member.
    Result<std::size_t, JsonReadError> read(std::string_view text, bool final, JsonArrayElementSink& sink);

private:
    enum class Phase : std::uint8_t {
        start,
        firstElement,
        element,
        firstMember, // an object element: after its "{"
        member, // an object element: before a member's name
        afterMember, // an object element: after a member's value
        longString, // an object element: inside a string member read as it streams past
        afterElement,
        end,
        resynchronise,
        done,
    };
    Phase m_phase = Phase::start;
    std::size_t m_offset = 0; // of `text` in the whole text
    bool m_resynchronising = false;
    std::size_t m_damagedSpots = 0;
    std::optional<JsonReadError> m_firstDamage;
    std::size_t m_scanFrom = 0; // while resynchronising: where in the whole text to look from
    // The object element being read (objects are read member by member, so only one member,
    // never a whole record, needs to be in the text at hand): where it starts in the whole text,
    // and of a long string member its name, where its text starts and what it stands for so far.
    std::size_t m_objectStart = 0;
    std::string m_memberName;
    std::size_t m_stringStart = 0;
    std::size_t m_stringDecoded = 0;
    // The object assembled for the callback form of read(), from one piece to the next.
    std::shared_ptr<JsonArrayElementSink> m_wholeElements;
};

// Reads a text whose value must be a JSON object and hands each member to `onMember` as soon as
// its value is complete, with `outer` empty. A member whose value is an object and whose name
// `streamMembersOf` accepts is not handed over whole: its own members are, one by one, with
// `outer` naming it. So a document that is mostly one large map is never held as one value. A
// well-formed text of another type fails with notAnObject; members handed over before a later
// error is found stay handed over, and repeated names are each handed over.
Result<void, JsonReadError> readJsonObjectMembers(std::string_view text,
    const std::function<bool(std::string_view name)>& streamMembersOf,
    const std::function<void(std::string_view outer, std::string&& name, nlohmann::json&& value)>& onMember);

} // namespace reruvaz
