#pragma once

// Raw RFC 5322 messages as an ordinary inbox receives them, for the benchmarks of reading mail:
// personal mail with years, times, amounts and phone numbers and words that hold "otp" or "code"
// ("footprint", "barcode"), replies quoting what they answer, HTML newsletters as
// multipart/alternative in quoted-printable, receipts with totals and order numbers, a few
// sign-in codes, and every eleventh plain message a PDF attachment. Deterministic by index.
// Header-only; needs only the kit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "Support/BenchNewsletter.h"

namespace reruvaz::test {

namespace realisticraw {

inline std::string decimal(std::uint64_t value)
{
    return reruvaz::number::formatInteger(static_cast<std::int64_t>(value));
}

inline std::uint64_t mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

inline std::string headers(
    std::size_t index, std::string_view from, std::string_view subject, std::string_view contentType)
{
    return "Return-Path: <bounce-" + decimal(index)
        + "@mail.example.net>\r\n"
          "Received: from mx"
        + decimal(index % 7)
        + ".example.net (mx.example.net [192.0.2.17])\r\n"
          "\tby imap.example.org with ESMTPS id "
        + decimal(mix(index) % 1000000)
        + "\r\n"
          "\tfor <ada@example.org>; Tue, 10 Nov 2026 14:"
        + decimal(10 + index % 50)
        + ":00 +0000\r\n"
          "Authentication-Results: imap.example.org; spf=pass smtp.mailfrom=example.net; dkim=pass\r\n"
          "DKIM-Signature: v=1; a=rsa-sha256; d=example.net; s=s1;\r\n"
          "\tbh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; h=From:To:Subject:Date\r\n"
          "From: "
        + std::string(from)
        + "\r\nTo: Ada Lovelace <ada@example.org>\r\n"
          "Subject: "
        + std::string(subject)
        + "\r\n"
          "Date: Tue, 10 Nov 2026 14:"
        + decimal(10 + index % 50)
        + ":00 +0000\r\n"
          "Message-ID: <real-"
        + decimal(index)
        + "@example.net>\r\nMIME-Version: 1.0\r\n"
          "Content-Type: "
        + std::string(contentType) + "\r\n";
}

// Everyday prose: what makes a one-time-code or invoice search work hardest without being one.
inline std::string personalProse(std::size_t index, int paragraphs)
{
    static constexpr std::string_view pieces[] = {
        "Hi Ada,\r\n\r\nThanks for the photos from the 2026 trip. The carbon footprint report is due on 12 December "
        "2026,\r\n",
        "and the budget came to $1,249.50 (about 1.180,00 EUR) after the 2025 adjustments.\r\n",
        "Call me at +1 (415) 555-0134 or on my mobile 0532 555 01 23 after 18:30 if that is easier.\r\n",
        "Toplantı 14 Kasım 2026 Cuma saat 10:00'da, oda 3204; otopark girişindeki barcode okuyucu bozuk.\r\n",
        "The flight is TK 1983 at 07:45, seat 23C, and the hotel booking reference is 448120.\r\n",
        "We shipped 1200 units in Q3 2026 against 950 in Q3 2025, up 26.3% year on year.\r\n",
        "Postcode 34710, building 12, flat 8; the door code changed, ask the concierge.\r\n",
        "Kind regards,\r\nMehmet\r\n\r\n",
    };
    std::string text;
    const std::uint64_t seed = mix(index);
    for (int i = 0; i < paragraphs; ++i)
        text += pieces[(seed + static_cast<std::uint64_t>(i)) % std::size(pieces)];
    return text;
}

inline std::string quotedPrintableLines(std::string_view html)
{
    // Soft line breaks every 74 bytes and "=" escaped, as mailing-list software writes HTML.
    std::string out;
    out.reserve(html.size() + html.size() / 16);
    std::size_t column = 0;
    for (const char byte : html) {
        std::string piece;
        if (byte == '=')
            piece = "=3D";
        else if (byte == '\n') {
            out += "\r\n";
            column = 0;
            continue;
        } else
            piece = std::string(1, byte);
        if (column + piece.size() > 74) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out + "\r\n";
}

} // namespace realisticraw

// Message `index` of the mix: of every twenty, eight personal (half of them replies), six
// newsletters, three receipts, one sign-in code, two notifications; every eleventh that is not a
// newsletter carries a PDF.
inline std::string realisticRawMessage(std::size_t index)
{
    using namespace realisticraw;
    const std::uint64_t seed = mix(index);
    const std::size_t kind = index % 20;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    std::string subject;
    std::string from;
    if (kind < 8) {
        from = "Mehmet Kaya <mehmet.kaya@example.net>";
        subject = (kind % 2 ? "Re: " : "") + std::string("Trip photos and the 2026 budget");
        body = "Content-Transfer-Encoding: 8bit\r\n\r\n" + personalProse(index, 4 + static_cast<int>(seed % 12));
        if (kind % 2) {
            std::string quoted = personalProse(index + 1, 6);
            for (std::size_t at = 0; at < quoted.size();) {
                const std::size_t end = quoted.find('\n', at);
                body += "> " + quoted.substr(at, end - at + 1);
                at = end + 1;
            }
        }
    } else if (kind < 14) {
        from = "Shop Newsletter <news@shop.example.com>";
        subject = "Kış indirimi: %30'a varan fırsatlar / Winter sale " + decimal(index);
        contentType = "multipart/alternative; boundary=\"alt-" + decimal(index) + "\"";
        const std::string boundary = "--alt-" + decimal(index);
        body = "List-Unsubscribe: <https://shop.example.com/unsubscribe?u=" + decimal(index) + ">\r\n\r\n" + boundary
            + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            + "Winter sale until 31 December 2026: jackets from 1.299,90 TL, free shipping over $50.\r\n"
            + "Customer service: 0850 555 12 34 (09:00-18:00). Unsubscribe: https://shop.example.com/u\r\n\r\n"
            + boundary
            + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            + quotedPrintableLines(newsletterHTML(12'000 + seed % 40'000)) + boundary + "--\r\n";
    } else if (kind < 17) {
        from = "Store Receipts <receipts@store.example.com>";
        subject = "Your receipt for order #" + decimal(100000 + index);
        body = "Content-Transfer-Encoding: 8bit\r\n\r\nThank you for your order #" + decimal(100000 + index)
            + " of 10 November 2026.\r\n\r\n  1 x USB-C cable 2 m        $12.99\r\n  2 x Notebook A5           "
              "$17.98\r\n"
            + "  Shipping                   $4.00\r\n\r\nTotal: $34.97\r\nPaid with Visa ending 4242 on 2026-11-10.\r\n"
            + "Questions? Call 1-800-555-0199, Monday to Friday 9:00-17:00.\r\n";
    } else if (kind == 17) {
        from = "Example Bank <no-reply@bank.example.com>";
        subject = "Your sign-in code";
        body = "Content-Transfer-Encoding: 8bit\r\n\r\nYour verification code is " + decimal(100000 + seed % 900000)
            + ".\r\nIt expires in 10 minutes. If you did not try to sign in on 10 November 2026, call +90 212 555 00 "
              "00.\r\n";
    } else {
        from = "GitForge <notifications@forge.example.com>";
        subject = "[zevezazi] Build #" + decimal(2000 + index) + " passed in 4m 12s";
        body = "Content-Transfer-Encoding: 8bit\r\n\r\nBuild #" + decimal(2000 + index)
            + " of main (commit 3f9a2c1) passed: 1,204 tests in 251.3 s.\r\nView it at "
              "https://forge.example.com/zevezazi/builds/"
            + decimal(2000 + index) + "\r\n";
    }
    // Newsletters carry their own top-level fields (List-Unsubscribe) and stay as they are.
    if (index % 11 == 5 && body.starts_with("Content-Transfer-Encoding")) {
        const std::string outer = "mixed-" + decimal(index);
        std::string pdf = "%PDF-1.4\n";
        const std::size_t size = 30 * 1024 + seed % (170 * 1024);
        for (std::uint64_t state = seed; pdf.size() < size; state = mix(state))
            pdf.append(reinterpret_cast<const char*>(&state), sizeof state);
        const std::string encoded = reruvaz::base64::encoded(pdf);
        std::string attachment;
        for (std::size_t at = 0; at < encoded.size(); at += 76)
            attachment += encoded.substr(at, 76) + "\r\n";
        body = "\r\n--" + outer + "\r\nContent-Type: " + contentType + "\r\n" + body + "\r\n--" + outer
            + "\r\nContent-Type: application/pdf; name=\"statement-" + decimal(index)
            + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"statement-"
            + decimal(index) + ".pdf\"\r\n\r\n" + attachment + "--" + outer + "--\r\n";
        contentType = "multipart/mixed; boundary=\"" + outer + "\"";
    }
    return headers(index, from, subject, contentType) + body;
}

} // namespace reruvaz::test
