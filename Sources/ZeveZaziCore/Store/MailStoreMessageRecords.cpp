#include "ZeveZaziCore/Store/MailStoreMessageRecords.h"

#include <nlohmann/json.hpp>

namespace zevezazi {

MailStoreMessageRecords::MailStoreMessageRecords(const MailDecodingContext& context, const Adder& add)
    : m_context(context)
    , m_decoder(context)
    , m_add(add)
{
}

void MailStoreMessageRecords::keepFile(std::shared_ptr<const MailStoredTextFile> file, std::uint64_t base)
{
    m_file = std::move(file);
    m_base = base;
}

void MailStoreMessageRecords::beginObject() { m_decoder.reset(); }

void MailStoreMessageRecords::member(std::string_view name, nlohmann::json&& value)
{
    m_decoder.member(name, std::move(value));
}

bool MailStoreMessageRecords::wantsStringPlace(std::string_view name)
{
    return m_file && MailMessageDecoder::isStoredTextMember(name);
}

void MailStoreMessageRecords::stringMember(
    std::string_view name, std::string_view escaped, std::size_t offset, std::string_view value)
{
    // A text copied back at saving must be what the writer would write for it; one escaped
    // another way (a file edited by hand) is held in memory like any other member.
    if (isWritersEscapedForm(escaped))
        m_decoder.storedText(name, MailStoredText::inFile(m_file, m_base + offset, escaped.size(), value.size()));
    else
        m_decoder.member(name, nlohmann::json(value));
}

void MailStoreMessageRecords::longStringMember(
    std::string_view name, std::size_t offset, std::size_t escapedLength, std::size_t decodedLength)
{
    // A text longer than the piece of the file at hand (a body of many megabytes) stays in the
    // file whatever its escaped form: held in memory it would cost what leaving the bodies in
    // the file saves. A save writes one escaped otherwise in the store's form.
    m_decoder.storedText(name, MailStoredText::inFile(m_file, m_base + offset, escapedLength, decodedLength));
}

void MailStoreMessageRecords::endObject()
{
    m_add([&] { return m_decoder.finish(); });
}

void MailStoreMessageRecords::element(nlohmann::json&& value)
{
    m_add([&] { return MailMessage::fromJSON(std::move(value), m_context); });
}

} // namespace zevezazi
