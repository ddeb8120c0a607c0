#include "ReruVaz/Http/MultipartFormData.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

using FormErrorKind = MultipartFormError::Kind;

// A name inside a quoted-string: a '"' would end it early, so only what needs no escaping passes.
bool isQuotable(std::string_view text)
{
    return !text::holdsLineBreakOrNul(text) && text.find('"') == std::string_view::npos;
}

// RFC 2046 section 5.1.1: bchars, 1 to 70 of them, not ending in a blank.
bool isValidBoundary(std::string_view boundary)
{
    if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ')
        return false;
    for (const char c : boundary) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("'()+_,-./:=? ").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

Result<MultipartFormData, MultipartFormError> MultipartFormData::withBoundary(std::string boundary)
{
    if (!isValidBoundary(boundary))
        return fail(MultipartFormError { FormErrorKind::invalidBoundary, boundary });
    return MultipartFormData(std::move(boundary));
}

Result<void, MultipartFormError> MultipartFormData::addField(std::string_view name, std::string_view value)
{
    if (!isQuotable(name))
        return fail(MultipartFormError { FormErrorKind::invalidCharacter, std::string(name) });
    if (value.find('\0') != std::string_view::npos)
        return fail(MultipartFormError { FormErrorKind::invalidCharacter, std::string(name) });
    if (value.find(m_boundary) != std::string_view::npos)
        return fail(MultipartFormError { FormErrorKind::boundaryInContent, std::string(name) });
    m_body.append("--").append(m_boundary).append("\r\n");
    m_body.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n\r\n");
    m_body.append(value).append("\r\n");
    return {};
}

Result<void, MultipartFormError> MultipartFormData::addFile(
    std::string_view name, std::string_view filename, std::string_view mediaType, std::span<const std::uint8_t> bytes)
{
    if (!isQuotable(name) || !isQuotable(filename) || text::holdsLineBreakOrNul(mediaType))
        return fail(MultipartFormError { FormErrorKind::invalidCharacter, std::string(name) });
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (content.find(m_boundary) != std::string_view::npos)
        return fail(MultipartFormError { FormErrorKind::boundaryInContent, std::string(name) });
    m_body.append("--").append(m_boundary).append("\r\n");
    m_body.append("Content-Disposition: form-data; name=\"").append(name);
    m_body.append("\"; filename=\"").append(filename).append("\"\r\n");
    m_body.append("Content-Type: ").append(mediaType).append("\r\n\r\n");
    m_body.append(content).append("\r\n");
    return {};
}

std::string MultipartFormData::contentType() const
{
    // Blanks and the other specials RFC 2046 allows in a boundary are not token characters
    // (RFC 9110 section 5.6.2), so such a boundary must be quoted in the header.
    const bool isToken = m_boundary.find_first_of(" '()+,/:=?") == std::string::npos;
    return "multipart/form-data; boundary=" + (isToken ? m_boundary : "\"" + m_boundary + "\"");
}

std::string MultipartFormData::finish() &&
{
    m_body.append("--").append(m_boundary).append("--\r\n");
    return std::move(m_body);
}

} // namespace reruvaz
