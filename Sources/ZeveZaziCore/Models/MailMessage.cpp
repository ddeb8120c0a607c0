#include "ZeveZaziCore/Models/MailMessage.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailLinkDetector.h"
#include "ZeveZaziCore/Models/MailMessageDecoder.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {

// ICU's \s ([\t\n\f\r\p{Z}]), the class the snippet rule names, with each run collapsed to one
// space. By hand: a pattern pass over a long body cost more than the rest of the snippet.
std::string collapsedWhiteSpace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    const auto isAsciiBlank = [](unsigned char byte) {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
    };
    for (int32_t i = 0; i < length;) {
        // A run of characters that are no white space is appended whole rather than a character at
        // a time: ASCII bytes, and the two-byte characters of Latin, Greek, Cyrillic, Hebrew and
        // Arabic text, of which only U+00A0 is a space (the next, U+1680, takes three bytes).
        int32_t runEnd = i;
        while (runEnd < length) {
            const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(runEnd)]);
            if (byte < 0x80) {
                if (isAsciiBlank(byte))
                    break;
                ++runEnd;
                continue;
            }
            if (byte < 0xC2 || byte > 0xDF || runEnd + 1 >= length)
                break;
            const auto trail = static_cast<unsigned char>(text[static_cast<std::size_t>(runEnd) + 1]);
            if ((trail & 0xC0U) != 0x80U || (byte == 0xC2 && trail == 0xA0))
                break;
            runEnd += 2;
        }
        if (runEnd > i) {
            out.append(text, static_cast<std::size_t>(i), static_cast<std::size_t>(runEnd - i));
            inRun = false;
            i = runEnd;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        const int32_t start = i;
        bool blank = false;
        if (byte < 0x80) {
            blank = isAsciiBlank(byte);
            ++i;
        } else {
            UChar32 c = 0;
            U8_NEXT(text.data(), i, length, c);
            const auto type = c < 0 ? 0 : u_charType(c);
            blank = type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
        }
        if (blank) {
            if (!inRun)
                out.push_back(' ');
            inRun = true;
        } else {
            out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
            inRun = false;
        }
    }
    return out;
}

bool looksLikeNonArticle(std::string_view lowered)
{
    constexpr std::array<std::string_view, 4> markers { "unsubscribe", "pixel", "track", "open." };
    constexpr std::array<std::string_view, 4> imageEndings { ".png", ".jpg", ".gif", ".svg" };
    for (const auto marker : markers) {
        if (lowered.find(marker) != std::string_view::npos)
            return true;
    }
    for (const auto ending : imageEndings) {
        if (lowered.ends_with(ending))
            return true;
    }
    return false;
}

bool isWebLink(std::string_view lowered) { return lowered.starts_with("http://") || lowered.starts_with("https://"); }

// The first `length` bytes of `text` and "…", in a string of just that size: every message keeps
// its snippet, and one appended to grew to twice its size.
std::string cutWithEllipsis(std::string_view text, std::size_t length)
{
    constexpr std::string_view ellipsis = "\u2026";
    std::string snippet;
    snippet.reserve(length + ellipsis.size());
    snippet.append(text.substr(0, length)).append(ellipsis);
    return snippet;
}

} // namespace

MailMessage MailMessage::make(MailMessage fields)
{
    if (fields.snippet.empty() && !fields.plainTextBody.empty())
        fields.snippet = makeSnippet(fields.plainTextBody.value(), snippetLength);
    return fields;
}

std::string MailMessage::makeSnippet(std::string_view text, std::size_t maxLength)
{
    // Only the start of a long body can show, so a piece of it is tried first, cut before a
    // printable ASCII character or another character that is no white space (a Japanese or
    // Chinese body may hold no ASCII letter at all). Collapsing the piece gives the start of the
    // collapsed body, and trimming the body's end never reaches into it, as that character is no
    // white space. When the trimmed piece holds more than `maxLength` characters, its first
    // `maxLength` are the body's (a character boundary depends on nothing after it) and the body
    // has more. A piece of two bytes a character is enough for most Latin text, Turkish included;
    // one of eight for the rest (three-byte characters, long runs of blanks).
    for (const std::size_t pieceBytesPerCharacter : { std::size_t { 2 }, std::size_t { 8 } }) {
        if (maxLength >= text.size() / pieceBytesPerCharacter)
            break;
        // Read with 32-bit offsets, as ICU does; a longer body is collapsed whole below.
        const auto readable = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
        const std::size_t start = (maxLength + 1) * pieceBytesPerCharacter;
        std::int32_t cut = start < static_cast<std::size_t>(readable) ? static_cast<std::int32_t>(start) : readable;
        while (cut < readable) {
            const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(cut)]);
            if (byte < 0x80) {
                if (byte > ' ' && byte < 0x7F)
                    break;
                ++cut;
                continue;
            }
            // A byte inside a sequence or outside UTF-8 reads as negative and is passed over.
            std::int32_t next = cut;
            UChar32 c = 0;
            U8_NEXT(text.data(), next, readable, c);
            if (c >= 0 && !u_isUWhiteSpace(c))
                break;
            cut = next;
        }
        if (cut < readable) {
            const auto piece = reruvaz::text::trimWhitespaceAndNewlines(
                collapsedWhiteSpace(text.substr(0, static_cast<std::size_t>(cut))));
            const std::size_t length = reruvaz::text::graphemePrefixLength(piece, maxLength);
            if (length < piece.size())
                return cutWithEllipsis(piece, length);
        }
    }
    const auto collapsed = reruvaz::text::trimWhitespaceAndNewlines(collapsedWhiteSpace(text));
    const std::size_t length = reruvaz::text::graphemePrefixLength(collapsed, maxLength);
    if (length == collapsed.size())
        return collapsed;
    return cutWithEllipsis(collapsed, length);
}

std::optional<std::string> MailMessage::primaryArticleURL() const
{
    // A present but empty HTML body is still the source: the plain-text body of such a message is
    // not where its article link would be.
    std::string read;
    const std::string_view source = htmlBody ? htmlBody.view(read) : plainTextBody.view(read);
    for (auto& link : detectLinks(source)) {
        const auto lowered = reruvaz::text::lowercased(link);
        if (!isWebLink(lowered) || looksLikeNonArticle(lowered))
            continue;
        // In markup "&" is written "&amp;"; left so, the link's parameters would not be parameters
        // (and tracking ones could not be cleaned off).
        if (htmlBody)
            return reruvaz::text::replacingAll(link, "&amp;", "&");
        return std::move(link);
    }
    return std::nullopt;
}

namespace {

// The one list of the stored fields, for both outputs below: every field under its key, the keys
// in byte order (the order in which the pretty form writes them), absent optionals left out,
// arrays always written.
template <class Out> void encodeFields(const MailMessage& message, Out& out)
{
    out.text("accountID", message.accountID.string());
    if (message.aiSummary)
        out.text("aiSummary", *message.aiSummary);
    out.records("attachments", message.attachments);
    out.text("category", toRaw(message.category));
    out.records("cc", message.cc);
    out.text("date", reruvaz::formatIso8601(message.date));
    if (message.extractedInvoice)
        out.record("extractedInvoice", *message.extractedInvoice);
    if (message.extractedOTP)
        out.text("extractedOTP", *message.extractedOTP);
    out.record("from", message.from);
    if (message.htmlBody)
        out.storedText("htmlBody", message.htmlBody);
    out.text("id", message.id.string());
    if (message.inReplyTo)
        out.text("inReplyTo", *message.inReplyTo);
    out.boolean("isMuted", message.isMuted);
    out.boolean("isRead", message.isRead);
    out.boolean("isSample", message.isSample);
    out.boolean("isStarred", message.isStarred);
    out.uuids("labelIDs", message.labelIDs);
    if (message.listUnsubscribeMailto)
        out.text("listUnsubscribeMailto", *message.listUnsubscribeMailto);
    if (message.listUnsubscribeURL)
        out.text("listUnsubscribeURL", *message.listUnsubscribeURL);
    out.text("mailbox", toRaw(message.mailbox));
    out.text("messageIDHeader", message.messageIDHeader);
    out.storedText("plainTextBody", message.plainTextBody);
    out.records("pluginBadges", message.pluginBadges);
    out.record("privacyReport", message.privacyReport);
    if (message.rawSourcePreview)
        out.storedText("rawSourcePreview", message.rawSourcePreview);
    out.texts("references", message.references);
    if (message.remoteFolderName)
        out.text("remoteFolderName", *message.remoteFolderName);
    if (message.replyTo)
        out.record("replyTo", *message.replyTo);
    out.text("snippet", message.snippet);
    if (message.snoozedUntil)
        out.text("snoozedUntil", reruvaz::formatIso8601(*message.snoozedUntil));
    out.text("subject", message.subject);
    out.text("threadID", message.threadID);
    out.records("to", message.to);
    if (message.trackingToken)
        out.text("trackingToken", *message.trackingToken);
    out.integer("uid", message.uid);
}

// Builds the record as one JSON value.
struct ValueOut {
    nlohmann::json json = nlohmann::json::object();

    void text(std::string_view key, std::string_view value) { json[std::string(key)] = value; }
    void storedText(std::string_view key, const MailStoredText& value) { json[std::string(key)] = value.value(); }
    void boolean(std::string_view key, bool value) { json[std::string(key)] = value; }
    void integer(std::string_view key, std::uint32_t value) { json[std::string(key)] = value; }
    void texts(std::string_view key, const std::vector<std::string>& values) { json[std::string(key)] = values; }
    void uuids(std::string_view key, const std::vector<reruvaz::Uuid>& values)
    {
        json[std::string(key)] = coding::arrayJson(values, coding::uuidJson);
    }
    template <class T> void record(std::string_view key, const T& value) { json[std::string(key)] = value.toJSON(); }
    template <class T> void records(std::string_view key, const std::vector<T>& values)
    {
        json[std::string(key)] = coding::arrayJson(values, [](const T& value) { return value.toJSON(); });
    }
};

// Writes the record's pretty text straight from its fields: the bodies are never copied into a
// value first.
struct TextOut {
    reruvaz::JsonPrettyWriter& writer;
    // A body written from memory, and where its escaped text lies in the output: most bodies are
    // a piece of the raw-source preview written after them (a part sent as it is), and that piece
    // of the preview is copied from there instead of escaped a second time.
    struct WrittenBody {
        const MailStoredText* body = nullptr;
        reruvaz::JsonPrettyWriter::Written written;
    };
    std::array<WrittenBody, 2> bodies {};
    std::size_t bodyCount = 0;

    void text(std::string_view key, std::string_view value)
    {
        writer.key(key);
        writer.string(value);
    }
    // A text left in the loaded file is copied as it stands there when it is in the writer's form,
    // so the bytes are those the writer would give, without decoding. One escaped otherwise (a
    // long text of a file another writer made) is decoded and written in the writer's form.
    void storedText(std::string_view key, const MailStoredText& value)
    {
        writer.key(key);
        if (const auto text = value.inMemory()) {
            const WrittenBody* within = nullptr;
            std::size_t offset = 0;
            for (std::size_t i = 0; i < bodyCount; ++i) {
                const auto at = bodies[i].body->offsetWithin(value);
                if (at && (!within || bodies[i].body->size() > within->body->size())) {
                    within = &bodies[i];
                    offset = *at;
                }
            }
            if (within)
                writer.stringWithPiece(*text, offset, within->body->size(), within->written);
            else
                writer.string(*text);
            if (bodyCount < bodies.size())
                bodies[bodyCount++] = { &value, writer.lastString() };
            return;
        }
        const std::string escaped = value.escapedInFile().value_or(std::string());
        if (isWritersEscapedForm(escaped))
            writer.escapedString(escaped);
        else
            writer.string(decodeEscapedJsonText(escaped));
    }
    void boolean(std::string_view key, bool value)
    {
        writer.key(key);
        writer.boolean(value);
    }
    void integer(std::string_view key, std::int64_t value)
    {
        writer.key(key);
        writer.integer(value);
    }
    void texts(std::string_view key, const std::vector<std::string>& values)
    {
        writer.key(key);
        writer.beginArray();
        for (const auto& value : values)
            writer.string(value);
        writer.endArray();
    }
    void uuids(std::string_view key, const std::vector<reruvaz::Uuid>& values)
    {
        writer.key(key);
        writer.beginArray();
        for (const auto& value : values)
            writer.string(value.string());
        writer.endArray();
    }
    template <class T> void record(std::string_view key, const T& value)
    {
        writer.key(key);
        write(value);
    }
    template <class T> void records(std::string_view key, const std::vector<T>& values)
    {
        writer.key(key);
        writer.beginArray();
        for (const auto& value : values)
            write(value);
        writer.endArray();
    }
    // A record with a list of its fields is written straight from them: building its value (a map
    // of strings) and freeing it again cost a save's encoders half of their time besides
    // escaping the bodies. The others are written from their value.
    template <class T> void write(const T& value)
    {
        if constexpr (requires { value.encodeFields(*this); }) {
            writer.beginObject();
            value.encodeFields(*this);
            writer.endObject();
        } else {
            writer.value(value.toJSON());
        }
    }
};

} // namespace

nlohmann::json MailMessage::toJSON() const
{
    ValueOut out;
    encodeFields(*this, out);
    return std::move(out.json);
}

void MailMessage::writeJSON(reruvaz::JsonPrettyWriter& writer) const
{
    writer.beginObject();
    TextOut out { writer };
    encodeFields(*this, out);
    writer.endObject();
}

MailMessage MailMessage::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailMessage");
    MailMessageDecoder decoder(context);
    for (const auto& [key, value] : json.items())
        decoder.member(key, nlohmann::json(value));
    return decoder.finish();
}

MailMessage MailMessage::fromJSON(nlohmann::json&& json, const MailDecodingContext& context)
{
    // The bodies and the raw preview are nearly all the bytes of a stored message: they are moved
    // out of the value, not copied.
    coding::requireObject(json, "MailMessage");
    MailMessageDecoder decoder(context);
    for (auto& [key, value] : json.items())
        decoder.member(key, std::move(value));
    return decoder.finish();
}

} // namespace zevezazi
