#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "ReruVaz/Json/JsonReader.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailMessageDecoder.h"

namespace zevezazi {

// Decodes stored messages as a JSON reader meets their members: the bodies go straight from the
// text into the records, and no record is ever one JSON value. Each record is handed to the adder
// as a callable that gives it (or throws why it could not be read).
class MailStoreMessageRecords final : public reruvaz::JsonArrayElementSink {
public:
    using Adder = std::function<void(const std::function<MailMessage()>&)>;

    MailStoreMessageRecords(const MailDecodingContext& context, const Adder& add);
    // The file being read, kept for reading back the texts left in it; byte 0 of the text read is
    // byte `base` of the file. None keeps every text in memory.
    void keepFile(std::shared_ptr<const MailStoredTextFile> file, std::uint64_t base = 0);

    void beginObject() override;
    void member(std::string_view name, nlohmann::json&& value) override;
    bool wantsStringPlace(std::string_view name) override;
    void stringMember(
        std::string_view name, std::string_view escaped, std::size_t offset, std::string_view value) override;
    void longStringMember(
        std::string_view name, std::size_t offset, std::size_t escapedLength, std::size_t decodedLength) override;
    void endObject() override;
    void element(nlohmann::json&& value) override;

private:
    const MailDecodingContext& m_context;
    MailMessageDecoder m_decoder;
    const Adder& m_add;
    std::shared_ptr<const MailStoredTextFile> m_file;
    std::uint64_t m_base = 0;
};

} // namespace zevezazi
