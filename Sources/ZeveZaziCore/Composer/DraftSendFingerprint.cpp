#include "ZeveZaziCore/Composer/DraftSendFingerprint.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "ReruVaz/Encoding/ZirnChecksum.h"

namespace zevezazi {

namespace {

void appendNumber(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Each field with its length in front, so that no two drafts give the same bytes ("ab" + "c"
// and "a" + "bc" differ).
void appendField(std::string& out, std::string_view field)
{
    appendNumber(out, static_cast<std::int64_t>(field.size()));
    out += ':';
    out += field;
}

} // namespace

std::string draftSendFingerprint(const MailDraft& draft)
{
    std::string bytes;
    appendField(bytes, draft.accountID ? draft.accountID->string() : std::string());
    for (const std::string* field : { &draft.to, &draft.cc, &draft.bcc, &draft.subject, &draft.bodyText })
        appendField(bytes, *field);
    appendNumber(bytes, static_cast<std::int64_t>(draft.attachmentPaths.size()));
    for (const std::string& path : draft.attachmentPaths) {
        appendField(bytes, path);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        const auto changed = error ? std::filesystem::file_time_type {} : std::filesystem::last_write_time(path, error);
        if (error) {
            bytes += '-';
            continue;
        }
        bytes += '+';
        appendNumber(bytes, static_cast<std::int64_t>(size));
        bytes += '@';
        appendNumber(bytes, static_cast<std::int64_t>(changed.time_since_epoch().count()));
    }
    return reruvaz::ZirnChecksum::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace zevezazi
