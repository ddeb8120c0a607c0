// libFuzzer entry for the MIME parser and the reading that follows it (enrichment, the privacy
// shield of the reader). Besides crashes, sanitizer reports and exceptions (enrichment promises
// never to fail), it aborts when a parsed message breaks a promise its callers rely on (a subject
// and attachment name are never empty, every digest is 64 hexadecimal digits, findings point
// inside the input), since those break silently further down the pipeline rather than here.
//
// Hostile shapes only show at megabytes ("<img src" before megabytes of blanks), far beyond what
// the fuzzer mutates at a useful pace, so an input may describe one: after the two bytes
// 0x00 0xFF, a count byte pair (little-endian), then head, NUL, filler, NUL, tail; the message is
// the head, the filler repeated count × 64 times and the tail. One expanding input in
// fullExpansionShare grows to megabytes (at most expandedLimitBytes); the others stop at
// smallExpansionLimitBytes, about the size of the fuzzer's own inputs, where the same shapes take
// the same paths at the fuzzer's pace. When every one grew, the corpus soon held little else and
// the bounded run covered a few inputs a second (an instrumented pass over megabytes takes
// seconds). Which inputs grow follows from their bytes, so a crash file replays alike. The shapes
// of the seeds Tests/Fuzz/corpus/expand-*.bin are read at megabytes by the enrichment's tests.
// Tests/Fuzz/mime.dict holds the attribute shapes the mutations splice in.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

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

// Multi-megabyte, yet quick enough under the sanitizers and coverage to stay below the time-out of
// the bounded run (an instrumented pass over 3 MiB of markup takes seconds).
constexpr std::size_t expandedLimitBytes = std::size_t { 3 } << 20;
constexpr std::size_t smallExpansionLimitBytes = std::size_t { 4 } << 10;
constexpr std::uint32_t fullExpansionShare = 1024;

// FNV-1a over the input, its bits mixed at the end (MurmurHash3's finaliser: FNV's low bits
// alone follow few of the input's): mutations move it at random, so about one expanding input in
// fullExpansionShare is chosen, whatever the corpus holds.
std::uint32_t inputHash(std::string_view input)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : input)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    hash ^= hash >> 16;
    return hash;
}

// The message an expanding input describes, or none for a plain one.
std::optional<std::string> expanded(std::string_view input)
{
    if (input.size() < 4 || input[0] != '\0' || input[1] != '\xFF')
        return std::nullopt;
    const std::size_t limit
        = inputHash(input) % fullExpansionShare == 0 ? expandedLimitBytes : smallExpansionLimitBytes;
    const std::size_t count
        = (static_cast<unsigned char>(input[2]) | static_cast<std::size_t>(static_cast<unsigned char>(input[3])) << 8)
        * 64;
    input.remove_prefix(4);
    const std::size_t headEnd = input.find('\0');
    const std::size_t fillerEnd = headEnd == std::string_view::npos ? headEnd : input.find('\0', headEnd + 1);
    if (fillerEnd == std::string_view::npos || fillerEnd == headEnd + 1)
        return std::nullopt;
    const std::string_view filler = input.substr(headEnd + 1, fillerEnd - headEnd - 1);
    std::string message(input.substr(0, headEnd));
    for (std::size_t i = 0; i < count && message.size() + filler.size() <= limit; ++i)
        message += filler;
    message += input.substr(fillerEnd + 1);
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    const auto expansion = expanded(std::string_view(reinterpret_cast<const char*>(input), inputSize));
    const auto* data = expansion ? reinterpret_cast<const std::uint8_t*>(expansion->data()) : input;
    const std::size_t size = expansion ? expansion->size() : inputSize;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto message = zevezazi::MIMEParserEngine::parse(bytes, fixedNow);
    require(!message.subject.empty());
    for (const auto& attachment : message.attachments) {
        require(!attachment.filename.empty());
        require(!attachment.mimeType.empty());
        require(isLowerHexDigest(attachment.sha256));
    }
    for (const auto& finding : message.findings)
        require(finding.offset <= size);

    // An exception out of either is a failure the fuzzer reports.
    const auto enriched = zevezazi::MIMEParserEngine::buildEnrichedMessage(bytes, reruvaz::Uuid(), 1,
        zevezazi::MailMailboxKind::inbox, false, false, std::nullopt, fixedNow, [] { return reruvaz::Uuid(); });
    require(!enriched.message.subject.empty());
    if (message.htmlBody)
        zevezazi::PrivacyShieldEngine::analyzeAndSanitize(*message.htmlBody, true, true, {});
    return 0;
}
