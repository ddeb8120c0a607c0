#include "ZeveZaziCore/Models/MailMessageDecoder.h"

#include <algorithm>
#include <array>
#include <limits>

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {

using Json = nlohmann::json;
using Context = MailDecodingContext;

// Each reader sets its field from a value, or back to the field's default for null.
using FieldReader = void (*)(MailMessage& message, Json&& value, const Context& context);

struct Field {
    std::string_view key;
    FieldReader read;
};

std::string textOr(Json&& value, std::string_view key, std::string_view fallback)
{
    return value.is_null() ? std::string(fallback) : coding::takeString(std::move(value), key);
}

std::optional<std::string> optionalText(Json&& value, std::string_view key)
{
    if (value.is_null())
        return std::nullopt;
    return coding::takeString(std::move(value), key);
}

bool flag(const Json& value, std::string_view key) { return !value.is_null() && coding::asBool(value, key); }

const Json& object(const Json& value, std::string_view key)
{
    if (!value.is_object())
        throw MailDecodingError(key, "expected an object");
    return value;
}

template <class T> std::vector<T> records(const Json& value, std::string_view key, const Context& context)
{
    if (value.is_null())
        return {};
    return coding::asArray<T>(value, key, [&](const Json& element) { return T::fromJSON(element, context); });
}

// In the order the record reads its fields: when several fail, the first of them is named.
constexpr std::array<Field, MailMessageDecoder::fieldCount> kFields { {
    { "id",
        [](MailMessage& m, Json&& v, const Context&) {
            m.id = v.is_null() ? reruvaz::Uuid() : coding::asUuid(v, "id");
        } },
    { "accountID",
        [](MailMessage& m, Json&& v, const Context&) {
            m.accountID = v.is_null() ? reruvaz::Uuid() : coding::asUuid(v, "accountID");
        } },
    { "uid",
        [](MailMessage& m, Json&& v, const Context&) {
            const auto uid = v.is_null() ? 0 : coding::asInteger(v, "uid");
            if (uid < 0 || uid > std::numeric_limits<std::uint32_t>::max())
                throw MailDecodingError("uid", "integer out of range");
            m.uid = static_cast<std::uint32_t>(uid);
        } },
    { "messageIDHeader",
        [](MailMessage& m, Json&& v, const Context&) {
            m.messageIDHeader = textOr(std::move(v), "messageIDHeader", {});
        } },
    { "inReplyTo",
        [](MailMessage& m, Json&& v, const Context&) { m.inReplyTo = optionalText(std::move(v), "inReplyTo"); } },
    { "references",
        [](MailMessage& m, Json&& v, const Context&) {
            m.references = v.is_null() ? std::vector<std::string>()
                                       : coding::asArray<std::string>(v, "references",
                                           [](const Json& e) { return coding::asString(e, "references"); });
        } },
    { "threadID", [](MailMessage& m, Json&& v, const Context&) { m.threadID = textOr(std::move(v), "threadID", {}); } },
    { "mailbox",
        [](MailMessage& m, Json&& v, const Context&) {
            m.mailbox = v.is_null() ? MailMailboxKind::inbox
                                    : coding::asEnum<MailMailboxKind>(v, "mailbox", mailMailboxKindFromRaw);
        } },
    { "from",
        [](MailMessage& m, Json&& v, const Context& c) {
            m.from = v.is_null() ? MailAddress() : MailAddress::fromJSON(object(v, "from"), c);
        } },
    { "to", [](MailMessage& m, Json&& v, const Context& c) { m.to = records<MailAddress>(v, "to", c); } },
    { "cc", [](MailMessage& m, Json&& v, const Context& c) { m.cc = records<MailAddress>(v, "cc", c); } },
    { "replyTo",
        [](MailMessage& m, Json&& v, const Context& c) {
            m.replyTo = v.is_null() ? std::nullopt : std::optional(MailAddress::fromJSON(object(v, "replyTo"), c));
        } },
    { "subject",
        [](MailMessage& m, Json&& v, const Context&) { m.subject = textOr(std::move(v), "subject", "(No Subject)"); } },
    { "date",
        [](MailMessage& m, Json&& v, const Context&) {
            m.date = v.is_null() ? reruvaz::TimePoint() : coding::asDate(v, "date");
        } },
    { "plainTextBody",
        [](MailMessage& m, Json&& v, const Context&) { m.plainTextBody = textOr(std::move(v), "plainTextBody", {}); } },
    { "snippet", [](MailMessage& m, Json&& v, const Context&) { m.snippet = textOr(std::move(v), "snippet", {}); } },
    { "htmlBody",
        [](MailMessage& m, Json&& v, const Context&) { m.htmlBody = optionalText(std::move(v), "htmlBody"); } },
    { "attachments",
        [](MailMessage& m, Json&& v, const Context& c) {
            m.attachments = records<MailAttachment>(v, "attachments", c);
        } },
    { "isRead", [](MailMessage& m, Json&& v, const Context&) { m.isRead = flag(v, "isRead"); } },
    { "isStarred", [](MailMessage& m, Json&& v, const Context&) { m.isStarred = flag(v, "isStarred"); } },
    { "snoozedUntil",
        [](MailMessage& m, Json&& v, const Context&) {
            m.snoozedUntil = v.is_null() ? std::nullopt : std::optional(coding::asDate(v, "snoozedUntil"));
        } },
    { "category",
        [](MailMessage& m, Json&& v, const Context&) {
            m.category = v.is_null() ? SmartSplitCategory::primary
                                     : coding::asEnum<SmartSplitCategory>(v, "category", smartSplitCategoryFromRaw);
        } },
    { "privacyReport",
        [](MailMessage& m, Json&& v, const Context& c) {
            m.privacyReport
                = v.is_null() ? MailPrivacyReport() : MailPrivacyReport::fromJSON(object(v, "privacyReport"), c);
        } },
    { "extractedOTP",
        [](MailMessage& m, Json&& v, const Context&) { m.extractedOTP = optionalText(std::move(v), "extractedOTP"); } },
    { "extractedInvoice",
        [](MailMessage& m, Json&& v, const Context& c) {
            m.extractedInvoice = v.is_null()
                ? std::nullopt
                : std::optional(MailInvoiceInfo::fromJSON(object(v, "extractedInvoice"), c));
        } },
    { "listUnsubscribeURL",
        [](MailMessage& m, Json&& v, const Context&) {
            m.listUnsubscribeURL = optionalText(std::move(v), "listUnsubscribeURL");
        } },
    { "listUnsubscribeMailto",
        [](MailMessage& m, Json&& v, const Context&) {
            m.listUnsubscribeMailto = optionalText(std::move(v), "listUnsubscribeMailto");
        } },
    { "aiSummary",
        [](MailMessage& m, Json&& v, const Context&) { m.aiSummary = optionalText(std::move(v), "aiSummary"); } },
    { "isSample", [](MailMessage& m, Json&& v, const Context&) { m.isSample = flag(v, "isSample"); } },
    { "labelIDs",
        [](MailMessage& m, Json&& v, const Context&) {
            m.labelIDs = v.is_null() ? std::vector<reruvaz::Uuid>()
                                     : coding::asArray<reruvaz::Uuid>(
                                         v, "labelIDs", [](const Json& e) { return coding::asUuid(e, "labelIDs"); });
        } },
    { "isMuted", [](MailMessage& m, Json&& v, const Context&) { m.isMuted = flag(v, "isMuted"); } },
    { "rawSourcePreview",
        [](MailMessage& m, Json&& v, const Context&) {
            m.rawSourcePreview = optionalText(std::move(v), "rawSourcePreview");
        } },
    { "remoteFolderName",
        [](MailMessage& m, Json&& v, const Context&) {
            m.remoteFolderName = optionalText(std::move(v), "remoteFolderName");
        } },
    { "trackingToken",
        [](MailMessage& m, Json&& v, const Context&) {
            m.trackingToken = optionalText(std::move(v), "trackingToken");
        } },
    { "pluginBadges",
        [](MailMessage& m, Json&& v, const Context& c) {
            m.pluginBadges = records<MailPluginBadge>(v, "pluginBadges", c);
        } },
} };

constexpr std::size_t indexOf(std::string_view key)
{
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].key == key)
            return i;
    return kFields.size();
}

constexpr std::size_t idField = indexOf("id");
constexpr std::size_t accountField = indexOf("accountID");
constexpr std::size_t fromField = indexOf("from");
constexpr std::size_t dateField = indexOf("date");

// The field indices by key, for a binary search over the keys.
constexpr auto kByKey = [] {
    std::array<std::pair<std::string_view, std::size_t>, kFields.size()> byKey {};
    for (std::size_t i = 0; i < kFields.size(); ++i)
        byKey[i] = { kFields[i].key, i };
    std::sort(byKey.begin(), byKey.end());
    return byKey;
}();

} // namespace

MailMessageDecoder::MailMessageDecoder(const MailDecodingContext& context)
    : m_context(context)
{
}

void MailMessageDecoder::reset()
{
    m_message = MailMessage();
    m_present.reset();
    m_errors.clear();
}

void MailMessageDecoder::member(std::string_view key, nlohmann::json&& value)
{
    const auto found = std::lower_bound(kByKey.begin(), kByKey.end(), key,
        [](const std::pair<std::string_view, std::size_t>& entry, std::string_view wanted) {
            return entry.first < wanted;
        });
    if (found == kByKey.end() || found->first != key)
        return; // a member a later version may add
    const std::size_t index = found->second;
    std::erase_if(m_errors, [&](const auto& error) { return error.first == index; });
    const bool present = !value.is_null();
    try {
        kFields[index].read(m_message, std::move(value), m_context);
        m_present[index] = present;
    } catch (const MailDecodingError& error) {
        m_errors.emplace_back(index, error);
    }
}

bool MailMessageDecoder::isStoredTextMember(std::string_view key)
{
    return key == "htmlBody" || key == "plainTextBody" || key == "rawSourcePreview";
}

void MailMessageDecoder::storedText(std::string_view key, MailStoredText text)
{
    const std::size_t index = indexOf(key);
    MailStoredText* field = key == "htmlBody" ? &m_message.htmlBody
        : key == "plainTextBody"              ? &m_message.plainTextBody
        : key == "rawSourcePreview"           ? &m_message.rawSourcePreview
                                              : nullptr;
    if (!field || index == kFields.size())
        return;
    std::erase_if(m_errors, [&](const auto& error) { return error.first == index; });
    *field = std::move(text);
    m_present[index] = true;
}

MailMessage MailMessageDecoder::finish()
{
    if (!m_present[accountField])
        m_errors.emplace_back(accountField, MailDecodingError("accountID", "missing"));
    if (!m_present[fromField])
        m_errors.emplace_back(fromField, MailDecodingError("from", "missing"));
    if (!m_errors.empty()) {
        const auto first = std::min_element(
            m_errors.begin(), m_errors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const MailDecodingError error = first->second;
        reset();
        throw error;
    }
    if (!m_present[idField])
        m_message.id = m_context.newId();
    if (!m_present[dateField])
        m_message.date = m_context.now();
    // A body left in its file is not read for a blank snippet: loading would then read every such
    // body whole (one of a gigabyte costs a gigabyte), where it is meant to read none. The snippet
    // stays blank, as a blank body gives it; the list shows no preview line for it.
    auto message = m_message.plainTextBody.isInFile() ? std::move(m_message) : MailMessage::make(std::move(m_message));
    reset();
    return message;
}

} // namespace zevezazi
