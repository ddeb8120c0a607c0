#pragma once

// Messages of realistic size and content for the benchmarks of the messages file: 8 KiB plain
// text, 20 KiB HTML, 12 KiB raw-source preview and the small fields of a fetched message. They
// form conversations of realistic sizes: most of one to three messages, a few long ones of up to
// fifty, joined by In-Reply-To and References as a mail program writes them.
// Header-only: TestSupport links only the kit, and these need the core, which every program that
// uses them links itself.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi::test {

inline constexpr std::size_t realisticMessageCount = 10'000;
inline constexpr std::size_t realisticPlainBytes = 8 * 1024;
inline constexpr std::size_t realisticHtmlBytes = 20 * 1024;
inline constexpr std::size_t realisticRawBytes = 12 * 1024;

namespace detail {

inline std::string number(std::size_t value)
{
    return reruvaz::number::formatInteger(static_cast<std::int64_t>(value));
}

// Repeats `pieces` in turn up to `size` bytes, stopping at a whole piece so no UTF-8 sequence breaks.
inline std::string fill(const std::vector<std::string>& pieces, std::size_t size, std::size_t seed)
{
    std::string text;
    text.reserve(size + 256);
    for (std::size_t i = seed; text.size() < size; ++i) {
        const auto& piece = pieces[i % pieces.size()];
        if (text.size() + piece.size() > size && !text.empty())
            break;
        text += piece;
    }
    return text;
}

// SplitMix64: a fixed, seedable sequence, the same on every machine and standard library.
inline std::uint64_t mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Conversations never cross a block, so the one a message belongs to is found from its block
// alone, whatever order messages are made in.
inline constexpr std::size_t conversationBlock = 200;
inline constexpr std::uint64_t conversationSeed = 0x5A17C0DEULL;

// The size of the `draw`th conversation of `block`: half are single messages, a quarter pairs,
// about one in seven three messages, one in eight four to ten, and one in thirty-three eleven to
// fifty (mean about three).
inline std::size_t conversationSize(std::size_t block, std::size_t draw)
{
    const std::uint64_t r = mix(conversationSeed ^ (std::uint64_t { block } << 20) ^ draw);
    const std::uint64_t percent = r % 100;
    const std::uint64_t spread = r >> 32;
    if (percent < 50)
        return 1;
    if (percent < 72)
        return 2;
    if (percent < 85)
        return 3;
    if (percent < 97)
        return 4 + spread % 7;
    return 11 + spread % 40;
}

struct ConversationPlace {
    std::size_t first; // index of its first message in the set
    std::size_t size;
    std::size_t position; // of the message within it, 0 for the one that started it
};

inline ConversationPlace conversationOf(std::size_t index)
{
    const std::size_t block = index / conversationBlock;
    std::size_t first = block * conversationBlock;
    const std::size_t end = first + conversationBlock;
    for (std::size_t draw = 0;; ++draw) {
        const std::size_t size = std::min(conversationSize(block, draw), end - first);
        if (index < first + size)
            return { first, size, index - first };
        first += size;
    }
}

inline std::string messageIDAt(std::size_t index) { return "<report-" + number(index) + "@mail.example.com>"; }

} // namespace detail

// The message at `index` of the realistic set; only the id is random. The conversation that
// `index` falls in starts with a report at its first index; each later message replies to the one
// before it. Dates fall one minute apart from index to index, and within a conversation the replies
// take the later dates, so every reply is newer than what it answers.
// The sizes of a message's three long texts; the defaults are the realistic ones above.
struct RealisticTextSizes {
    std::size_t plain = realisticPlainBytes;
    std::size_t html = realisticHtmlBytes;
    std::size_t raw = realisticRawBytes;
};

inline MailMessage makeRealisticMessage(std::size_t index, const RealisticTextSizes& sizes = {})
{
    const auto n = detail::number(index);
    const detail::ConversationPlace place = detail::conversationOf(index);
    const std::size_t dateSlot = place.first + (place.size - 1 - place.position);
    // Mail as it arrives: line breaks, quotes, links with slashes, Turkish letters, tabs, CRLF.
    const std::vector<std::string> prose {
        "Merhaba Ada,\n\nThe quarterly report for order #" + n + " is ready. ",
        "Please review the figures before Friday; \"net revenue\" rose 4.2% over the last quarter.\n",
        "Şirketimizin yıllık toplantısı İstanbul'da yapılacak, ayrıntılar için bağlantıya göz atın. ",
        "Details: https://reports.example.com/q3/" + n + "/summary?ref=mail&lang=en\n",
        "\tKind regards,\n\tThe Finance Team\n\n",
    };
    const std::vector<std::string> markup {
        "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" style=\"font-family:Helvetica,Arial\"><tr>",
        "<td class=\"content\"><p>The quarterly report for order #" + n + " is ready.</p>",
        "<a href=\"https://reports.example.com/q3/" + n + "/summary?utm_source=mail&amp;utm_medium=email\">Open</a>",
        "<img src=\"https://cdn.example.com/img/logo@2x.png\" alt=\"Logo\" width=\"120\" height=\"40\"/>",
        "<p style=\"color:#333333\">Şirketimizin yıllık toplantısı İstanbul’da yapılacak.</p></td></tr></table>\n",
    };
    const std::vector<std::string> raw {
        "Received: from mx" + n + ".mail.example.net (mx.mail.example.net [192.0.2.17])\r\n\tby imap.example.org\r\n",
        "DKIM-Signature: v=1; a=rsa-sha256; d=example.com; s=s1; bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;\r\n",
        "Authentication-Results: imap.example.org; spf=pass smtp.mailfrom=example.com; dkim=pass\r\n",
        "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n",
        "The quarterly report is ready. Please review the figures before Friday.\r\n",
    };

    MailMessage message;
    message.id = reruvaz::Uuid::random();
    message.accountID = reruvaz::Uuid::parse("6A1C2E9B-4F3D-4B8A-9C2D-1E5F7A8B9C0D").value();
    message.uid = static_cast<std::uint32_t>(index + 1);
    message.messageIDHeader = detail::messageIDAt(index);
    const std::string subject = "Quarterly report #" + detail::number(place.first);
    if (place.position == 0) {
        message.subject = subject;
    } else {
        message.subject = "Re: " + subject;
        message.inReplyTo = detail::messageIDAt(index - 1);
        // The start of the conversation and the last few steps, as long threads trim them.
        message.references.push_back(detail::messageIDAt(place.first));
        for (std::size_t at = std::max(place.first + 1, index > 4 ? index - 4 : std::size_t { 0 }); at < index; ++at)
            message.references.push_back(detail::messageIDAt(at));
    }
    message.from = MailAddress("Finance Team", "finance@example.com");
    message.to = { MailAddress("Ada Lovelace", "ada@example.org") };
    message.cc = { MailAddress("", "audit@example.org") };
    message.date = reruvaz::TimePoint(std::chrono::seconds(1'773'480'413 - static_cast<std::int64_t>(dateSlot) * 60));
    message.plainTextBody = detail::fill(prose, sizes.plain, index);
    message.htmlBody = detail::fill(markup, sizes.html, index);
    message.isRead = index % 2 == 0;
    message.category = SmartSplitCategory::receipts;
    message.privacyReport = MailPrivacyReport(
        { "Mailchimp" }, 1, 2, 3, { MailAuthStatus::pass, MailAuthStatus::pass, MailAuthStatus::none });
    message.listUnsubscribeURL = "https://example.com/unsubscribe?u=" + n;
    message.labelIDs = { reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555").value() };
    message.rawSourcePreview = detail::fill(raw, sizes.raw, index);
    message.remoteFolderName = "INBOX";
    message.threadID = SmartTriageEngine::computeThreadID(message);
    return MailMessage::make(std::move(message));
}

// realisticMessageCount, or ZEVEZAZI_BENCH_MESSAGES when set (smaller sets for perf or callgrind).
inline std::size_t realisticMessageCountFromEnvironment()
{
    const char* text = std::getenv("ZEVEZAZI_BENCH_MESSAGES");
    const auto count = text ? reruvaz::number::parseInteger(text) : std::nullopt;
    return count && *count > 0 ? static_cast<std::size_t>(*count) : realisticMessageCount;
}

// The set, made once per program.
inline const std::vector<MailMessage>& realisticMessages()
{
    static const std::vector<MailMessage> all = [] {
        const auto count = realisticMessageCountFromEnvironment();
        std::vector<MailMessage> result;
        result.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            result.push_back(makeRealisticMessage(i));
        return result;
    }();
    return all;
}

} // namespace zevezazi::test
