// Body text of outgoing messages: line breaks, base64 lines, the text and HTML alternative,
// boundaries, dot-stuffing, the HTML part and its footer insertion.

#include <algorithm>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Composer/MIMEComposerSupport.h"
#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {

namespace mimecomposer {

namespace {

// Input bytes per encoded piece: a whole number of 57-byte lines (57 bytes give 76 characters).
constexpr std::size_t base64LineBytes = base64LineWidth / 4 * 3;
constexpr std::size_t base64PieceBytes = base64LineBytes * 1024;

} // namespace

std::string normalizedLineBreaks(std::string_view text)
{
    std::string normalized;
    normalized.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            normalized += crlf;
        } else if (c == '\n')
            normalized += crlf;
        else
            normalized += c;
    }
    return normalized;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void appendWrappedBase64(Bytes& out, std::string_view bytes)
{
    bool firstLine = true;
    for (std::size_t start = 0; start < bytes.size(); start += base64PieceBytes) {
        const std::string encoded = reruvaz::base64::encoded(bytes.substr(start, base64PieceBytes));
        const std::string_view view = encoded;
        for (std::size_t line = 0; line < view.size(); line += base64LineWidth) {
            if (!firstLine)
                append(out, crlf);
            append(out, view.substr(line, base64LineWidth));
            firstLine = false;
        }
    }
}

std::size_t wrappedBase64Length(std::size_t byteCount)
{
    const std::size_t characters = (byteCount + 2) / 3 * 4;
    const std::size_t lines = (characters + base64LineWidth - 1) / base64LineWidth;
    return characters + (lines > 1 ? (lines - 1) * crlf.size() : 0);
}

void appendAlternative(Bytes& out, std::string_view boundary, std::string_view plainText, std::string_view html)
{
    const std::string delimiter = "--" + std::string(boundary);
    append(out, delimiter);
    append(out, "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    appendWrappedBase64(out, plainText);
    append(out, crlf);
    append(out, delimiter);
    append(out, "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    appendWrappedBase64(out, html);
    append(out, crlf);
    append(out, delimiter);
    append(out, "--");
}

std::string multipartContentType(std::string_view subtype, std::string_view boundary)
{
    HeaderField field("Content-Type");
    field.appendWord("multipart/" + std::string(subtype) + ";");
    field.appendWord("boundary=\"" + std::string(boundary) + "\"");
    return field.text();
}

std::string makeBoundary(std::string_view kind)
{
    std::string hex = reruvaz::Uuid::random().string();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return "----=_ZeveZazi_" + std::string(kind) + "_" + hex;
}

} // namespace mimecomposer

std::string MIMEComposer::dotStuff(std::string_view text)
{
    std::string stuffed;
    stuffed.reserve(text.size() + text.size() / 64 + 2);
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            stuffed += mimecomposer::crlf;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            stuffed += '.';
        stuffed += c;
        lineStart = false;
    }
    return stuffed;
}

std::string MIMEComposer::htmlBody(const MailDraft& draft)
{
    std::string html
        = draft.overrideHTMLBody ? *draft.overrideHTMLBody : MarkdownHTMLComposer::renderEmailHTML(draft.bodyText);
    if (draft.extraHTMLFooter && !reruvaz::text::trimWhitespaceAndNewlines(*draft.extraHTMLFooter).empty())
        html = injectHTMLBeforeClosingBody(*draft.extraHTMLFooter, html);
    return html;
}

std::string MIMEComposer::injectHTMLBeforeClosingBody(std::string_view snippet, std::string_view html)
{
    constexpr std::string_view closingBody = "</body>";
    std::size_t found = std::string_view::npos;
    for (std::size_t i = html.size() >= closingBody.size() ? html.size() - closingBody.size() + 1 : 0; i-- > 0;) {
        const bool matches
            = std::equal(closingBody.begin(), closingBody.end(), html.begin() + i, [](char expected, char actual) {
                  return expected == (actual >= 'A' && actual <= 'Z' ? actual + 32 : actual);
              });
        if (matches) {
            found = i;
            break;
        }
    }
    std::string result;
    result.reserve(html.size() + snippet.size() + 2);
    if (found == std::string_view::npos) {
        result.append(html);
        result += '\n';
        result.append(snippet);
        return result;
    }
    result.append(html.substr(0, found));
    result += '\n';
    result.append(snippet);
    result += '\n';
    result.append(html.substr(found));
    return result;
}

} // namespace zevezazi
