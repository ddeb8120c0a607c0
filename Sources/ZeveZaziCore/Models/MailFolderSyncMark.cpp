#include "ZeveZaziCore/Models/MailFolderSyncMark.h"

#include <algorithm>
#include <limits>

#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

namespace {

std::uint32_t uidValue(std::int64_t value, std::string_view key)
{
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw MailDecodingError(std::string(key), "out of range");
    return static_cast<std::uint32_t>(value);
}

std::size_t baselineBytes(std::uint32_t count) { return (static_cast<std::size_t>(count) * 2 + 7) / 8; }

std::optional<ServerFlagsBaseline> baselineFromJSON(const nlohmann::json& json)
{
    const auto found = json.find("serverFlags");
    if (found == json.end() || !found->is_object())
        return std::nullopt;
    const auto first = found->find("firstUID");
    const auto count = found->find("count");
    const auto bits = found->find("bits");
    if (first == found->end() || count == found->end() || bits == found->end() || !first->is_number_unsigned()
        || !count->is_number_unsigned() || !bits->is_string())
        return std::nullopt;
    const std::uint64_t firstUID = first->get<std::uint64_t>();
    const std::uint64_t uids = count->get<std::uint64_t>();
    // The first UID alone is bounded first: a sum near 2^64 would wrap below the bound.
    if (firstUID == 0 || firstUID > std::numeric_limits<std::uint32_t>::max() || uids > ServerFlagsBaseline::maxCount
        || firstUID + uids - 1 > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    auto decoded = reruvaz::base64::decoded(bits->get<std::string>());
    if (!decoded || decoded->size() != baselineBytes(static_cast<std::uint32_t>(uids)))
        return std::nullopt;
    return ServerFlagsBaseline { static_cast<std::uint32_t>(firstUID), static_cast<std::uint32_t>(uids),
        std::move(*decoded) };
}

} // namespace

ServerFlagsBaseline ServerFlagsBaseline::covering(std::uint32_t first, std::uint32_t last)
{
    if (first == 0 || last < first || last - first >= maxCount)
        return {};
    const std::uint32_t count = last - first + 1;
    return { first, count, std::string(baselineBytes(count), '\0') };
}

std::pair<bool, bool> ServerFlagsBaseline::at(std::uint32_t uid) const
{
    const std::size_t bit = static_cast<std::size_t>(uid - firstUID) * 2;
    const auto byte = static_cast<unsigned char>(bits[bit / 8]);
    return { ((byte >> (bit % 8)) & 1) != 0, ((byte >> (bit % 8 + 1)) & 1) != 0 };
}

void ServerFlagsBaseline::set(std::uint32_t uid, bool isSeen, bool isFlagged)
{
    const std::size_t bit = static_cast<std::size_t>(uid - firstUID) * 2;
    auto byte = static_cast<unsigned char>(bits[bit / 8]);
    byte = static_cast<unsigned char>(byte & ~(3u << (bit % 8)));
    byte = static_cast<unsigned char>(
        byte | (static_cast<unsigned>(isSeen) << (bit % 8)) | (static_cast<unsigned>(isFlagged) << (bit % 8 + 1)));
    bits[bit / 8] = static_cast<char>(byte);
}

nlohmann::json MailFolderSyncMark::toJSON() const
{
    coding::Json json {
        { "accountID", coding::uuidJson(accountID) },
        { "folder", folder },
        { "highestUID", highestUID },
    };
    if (uidValidity)
        json["uidValidity"] = *uidValidity;
    if (lowestUID != 0)
        json["lowestUID"] = lowestUID;
    if (refetchMissing)
        json["refetchMissing"] = true;
    if (highestModSeq)
        json["highestModSeq"] = *highestModSeq;
    if (firstKnownUID != 0)
        json["firstKnownUID"] = firstKnownUID;
    if (confirmedGaps)
        json["confirmedGaps"] = *confirmedGaps;
    if (!refetchMessageIDs.empty())
        json["refetchMessageIDs"] = refetchMessageIDs;
    if (serverFlags)
        json["serverFlags"] = coding::Json { { "firstUID", serverFlags->firstUID }, { "count", serverFlags->count },
            { "bits", reruvaz::base64::encoded(serverFlags->bits) } };
    if (takeServerFlags)
        json["takeServerFlags"] = true;
    return json;
}

MailFolderSyncMark MailFolderSyncMark::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    coding::requireObject(json, "MailFolderSyncMark");
    MailFolderSyncMark mark;
    mark.accountID = coding::requiredUuid(json, "accountID");
    mark.folder = coding::requiredString(json, "folder");
    mark.highestUID = uidValue(coding::requiredInteger(json, "highestUID"), "highestUID");
    if (const auto validity = coding::optionalInteger(json, "uidValidity")) {
        mark.uidValidity = uidValue(*validity, "uidValidity");
        if (*mark.uidValidity == 0)
            throw MailDecodingError("uidValidity", "must not be 0");
    }
    if (const auto lowest = coding::optionalInteger(json, "lowestUID"))
        mark.lowestUID = uidValue(*lowest, "lowestUID");
    mark.refetchMissing = coding::boolOr(json, "refetchMissing", false);
    if (const auto firstKnown = coding::optionalInteger(json, "firstKnownUID"))
        mark.firstKnownUID = uidValue(*firstKnown, "firstKnownUID");
    // Another value only costs one more look at the server for what is missing.
    if (const auto gaps = json.find("confirmedGaps"); gaps != json.end() && gaps->is_number_unsigned()
        && gaps->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        mark.confirmedGaps = static_cast<std::uint32_t>(gaps->get<std::uint64_t>());
    if (const auto ids = json.find("refetchMessageIDs"); ids != json.end() && ids->is_array()
        && ids->size() <= maxRefetchMessageIDs
        && std::all_of(ids->begin(), ids->end(), [](const nlohmann::json& id) { return id.is_string(); })) {
        for (const auto& id : *ids)
            mark.refetchMessageIDs.push_back(id.get<std::string>());
    }
    // mod-sequence-value = 1*DIGIT, at most 2^63 - 1 (RFC 7162, section 7). Another value only
    // costs the next read of the folder's flags its shortcut, so it is dropped, not the mark.
    if (const auto modSeq = json.find("highestModSeq"); modSeq != json.end() && modSeq->is_number_integer()) {
        const bool inRange = modSeq->is_number_unsigned()
            ? modSeq->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            : modSeq->get<std::int64_t>() > 0;
        if (inRange && modSeq->get<std::uint64_t>() > 0)
            mark.highestModSeq = modSeq->get<std::uint64_t>();
    }
    // Only a whole one: a read against flags not the server's would apply changes never made.
    mark.serverFlags = baselineFromJSON(json);
    mark.takeServerFlags = coding::boolOr(json, "takeServerFlags", false);
    return mark;
}

bool MailFolderSyncMark::sameFolder(std::string_view a, std::string_view b)
{
    const auto isInbox = [](std::string_view name) { return reruvaz::text::equalsIgnoringCase(name, "INBOX"); };
    if (isInbox(a) || isInbox(b))
        return isInbox(a) && isInbox(b);
    return a == b;
}

std::string MailFolderSyncMark::canonicalFolder(const std::string& name)
{
    return reruvaz::text::equalsIgnoringCase(name, "INBOX") ? std::string("INBOX") : name;
}

} // namespace zevezazi

namespace zevezazi {

void MailFolderSyncMark::forgetServerFlags()
{
    highestModSeq.reset();
    serverFlags.reset();
    takeServerFlags = true;
}

std::uint32_t MailFolderSyncMark::missingUIDs(std::size_t storedInRange) const
{
    if (lowestUID == 0 || lowestUID > highestUID)
        return 0;
    const std::uint64_t range = std::uint64_t { highestUID } - lowestUID + 1;
    return storedInRange >= range ? 0 : static_cast<std::uint32_t>(range - storedInRange);
}

bool MailFolderSyncMark::hasUnconfirmedGaps(std::size_t storedInRange) const
{
    return highestUID > 0 && missingUIDs(storedInRange) > confirmedGaps.value_or(0);
}

} // namespace zevezazi
