// Lines, counted reads, bounds, time-outs and failures of the transport over real loopback
// sockets, and the bilingual error descriptions.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "TransportTestSupport.h"
#include "ZeveZaziCore/Network/MailSocketStream.h"

using reruvaz::ZirnLanguage;
using zevezazi::kMailMaxLiteralBytes;
using zevezazi::kMailMaxTimeoutMultiple;

namespace {

std::string bytesOf(std::string_view text) { return std::string(text); }

// Sends each chunk as its own write with a pause after it, so that the client meets the pieces in
// separate reads (the lines must come out the same however they are cut), then closes.
std::vector<Step> chunked(const std::vector<std::string>& chunks)
{
    std::vector<Step> steps;
    for (const auto& chunk : chunks) {
        steps.push_back(Step::send(chunk));
        steps.push_back(Step::pause(std::chrono::milliseconds(50)));
    }
    return steps;
}

struct LineCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines; // then the end of the stream
};

class MailTransportLines : public ::testing::TestWithParam<LineCase> { };

TEST_P(MailTransportLines, ReadsEachLineThenReportsTheEnd)
{
    const auto& row = GetParam();
    ScriptedMailPeer peer({ .connections = { chunked(row.chunks) } });
    MailNetworkTransport transport(kTimeoutSeconds);
    transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
    for (const auto& line : row.lines)
        EXPECT_EQ(transport.readLine(), line);
    EXPECT_EQ(errorOf([&] { transport.readLine(); }), MailNetworkError::unexpectedEOF());
}

INSTANTIATE_TEST_SUITE_P(Rows, MailTransportLines,
    ::testing::Values(LineCase { "CarriageReturnLineFeed", { "* OK a\r\n* OK b\r\n" }, { "* OK a", "* OK b" } },
        LineCase { "LineFeedAlone", { "one\ntwo\n" }, { "one", "two" } },
        LineCase { "TwoCarriageReturnsKeepOne", { "x\r\r\n" }, { "x\r" } },
        LineCase { "EmptyLines", { "\r\n\n" }, { "", "" } },
        LineCase { "SplitOverThreeChunks", { "* 1 EXI", "STS\r", "\n" }, { "* 1 EXISTS" } },
        LineCase { "Latin1Byte", { "\xE9\n" }, { "é" } }, LineCase { "Utf8Letter", { "\xC3\xA9\r\n" }, { "é" } },
        LineCase { "EndWithoutLineFeed", { "a\r\nlast words" }, { "a", "last words" } },
        LineCase { "EndAfterCarriageReturnKeepsIt", { "last\r" }, { "last\r" } }),
    [](const auto& info) { return std::string(info.param.name); });

struct DeadlineCase {
    const char* name;
    double nowSeconds; // since the call started
    std::uint64_t bytes; // received since then
    double deadlineSeconds; // since the call started
};

TEST(MailTransport, CallDeadlineGrowsWithTheBytesUpToAFixedMultiple)
{
    constexpr double timeout = 5;
    const DeadlineCase cases[] = {
        { "first-read", 0, 0, 5 },
        { "silent-peer", 3, 0, 5 },
        { "trickle-earns-its-bytes", 5.5, 64 * 1024, 6 },
        { "stalling-after-bytes", 1, 64 * 1024, 6 },
        { "moving-peer-waits-a-time-out-from-now", 100, std::uint64_t { 1 } << 30, 105 },
        { "fast-flood-stops-at-the-multiple", 239, std::uint64_t { 100 } << 30, timeout * kMailMaxTimeoutMultiple },
    };
    const std::chrono::steady_clock::time_point start {};
    const auto at = [&](double seconds) {
        return start
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto deadline = MailNetworkTransport::callDeadline(at(c.nowSeconds), start, timeout, c.bytes);
        EXPECT_NEAR(std::chrono::duration<double>(deadline - start).count(), c.deadlineSeconds, 1e-6);
    }
}

TEST(MailTransport, CountedReadUsesBufferedBytesFirstAndKeepsTheRest)
{
    ScriptedMailPeer peer({ .connections = { chunked({ "* 1 FETCH (BODY[] {10}\r\n0123", "456789)\r\nA OK\r\n" }) } });
    MailNetworkTransport transport(kTimeoutSeconds);
    transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
    EXPECT_EQ(transport.readLine(), "* 1 FETCH (BODY[] {10}");
    EXPECT_TRUE(transport.readExactBytes(0).empty());
    EXPECT_TRUE(transport.readExactBytes(-5).empty());
    EXPECT_EQ(transport.readExactBytes(10), bytesOf("0123456789"));
    EXPECT_EQ(transport.readLine(), ")");
    EXPECT_EQ(transport.readLine(), "A OK");
}

TEST(MailTransport, StreamEndingShortOfTheCountKeepsWhatArrived)
{
    ScriptedMailPeer peer({ .connections = { chunked({ "abc" }) } });
    MailNetworkTransport transport(kTimeoutSeconds);
    transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
    EXPECT_EQ(errorOf([&] { transport.readExactBytes(5); }), MailNetworkError::unexpectedEOF());
    EXPECT_EQ(transport.readExactBytes(3), bytesOf("abc"));
}

// A literal larger than the transport's chunks, arriving in pieces of odd sizes with its first
// bytes behind the line that announced it, comes whole and in order, and the line after it is
// read as sent; a stream that ends inside such a literal keeps every byte that arrived.
TEST(MailTransport, ALargeLiteralComesWholeFromPiecesAndKeepsWhatArrivedWhenCutShort)
{
    std::string body(700'001, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 % 251);
    {
        ScriptedMailPeer peer({ .connections = { chunked({ "* 1 FETCH (BODY[] {700001}\r\n" + body.substr(0, 1'000),
                                    body.substr(1'000, 300'007), body.substr(301'007) + ")\r\nA OK\r\n" }) } });
        MailNetworkTransport transport(kTimeoutSeconds);
        transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
        EXPECT_EQ(transport.readLine(), "* 1 FETCH (BODY[] {700001}");
        EXPECT_TRUE(transport.readExactBytes(700'001) == bytesOf(body));
        EXPECT_EQ(transport.readLine(), ")");
        EXPECT_EQ(transport.readLine(), "A OK");
    }
    {
        ScriptedMailPeer peer(
            { .connections = { chunked({ body.substr(0, 200'003), body.substr(200'003, 100'000) }) } });
        MailNetworkTransport transport(kTimeoutSeconds);
        transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
        EXPECT_EQ(errorOf([&] { transport.readExactBytes(700'001); }), MailNetworkError::unexpectedEOF());
        EXPECT_TRUE(transport.readExactBytes(300'003) == bytesOf(body.substr(0, 300'003)));
    }
}

TEST(MailTransport, LineBeyondTheBoundIsAProtocolError)
{
    // 4 MiB without a line feed; the transport must give up after about 1 MiB rather than keep
    // buffering what a hostile server sends.
    ScriptedMailPeer peer({ .connections = { { Step::sendRepeated(std::string(65'536, 'x'), 64) } } });
    MailNetworkTransport transport(kTimeoutSeconds);
    transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
    const auto error = errorOf([&] { transport.readLine(); });
    EXPECT_EQ(error.errorCase(), Case::protocolError);
    EXPECT_EQ(error.detail(), "Server line longer than 1048576 bytes");
}

TEST(MailTransport, CountBeyondTheLiteralBoundIsAProtocolErrorBeforeReading)
{
    ScriptedMailPeer peer({ .connections = { { Step::send("abc\r\n"), Step::drain() } } });
    MailNetworkTransport transport(kTimeoutSeconds);
    transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
    const auto error = errorOf([&] { transport.readExactBytes(kMailMaxLiteralBytes + 1); });
    EXPECT_EQ(error.errorCase(), Case::protocolError);
    EXPECT_EQ(error.detail(), "Server announced 67108865 bytes, more than the limit of 67108864");
    // Nothing was consumed: the connection is still usable.
    EXPECT_EQ(transport.readLine(), "abc");
}

class MailTransportStalls : public ::testing::TestWithParam<bool> {
protected:
    TempDir m_dir;
    reruvaz::test::TestCertificate m_certificate = LocalHttpServer::makeTestCertificate(m_dir);
    ScopedEnv m_trust { "SSL_CERT_FILE", m_certificate.caCertificate.c_str() };

    MailTLSMode mode() const { return GetParam() ? MailTLSMode::implicitTLS : MailTLSMode::plainLocal; }
    ScriptedMailPeer::Options options(std::vector<Step> steps) const
    {
        return { .connections = { std::move(steps) }, .implicitTLS = GetParam(), .certificate = m_certificate };
    }
    // A transport whose calls are bounded by `seconds`, over a connection opened under the generous
    // kTimeoutSeconds: connecting is bounded by the transport's own time-out, and on a busy machine
    // the TLS handshake alone can outlast the short bound under test, failing the connect instead
    // of the stalled call.
    std::unique_ptr<MailNetworkTransport> connectedTransport(const ScriptedMailPeer& peer, double seconds) const
    {
        auto transport = std::make_unique<MailNetworkTransport>(seconds);
        transport->adoptStream(zevezazi::openMailSocketStream("127.0.0.1", peer.port(), mode(), kTimeoutSeconds));
        return transport;
    }
};

TEST_P(MailTransportStalls, ReadFromASilentServerTimesOut)
{
    ScriptedMailPeer peer(options({ Step::send("* OK\r\n"), Step::pause(std::chrono::seconds(60)) }));
    const auto transport = connectedTransport(peer, 3);
    EXPECT_EQ(transport->readLine(), "* OK");
    EXPECT_EQ(errorOf([&] { transport->readLine(); }), MailNetworkError::timeout());
}

TEST_P(MailTransportStalls, APeerThatTricklesRunsOutOfTimeForTheWholeCall)
{
    // One byte every 100 ms: every read gets something long before the 3 s time-out, but the
    // 300 bytes of the line or the literal would take 30 s. The time-out bounds the whole call.
    for (const bool literal : { false, true }) {
        SCOPED_TRACE(literal ? "literal" : "line");
        std::vector<Step> steps { Step::send("* OK\r\n") };
        for (int i = 0; i < 300; ++i) {
            steps.push_back(Step::send("x"));
            steps.push_back(Step::pause(std::chrono::milliseconds(100)));
        }
        ScriptedMailPeer peer(options(std::move(steps)));
        const auto transport = connectedTransport(peer, 3);
        EXPECT_EQ(transport->readLine(), "* OK");
        EXPECT_EQ(errorOf([&] {
            if (literal) {
                transport->readExactBytes(300);
            } else {
                transport->readLine();
            }
        }),
            MailNetworkError::timeout());
    }
}

TEST_P(MailTransportStalls, SendToAServerThatStopsReadingTimesOut)
{
    // Far more than the socket buffers of both ends hold, so the writes must block.
    ScriptedMailPeer peer(options({ Step::pause(std::chrono::seconds(60)) }));
    const auto transport = connectedTransport(peer, 0.5);
    const std::vector<std::uint8_t> message(64 << 20, 'm');
    EXPECT_EQ(errorOf([&] { transport->sendData(message); }), MailNetworkError::timeout());
}

TEST_P(MailTransportStalls, WritingToAClosedConnectionFailsWithoutKillingTheProcess)
{
    // The peer closes; our writes then meet a reset socket, which would raise SIGPIPE (and end
    // the test program) if any write let it through.
    ScriptedMailPeer peer(options({ Step::send("* BYE\r\n"), Step::close() }));
    MailNetworkTransport transport(kTimeoutSeconds);
    transport.connect("127.0.0.1", peer.port(), mode());
    EXPECT_EQ(transport.readLine(), "* BYE");
    EXPECT_EQ(errorOf([&] { transport.readLine(); }), MailNetworkError::unexpectedEOF());
    peer.waitForConnections(1);
    const auto error = errorOf([&] {
        // The first write after the close may still be accepted by the kernel; the reset it
        // provokes fails a later one.
        for (int attempt = 0; attempt < 200; ++attempt) {
            transport.send("a1 NOOP\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_EQ(error.errorCase(), Case::connectionFailed) << error.what();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTLS, MailTransportStalls, ::testing::Bool(),
    [](const auto& info) { return info.param ? std::string("TLS") : std::string("Plain"); });

TEST(MailTransport, WithoutAConnectionEveryCallReportsTheEnd)
{
    MailNetworkTransport transport(kTimeoutSeconds);
    EXPECT_EQ(errorOf([&] { transport.send("a1 NOOP\r\n"); }), MailNetworkError::unexpectedEOF());
    EXPECT_EQ(errorOf([&] { transport.readLine(); }), MailNetworkError::unexpectedEOF());
    EXPECT_EQ(errorOf([&] { transport.readExactBytes(1); }), MailNetworkError::unexpectedEOF());
    transport.close();
    transport.close();
    EXPECT_FALSE(transport.isConnected());

    ScriptedMailPeer peer({ .connections = { { Step::send("* OK\r\n* more\r\n"), Step::drain() } } });
    transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
    EXPECT_EQ(transport.readLine(), "* OK");
    transport.close();
    transport.close();
    EXPECT_FALSE(transport.isConnected());
    // The buffered second line went with the connection.
    EXPECT_EQ(errorOf([&] { transport.readLine(); }), MailNetworkError::unexpectedEOF());
    EXPECT_EQ(errorOf([&] { transport.send("a1 NOOP\r\n"); }), MailNetworkError::unexpectedEOF());
}

// Sets the interface language for one test and puts "follow the system" back.
class LanguagePreference {
public:
    explicit LanguagePreference(ZirnLanguage language) { EXPECT_FALSE(reruvaz::language::setCurrent(language)); }
    ~LanguagePreference() { EXPECT_FALSE(reruvaz::language::setFollowSystem()); }
};

TEST(MailNetworkErrorText, DescriptionFollowsTheInterfaceLanguageWhenAsked)
{
    struct Row {
        MailNetworkError error;
        const char* english;
        const char* turkish;
    };
    const Row rows[] = {
        { MailNetworkError::connectionFailed("Connection refused"), "Connection failed: Connection refused",
            "Bağlantı başarısız: Connection refused" },
        { MailNetworkError::protocolError("bad tag"), "Protocol error: bad tag", "Protokol hatası: bad tag" },
        { MailNetworkError::authenticationFailed("NO"), "Authentication failed: NO", "Kimlik doğrulama başarısız: NO" },
        { MailNetworkError::unsafeInput("CR in name"), "Rejected unsafe input: CR in name",
            "Güvensiz girdi reddedildi: CR in name" },
        { MailNetworkError::invalidHostOrPort(), "Invalid mail server host or port.",
            "Geçersiz posta sunucusu adresi veya portu." },
        { MailNetworkError::timeout(), "Mail server connection timed out.",
            "Posta sunucusu bağlantısı zaman aşımına uğradı." },
        { MailNetworkError::unexpectedEOF(), "Mail server closed the connection unexpectedly.",
            "Posta sunucusu bağlantıyı beklenmedik şekilde kapattı." },
        { MailNetworkError::tlsUpgradeUnavailable(), "STARTTLS upgrade is not supported on this transport.",
            "Bu aktarım katmanında STARTTLS yükseltmesi desteklenmiyor." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.english);
        {
            const LanguagePreference english(ZirnLanguage::en);
            EXPECT_EQ(row.error.errorDescription(), row.english);
        }
        {
            // The same error object, asked again after the language changed.
            const LanguagePreference turkish(ZirnLanguage::tr);
            EXPECT_EQ(row.error.errorDescription(), row.turkish);
        }
        EXPECT_EQ(row.error.description(ZirnLanguage::tr), row.turkish);
        EXPECT_EQ(row.error.description(ZirnLanguage::en), row.english);
    }
}

} // namespace
