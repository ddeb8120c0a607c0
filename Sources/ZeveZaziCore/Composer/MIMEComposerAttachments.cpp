// The attachment parts of outgoing messages: MIME types by file-name extension and the
// file-name parameters of Content-Type and Content-Disposition.

#include <map>

#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ZeveZaziCore/Composer/MIMEComposerSupport.h"

namespace zevezazi::mimecomposer {

namespace {

// Longest extended parameter section, so that "filename*12*=" and the value share one line.
constexpr std::size_t maxParameterSectionLength = 56;

} // namespace

std::string asciiLowercased(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return lower;
}

// No platform type registry here: the extensions mail users attach most, else octet-stream.
std::string mimeTypeFor(const std::filesystem::path& path)
{
    static const std::map<std::string, std::string_view, std::less<>> types = {
        { "7z", "application/x-7z-compressed" },
        { "aac", "audio/aac" },
        { "avi", "video/x-msvideo" },
        { "bmp", "image/bmp" },
        { "csv", "text/csv" },
        { "doc", "application/msword" },
        { "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { "epub", "application/epub+zip" },
        { "gif", "image/gif" },
        { "gz", "application/gzip" },
        { "heic", "image/heic" },
        { "htm", "text/html" },
        { "html", "text/html" },
        { "ics", "text/calendar" },
        { "jpeg", "image/jpeg" },
        { "jpg", "image/jpeg" },
        { "json", "application/json" },
        { "m4a", "audio/mp4" },
        { "md", "text/markdown" },
        { "mov", "video/quicktime" },
        { "mp3", "audio/mpeg" },
        { "mp4", "video/mp4" },
        { "odp", "application/vnd.oasis.opendocument.presentation" },
        { "ods", "application/vnd.oasis.opendocument.spreadsheet" },
        { "odt", "application/vnd.oasis.opendocument.text" },
        { "ogg", "audio/ogg" },
        { "pdf", "application/pdf" },
        { "png", "image/png" },
        { "ppt", "application/vnd.ms-powerpoint" },
        { "pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" },
        { "rar", "application/x-rar-compressed" },
        { "rtf", "text/rtf" },
        { "svg", "image/svg+xml" },
        { "tar", "application/x-tar" },
        { "tif", "image/tiff" },
        { "tiff", "image/tiff" },
        { "txt", "text/plain" },
        { "vcf", "text/vcard" },
        { "wav", "audio/wav" },
        { "webm", "video/webm" },
        { "webp", "image/webp" },
        { "xls", "application/vnd.ms-excel" },
        { "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
        { "xml", "application/xml" },
        { "zip", "application/zip" },
    };
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const auto found = types.find(asciiLowercased(extension));
    return std::string(found != types.end() ? found->second : "application/octet-stream");
}

// A file-name parameter: a plain quoted value when it is short printable ASCII, otherwise the
// RFC 2231 extended form in UTF-8, cut into numbered sections between whole characters so that
// every section fits one folded line.
std::vector<std::string> fileNameParameter(std::string_view attribute, std::string_view value)
{
    const std::string plain = std::string(attribute) + "=\"" + std::string(value) + "\"";
    // Readers decode encoded words even in a quoted file name, so one that looks encoded is
    // written in the RFC 2231 form, which they take literally.
    if (isPrintableASCII(value) && value.find_first_of("\"\\") == std::string_view::npos && !looksEncoded(value)
        && plain.size() + 2 <= foldWidth)
        return { plain };
    std::vector<std::string> sections { "UTF-8''" };
    for (std::size_t i = 0; i < value.size();) {
        std::size_t next = i + 1;
        while (next < value.size() && (static_cast<unsigned char>(value[next]) & 0xC0) == 0x80)
            ++next;
        const std::string encoded = reruvaz::urlquery::percentEncoded(value.substr(i, next - i));
        if (sections.back().size() + encoded.size() > maxParameterSectionLength)
            sections.emplace_back();
        sections.back() += encoded;
        i = next;
    }
    if (sections.size() == 1)
        return { std::string(attribute) + "*=" + sections.front() };
    std::vector<std::string> pieces;
    for (std::size_t index = 0; index < sections.size(); ++index)
        pieces.push_back(std::string(attribute) + "*" + std::to_string(index) + "*=" + sections[index]);
    return pieces;
}

void appendParameters(HeaderField& field, std::string_view mainValue, const std::vector<std::string>& parameters)
{
    field.appendWord(std::string(mainValue) + ";");
    for (std::size_t i = 0; i < parameters.size(); ++i)
        field.appendWord(i + 1 < parameters.size() ? parameters[i] + ";" : parameters[i]);
}

} // namespace zevezazi::mimecomposer
