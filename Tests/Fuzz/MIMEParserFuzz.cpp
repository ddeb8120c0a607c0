// libFuzzer entry for the MIME parser. Besides crashes and sanitizer reports, it aborts when a
// parsed message breaks a promise its callers rely on (a subject and attachment name are never
// empty, every digest is 64 hexadecimal digits, findings point inside the input), since those
// break silently further down the pipeline rather than here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

namespace {

// A fixed stand-in for a missing Date keeps every run reproducible from the input alone.
const reruvaz::TimePoint fixedNow = std::chrono::sys_days { std::chrono::year { 2026 } / 1 / 15 };

bool isLowerHexDigest(const std::string& digest)
{
    if (digest.size() != 64)
        return false;
    for (char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto message = zevezazi::MIMEParserEngine::parse(std::span<const std::uint8_t>(data, size), fixedNow);
    require(!message.subject.empty());
    for (const auto& attachment : message.attachments) {
        require(!attachment.filename.empty());
        require(!attachment.mimeType.empty());
        require(isLowerHexDigest(attachment.sha256));
    }
    for (const auto& finding : message.findings)
        require(finding.offset <= size);
    return 0;
}
