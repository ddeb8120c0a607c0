#pragma once

// ScriptedMailPeer: a TCP server on 127.0.0.1 that plays a mail server (or a broken one) from a
// fixed script, for the transport and for odd replies in IMAP and SMTP tests.
//
//     using Step = reruvaz::test::ScriptedMailPeer::Step;
//     reruvaz::test::ScriptedMailPeer peer({ .connections = { {
//         Step::send("* OK ready\r\n"),
//         Step::expectMatching(R"(a1 AUTHENTICATE XOAUTH2 .*)"),
//         Step::send("a1 OK done\r\n"),
//     } } });
//     client.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);  …
//     const auto transcript = peer.waitForConnections(1);   // after the client closed
//     EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
//     EXPECT_EQ(transcript.received.at(0).at(0), "a1 AUTHENTICATE XOAUTH2 dXNlcj1…");
//
// - Connection n (counted from 0 in accept order) runs connections[n]; any later connection runs
//   the last script. After its last step the peer closes the connection (a plain TCP close, no
//   TLS close_notify unless the client sent one first).
// - Every line the peer reads (any step that reads) is recorded without its CR LF or LF, byte for
//   byte, per connection, in arrival order; expectBytes records its bytes as one item.
// - An expectation that fails ends that connection and is listed in `problems` (with what was
//   wanted); so is a failure on the peer's side, such as a client that refused the peer's
//   certificate or reset the connection. Tests that expect the client to give up may see such
//   entries; others assert `problems` is empty.
// - TLS: Options::certificate (from LocalHttpServer::makeTestCertificate) serves `startTLS`
//   steps and, with implicitTLS, every connection from its first byte. Clients trust it only
//   when the test points SSL_CERT_FILE at its CA (ScopedEnv).
// - The peer is Tests/Support/scripted_mail_peer.py run by /usr/bin/python3 (standard library
//   only); the destructor stops it, ending any connection still open or pausing.
// Safe to use from several threads once constructed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/LocalHttpServer.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

class PeerProcess;

class ScriptedMailPeer {
public:
    struct Step {
        enum class Kind {
            send,
            sendRepeated,
            expect,
            expectMatching,
            readLine,
            expectBytes,
            startTLS,
            pause,
            drain,
            close
        };
        Kind kind = Kind::send;
        std::string bytes {}; // send, sendRepeated, expect (the line without its line end)
        std::string pattern {}; // expectMatching: a Python regular expression matched in full
        std::size_t count = 0; // sendRepeated: times; expectBytes: bytes
        std::chrono::milliseconds duration { 0 }; // pause

        static Step send(std::string bytes) { return { .kind = Kind::send, .bytes = std::move(bytes) }; }
        // Sends `bytes` `times` times in a row, e.g. a line that never ends.
        static Step sendRepeated(std::string bytes, std::size_t times)
        {
            return { .kind = Kind::sendRepeated, .bytes = std::move(bytes), .count = times };
        }
        static Step expect(std::string line) { return { .kind = Kind::expect, .bytes = std::move(line) }; }
        static Step expectMatching(std::string pattern)
        {
            return { .kind = Kind::expectMatching, .pattern = std::move(pattern) };
        }
        static Step readLine() { return { .kind = Kind::readLine }; }
        static Step expectBytes(std::size_t count) { return { .kind = Kind::expectBytes, .count = count }; }
        // Becomes the TLS server on this connection (needs Options::certificate).
        static Step startTLS() { return { .kind = Kind::startTLS }; }
        // Waits, sending nothing: the client's reads stall meanwhile.
        static Step pause(std::chrono::milliseconds duration) { return { .kind = Kind::pause, .duration = duration }; }
        // Reads and discards until the client closes.
        static Step drain() { return { .kind = Kind::drain }; }
        static Step close() { return { .kind = Kind::close }; }
    };

    struct Options {
        std::vector<std::vector<Step>> connections {};
        bool implicitTLS = false;
        std::optional<TestCertificate> certificate {};
    };

    struct Transcript {
        std::vector<std::vector<std::string>> received; // per connection, the lines read
        std::vector<std::string> problems; // "connection 0: expected …" / "connection 1: SSLError: …"
        std::size_t finishedConnections = 0;

        std::string problemText() const;
    };

    // Starts the peer and waits until it listens; throws std::runtime_error when it cannot.
    explicit ScriptedMailPeer(Options options);
    ~ScriptedMailPeer();
    ScriptedMailPeer(const ScriptedMailPeer&) = delete;
    ScriptedMailPeer& operator=(const ScriptedMailPeer&) = delete;

    std::uint16_t port() const { return m_port; }

    // What has been recorded so far.
    Transcript transcript() const;
    // Waits until `count` connections have ended on the peer's side (their script ran out, failed
    // or the client went away) and returns the transcript; throws std::runtime_error when that
    // has not happened within `bound` (a safety net, not a timing assumption).
    Transcript waitForConnections(std::size_t count, std::chrono::seconds bound = stateBound) const;

private:
    std::unique_ptr<TempDir> m_folder;
    std::unique_ptr<PeerProcess> m_peer;
    std::uint16_t m_port = 0;
};

} // namespace reruvaz::test
