// A stored message written back as a standalone ".eml" text.

#include <algorithm>
#include <optional>

#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Composer/MIMEComposerSupport.h"
#include "ZeveZaziCore/Models/MailConstants.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

using namespace mimecomposer;

namespace {

constexpr std::string_view exportedByHeaderLine = "X-Exported-By: ZeveZazi/1.1 (Davovav)";

// The address as it may be written between angle brackets (its domain in ASCII), or none when
// its name holds a line break or its address fails the mailbox grammar.
std::optional<MailAddress> formattable(const MailAddress& address)
{
    if (holdsForbiddenCharacter(address.email) || holdsForbiddenCharacter(address.name))
        return std::nullopt;
    auto checked = MailboxAddress::parse(address.email);
    if (!checked)
        return std::nullopt;
    MailAddress written = address;
    written.email = std::move(checked->address);
    return written;
}

// Stored addresses that could not be written safely are left out; the export never fails.
void appendAddressListLine(std::vector<std::string>& lines, std::string_view name, const std::vector<MailAddress>& list)
{
    std::vector<MailAddress> kept;
    for (const auto& address : list) {
        if (auto written = formattable(address))
            kept.push_back(std::move(*written));
    }
    if (kept.empty())
        return;
    HeaderField field(name);
    for (std::size_t i = 0; i < kept.size(); ++i)
        field.appendAddress(kept[i], i + 1 < kept.size() ? "," : "");
    lines.push_back(field.text());
}

std::string unstructuredLine(std::string_view name, std::string_view value)
{
    HeaderField field(name);
    field.appendUnstructured(value);
    return field.text();
}

// Every CR and every LF made one blank (a CR LF pair two), so that a stored text can never start
// a header line of its own in the file. Identifiers lose NUL the same way; elsewhere a NUL is
// carried inside an encoded word.
std::string withBlanksForLineBreaks(std::string text, bool alsoNUL = false)
{
    std::replace_if(
        text.begin(), text.end(), [&](char c) { return c == '\r' || c == '\n' || (alsoNUL && c == '\0'); }, ' ');
    return text;
}

std::string identifierLine(std::string_view name, const std::string& value)
{
    HeaderField field(name);
    field.appendFoldedText(withBlanksForLineBreaks(value, true));
    return field.text();
}

} // namespace

std::vector<std::uint8_t> MIMEComposer::exportMessageAsEML(const MailMessage& message)
{
    std::vector<std::string> lines;
    {
        HeaderField field("From");
        if (const auto written = formattable(message.from))
            field.appendAddress(*written);
        else
            // The name is dropped; a line break in the address itself must not reach the file.
            field.appendWord("<" + withBlanksForLineBreaks(message.from.email, true) + ">");
        lines.push_back(field.text());
    }
    appendAddressListLine(lines, "To", message.to);
    appendAddressListLine(lines, "Cc", message.cc);
    lines.push_back(unstructuredLine("Subject", withBlanksForLineBreaks(message.subject)));
    lines.push_back("Date: " + formatRFC5322Date(message.date));
    if (!message.messageIDHeader.empty())
        lines.push_back(identifierLine("Message-ID", message.messageIDHeader));
    else {
        lines.push_back("Message-ID: <" + asciiLowercased(message.id.string()) + "@"
            + std::string(constants::mailPseudoDomain) + ">");
    }
    if (message.inReplyTo && !message.inReplyTo->empty())
        lines.push_back(identifierLine("In-Reply-To", *message.inReplyTo));
    if (!message.references.empty()) {
        std::string joined;
        for (const auto& reference : message.references) {
            if (!joined.empty())
                joined += ' ';
            joined += reference;
        }
        lines.push_back(identifierLine("References", joined));
    }
    lines.emplace_back("MIME-Version: 1.0");
    lines.emplace_back(exportedByHeaderLine);

    const std::string plainText = normalizedLineBreaks(message.plainTextBody.value());
    const std::string html = message.htmlBody.value(); // read from the store's file when it was left there
    const bool hasHTML = !html.empty();
    const std::string boundary = hasHTML ? makeBoundary("EML") : std::string();
    if (hasHTML)
        lines.push_back(multipartContentType("alternative", boundary));
    else {
        lines.emplace_back("Content-Type: text/plain; charset=UTF-8");
        lines.emplace_back("Content-Transfer-Encoding: base64");
    }

    Bytes out;
    std::size_t estimate
        = 1024 + wrappedBase64Length(plainText.size()) + (hasHTML ? wrappedBase64Length(html.size()) : 0);
    for (const auto& line : lines)
        estimate += line.size() + 2;
    out.reserve(estimate);
    for (const auto& line : lines) {
        append(out, line);
        append(out, crlf);
    }
    append(out, crlf);
    if (hasHTML)
        appendAlternative(out, boundary, plainText, html);
    else
        appendWrappedBase64(out, plainText);
    append(out, crlf);
    return out;
}

} // namespace zevezazi
