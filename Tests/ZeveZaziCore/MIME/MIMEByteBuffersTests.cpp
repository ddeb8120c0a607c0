#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReruVaz/Encoding/Base64.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

using namespace zevezazi;
using namespace zevezazi::MIMEParserEngine;

namespace {

MIMEBytes bufferWithRoom(std::size_t bytes)
{
    MIMEBytes buffer;
    buffer.reserve(bytes);
    return buffer;
}

std::span<const std::uint8_t> rawBytesOf(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// One message with a base64 attachment, a quoted-printable HTML part and a 7bit plain part.
std::string messageWithThreeParts(std::string_view attachment, std::string_view html, std::string_view plain)
{
    return "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\n"
        + std::string(plain)
        + "\r\n--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        + std::string(html)
        + "\r\n--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + reruvaz::base64::encoded(attachment) + "\r\n--b--\r\n";
}

} // namespace

TEST(MIMEByteBuffers, TakesTheSmallestBufferWithRoomElseGrowsTheLargest)
{
    MIMEByteBuffers buffers;
    buffers.give(bufferWithRoom(100));
    buffers.give(bufferWithRoom(1000));
    buffers.give(bufferWithRoom(10));
    const MIMEBytes fits = buffers.take(50);
    EXPECT_EQ(fits.capacity(), 100U);
    EXPECT_TRUE(fits.empty());
    const MIMEBytes grown = buffers.take(5000);
    EXPECT_GE(grown.capacity(), 5000U);
    ASSERT_EQ(buffers.keptBuffers(), 1U);
    EXPECT_EQ(buffers.keptBytes(), 10U);
}

TEST(MIMEByteBuffers, KeepsWithinItsBoundsLettingTheSmallestGo)
{
    MIMEByteBuffers buffers;
    for (std::size_t i = 1; i <= MIMEByteBuffers::maxBuffers + 2; ++i)
        buffers.give(bufferWithRoom(i * 1000));
    EXPECT_EQ(buffers.keptBuffers(), MIMEByteBuffers::maxBuffers);
    EXPECT_EQ(buffers.take(1).capacity(), 3000U); // the two smallest went

    buffers.give(bufferWithRoom(MIMEByteBuffers::maxKeptBytes + 1)); // too large to keep
    EXPECT_LE(buffers.keptBytes(), MIMEByteBuffers::maxKeptBytes);
    buffers.give(bufferWithRoom(MIMEByteBuffers::maxKeptBytes)); // leaves room for itself alone
    EXPECT_EQ(buffers.keptBuffers(), 1U);
    EXPECT_EQ(buffers.keptBytes(), MIMEByteBuffers::maxKeptBytes);
}

// Decoding into a buffer that held a longer part before must give exactly the bytes a fresh one
// gives: nothing of the earlier part may show through at the end of a shorter one.
TEST(MIMEByteBuffers, MessagesParsedWithReusedBuffersMatchFreshOnes)
{
    const auto now = std::chrono::system_clock::now();
    const std::string messages[] = {
        messageWithThreeParts(std::string(300'000, 'X'), std::string(5000, 'h') + "=3D", std::string(4000, 'p')),
        messageWithThreeParts("short attachment", "<p>caf=C3=A9</p>", "plain"),
        messageWithThreeParts(std::string(), "=\r\n", ""),
        messageWithThreeParts(std::string(70'000, '\xFF'), "h", std::string(90'000, 'q')),
    };
    MIMEByteBuffers buffers;
    for (const std::string& raw : messages) {
        ParsedMIMEMessage reused = parse(rawBytesOf(raw), now, buffers);
        const ParsedMIMEMessage fresh = parse(rawBytesOf(raw), now);
        EXPECT_EQ(reused.plainTextBody, fresh.plainTextBody);
        EXPECT_EQ(reused.htmlBody, fresh.htmlBody);
        EXPECT_EQ(reused.attachments, fresh.attachments);
        for (ParsedMIMEAttachment& attachment : reused.attachments)
            buffers.give(std::move(attachment.data));
    }
    EXPECT_GT(buffers.keptBuffers(), 0U);
}
