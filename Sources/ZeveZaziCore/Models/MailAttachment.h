#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// One attachment of a message. Identity is `id`, which the record keeps for life.
struct MailAttachment {
    reruvaz::Uuid id;
    std::string filename;
    std::string mimeType; // as the attachment's MIME part gave it
    std::int64_t byteSize = 0; // of the decoded content
    std::string sha256; // lower-case hexadecimal digest of the decoded content
    std::optional<std::string> localPath; // the saved copy in the attachments folder, if one was saved

    MailAttachment() = default;
    // Stores a negative size as 0. Reading JSON keeps the stored size as it is.
    MailAttachment(reruvaz::Uuid id, std::string filename, std::string mimeType, std::int64_t byteSize,
        std::string sha256, std::optional<std::string> localPath = std::nullopt);

    // Every field; "localPath" only when there is a saved copy.
    nlohmann::json toJSON() const;
    // The stored fields in key order, given to `out` (text, integer), for toJSON and for a
    // record's text.
    template <class Out> void encodeFields(Out& out) const
    {
        out.integer("byteSize", byteSize);
        out.text("filename", filename);
        out.text("id", id.string());
        if (localPath)
            out.text("localPath", *localPath);
        out.text("mimeType", mimeType);
        out.text("sha256", sha256);
    }
    // Every key but "localPath" is required.
    static MailAttachment fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailAttachment&, const MailAttachment&) = default;
};

} // namespace zevezazi
