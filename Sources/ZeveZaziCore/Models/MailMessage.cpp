#include "ZeveZaziCore/Models/MailMessage.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailLinkDetector.h"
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
    for (int32_t i = 0; i < length;) {
        const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        const int32_t start = i;
        bool blank = false;
        if (byte < 0x80) {
            blank = byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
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

const nlohmann::json* nested(const nlohmann::json& json, std::string_view key)
{
    const auto* value = coding::member(json, key);
    if (value && !value->is_object())
        throw MailDecodingError(key, "expected an object");
    return value;
}

std::vector<MailAddress> addressesOr(
    const nlohmann::json& json, std::string_view key, const MailDecodingContext& context)
{
    return coding::arrayOr<MailAddress>(
        json, key, {}, [&](const nlohmann::json& element) { return MailAddress::fromJSON(element, context); });
}

} // namespace

MailMessage MailMessage::make(MailMessage fields)
{
    if (fields.snippet.empty())
        fields.snippet = makeSnippet(fields.plainTextBody, snippetLength);
    return fields;
}

std::string MailMessage::makeSnippet(std::string_view text, std::size_t maxLength)
{
    const auto collapsed = reruvaz::text::trimWhitespaceAndNewlines(collapsedWhiteSpace(text));
    auto prefix = reruvaz::text::graphemePrefix(collapsed, maxLength);
    if (prefix.size() == collapsed.size())
        return collapsed;
    prefix += "\u2026";
    return prefix;
}

std::optional<std::string> MailMessage::primaryArticleURL() const
{
    // A present but empty HTML body is still the source: the plain-text body of such a message is
    // not where its article link would be.
    const std::string_view source = htmlBody ? std::string_view(*htmlBody) : std::string_view(plainTextBody);
    for (auto& link : detectLinks(source)) {
        const auto lowered = reruvaz::text::lowercased(link);
        if (isWebLink(lowered) && !looksLikeNonArticle(lowered))
            return std::move(link);
    }
    return std::nullopt;
}

nlohmann::json MailMessage::toJSON() const
{
    using coding::Json;
    const auto encode = [](const auto& record) { return record.toJSON(); };
    Json json = Json::object();
    json["id"] = coding::uuidJson(id);
    json["accountID"] = coding::uuidJson(accountID);
    json["uid"] = uid;
    json["messageIDHeader"] = messageIDHeader;
    coding::putOptional(json, "inReplyTo", inReplyTo);
    json["references"] = references;
    json["threadID"] = threadID;
    json["mailbox"] = toRaw(mailbox);
    json["from"] = from.toJSON();
    json["to"] = coding::arrayJson(to, encode);
    json["cc"] = coding::arrayJson(cc, encode);
    coding::putOptional(json, "replyTo", replyTo, encode);
    json["subject"] = subject;
    json["date"] = coding::dateJson(date);
    json["snippet"] = snippet;
    json["plainTextBody"] = plainTextBody;
    coding::putOptional(json, "htmlBody", htmlBody);
    json["attachments"] = coding::arrayJson(attachments, encode);
    json["isRead"] = isRead;
    json["isStarred"] = isStarred;
    coding::putOptional(json, "snoozedUntil", snoozedUntil, coding::dateJson);
    json["category"] = toRaw(category);
    json["privacyReport"] = privacyReport.toJSON();
    coding::putOptional(json, "extractedOTP", extractedOTP);
    coding::putOptional(json, "extractedInvoice", extractedInvoice, encode);
    coding::putOptional(json, "listUnsubscribeURL", listUnsubscribeURL);
    coding::putOptional(json, "listUnsubscribeMailto", listUnsubscribeMailto);
    coding::putOptional(json, "aiSummary", aiSummary);
    json["isSample"] = isSample;
    json["labelIDs"] = coding::arrayJson(labelIDs, coding::uuidJson);
    json["isMuted"] = isMuted;
    coding::putOptional(json, "rawSourcePreview", rawSourcePreview);
    coding::putOptional(json, "remoteFolderName", remoteFolderName);
    coding::putOptional(json, "trackingToken", trackingToken);
    json["pluginBadges"] = coding::arrayJson(pluginBadges, encode);
    return json;
}

MailMessage MailMessage::fromJSON(const nlohmann::json& json, const MailDecodingContext& context)
{
    return make(readFields(json, context));
}

MailMessage MailMessage::fromJSON(nlohmann::json&& json, const MailDecodingContext& context)
{
    // The bodies and the raw preview are nearly all the bytes of a stored message: moving them out
    // of the parsed document instead of copying them makes reading the messages file markedly
    // faster. A value of the wrong type stays where it is, for the reader to reject.
    coding::requireObject(json, "MailMessage");
    const auto take = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        auto text = std::move(found->get_ref<std::string&>());
        *found = nullptr;
        return text;
    };
    auto plainTextBody = take("plainTextBody");
    auto htmlBody = take("htmlBody");
    auto rawSourcePreview = take("rawSourcePreview");
    auto message = readFields(json, context);
    if (plainTextBody)
        message.plainTextBody = std::move(*plainTextBody);
    if (htmlBody)
        message.htmlBody = std::move(htmlBody);
    if (rawSourcePreview)
        message.rawSourcePreview = std::move(rawSourcePreview);
    return make(std::move(message));
}

MailMessage MailMessage::readFields(const nlohmann::json& json, const MailDecodingContext& context)
{
    coding::requireObject(json, "MailMessage");
    MailMessage message;
    message.id = coding::uuidOr(json, "id", context.newId);
    message.accountID = coding::requiredUuid(json, "accountID");
    const auto uid = coding::integerOr(json, "uid", 0);
    if (uid < 0 || uid > std::numeric_limits<std::uint32_t>::max())
        throw MailDecodingError("uid", "integer out of range");
    message.uid = static_cast<std::uint32_t>(uid);
    message.messageIDHeader = coding::stringOr(json, "messageIDHeader", {});
    message.inReplyTo = coding::optionalString(json, "inReplyTo");
    message.references = coding::stringsOr(json, "references", {});
    message.threadID = coding::stringOr(json, "threadID", {});
    message.mailbox = coding::enumOr(json, "mailbox", MailMailboxKind::inbox, mailMailboxKindFromRaw);
    const auto* from = nested(json, "from");
    if (!from)
        throw MailDecodingError("from", "missing");
    message.from = MailAddress::fromJSON(*from, context);
    message.to = addressesOr(json, "to", context);
    message.cc = addressesOr(json, "cc", context);
    if (const auto* replyTo = nested(json, "replyTo"))
        message.replyTo = MailAddress::fromJSON(*replyTo, context);
    message.subject = coding::stringOr(json, "subject", "(No Subject)");
    message.date = coding::dateOr(json, "date", context.now());
    message.plainTextBody = coding::stringOr(json, "plainTextBody", {});
    message.snippet = coding::stringOr(json, "snippet", {});
    message.htmlBody = coding::optionalString(json, "htmlBody");
    message.attachments = coding::arrayOr<MailAttachment>(json, "attachments", {},
        [&](const nlohmann::json& element) { return MailAttachment::fromJSON(element, context); });
    message.isRead = coding::boolOr(json, "isRead", false);
    message.isStarred = coding::boolOr(json, "isStarred", false);
    message.snoozedUntil = coding::optionalDate(json, "snoozedUntil");
    message.category = coding::enumOr(json, "category", SmartSplitCategory::primary, smartSplitCategoryFromRaw);
    if (const auto* report = nested(json, "privacyReport"))
        message.privacyReport = MailPrivacyReport::fromJSON(*report, context);
    message.extractedOTP = coding::optionalString(json, "extractedOTP");
    if (const auto* invoice = nested(json, "extractedInvoice"))
        message.extractedInvoice = MailInvoiceInfo::fromJSON(*invoice, context);
    message.listUnsubscribeURL = coding::optionalString(json, "listUnsubscribeURL");
    message.listUnsubscribeMailto = coding::optionalString(json, "listUnsubscribeMailto");
    message.aiSummary = coding::optionalString(json, "aiSummary");
    message.isSample = coding::boolOr(json, "isSample", false);
    message.labelIDs = coding::uuidsOr(json, "labelIDs", {});
    message.isMuted = coding::boolOr(json, "isMuted", false);
    message.rawSourcePreview = coding::optionalString(json, "rawSourcePreview");
    message.remoteFolderName = coding::optionalString(json, "remoteFolderName");
    message.trackingToken = coding::optionalString(json, "trackingToken");
    message.pluginBadges = coding::arrayOr<MailPluginBadge>(json, "pluginBadges", {},
        [&](const nlohmann::json& element) { return MailPluginBadge::fromJSON(element, context); });
    return message;
}

} // namespace zevezazi
