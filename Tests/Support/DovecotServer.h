#pragma once

// DovecotServer: a real Dovecot IMAP server on 127.0.0.1 for the IMAP tests and benchmarks.
//
//     reruvaz::test::DovecotServer server;                         // alice, MOVE advertised
//     reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
//     auto account = server.account(zevezazi::MailTLSMode::implicitTLS);
//     server.createFolder("[Gmail]/Gönderilmiş Postalar");
//     auto uid = server.append("INBOX", rawMessage, { "\\Seen" });
//     auto seen = server.messages("INBOX");                        // UIDs and flags, by imaplib
//
// - Dovecot runs in the foreground from a private temporary folder (configuration, TLS files,
//   passwd-file users, Maildir homes, logs), with two listeners on free loopback ports: implicit
//   TLS (tlsPort) and plain IMAP offering STARTTLS (plainPort). Plain LOGIN is allowed on both.
// - The certificate covers "localhost", 127.0.0.1 and ::1 and is signed by a throw-away CA that
//   clients trust only when the test points SSL_CERT_FILE at caFile().
// - Works as root (logins run as dovenull, mail as the dovecot user) and as a normal user (then
//   everything runs as that user).
// - The helpers below talk to the server through Tests/Support/imap_tool.py (Python's imaplib
//   over the plain port), an implementation independent of ours; one tool process, started at
//   the first helper call, serves every call of the server. Folder names are UTF-8 text;
//   the tool converts them to the modified UTF-7 that Dovecot expects. Every helper acts as the
//   primary user unless a user is named, and throws std::runtime_error with the server's answer
//   when the server refuses.
// - The constructor waits until both ports accept connections and throws std::runtime_error
//   when Dovecot does not start; the destructor stops it (SIGTERM, then SIGKILL) and removes the
//   folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/TempDir.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailTLSMode.h"

namespace reruvaz::test {

class PeerProcess;

struct DovecotUser {
    std::string name;
    std::string password;
};

struct DovecotServerOptions {
    // Advertise MOVE after login (Dovecot's default). Without it the capability list is
    // Dovecot's own minus MOVE; the server still understands the command.
    bool moveCapability = true;
    // Advertise CONDSTORE and QRESYNC (RFC 7162; Dovecot's default). Without them the capability
    // list is Dovecot's own minus those two, as a server without mod-sequences shows it.
    bool condStoreCapability = true;
    // Advertise ESEARCH (RFC 4731; Dovecot's default). Without it the client's searches get the
    // plain SEARCH answer of an older server, one number per UID.
    bool esearchCapability = true;
    // Keep login and mail processes alive between connections (Dovecot's high-performance mode)
    // instead of starting fresh ones for each; a connection then costs a few milliseconds
    // instead of tens. Off by default, as Dovecot ships.
    bool reuseProcesses = false;
    // The primary user: a password with a backslash and a double quote, so that every login
    // exercises quoting.
    DovecotUser user { "alice", R"(s3cr\et"pw)" };
    std::vector<DovecotUser> extraUsers {};
};

class DovecotServer {
public:
    using Options = DovecotServerOptions;

    struct Folder {
        std::string name; // UTF-8, decoded from modified UTF-7
        std::string delimiter; // "/" (empty for NIL)
        std::vector<std::string> attributes; // e.g. "\\Noselect", "\\HasNoChildren"
    };

    struct Message {
        std::uint32_t uid = 0;
        std::vector<std::string> flags; // as the server lists them, without \Recent
    };

    struct MessageWithID {
        std::uint32_t uid = 0;
        std::vector<std::string> flags; // without \Recent
        std::string messageID; // "<...>", empty when it has none
    };

    struct FolderStatus {
        std::uint32_t uidValidity = 0;
        std::uint32_t uidNext = 0;
        std::uint32_t messages = 0;
    };

    struct AppendItem {
        std::string rawMessage; // sent exactly as given
        std::vector<std::string> flags {};
        std::optional<std::int64_t> internalDate {}; // Unix seconds
    };

    explicit DovecotServer(Options options = {});
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // "127.0.0.1"; "localhost" reaches the same listeners and matches the certificate too.
    std::string host() const { return "127.0.0.1"; }
    std::uint16_t tlsPort() const { return m_tlsPort; }
    std::uint16_t plainPort() const { return m_plainPort; }
    // The port that goes with a TLS mode: tlsPort for implicitTLS, plainPort otherwise.
    std::uint16_t port(zevezazi::MailTLSMode mode) const;
    // The CA's PEM file, for SSL_CERT_FILE.
    const std::filesystem::path& caFile() const { return m_caFile; }
    const std::string& username() const { return m_options.user.name; }
    const std::string& password() const { return m_options.user.password; }
    // Dovecot's own log (logins, errors); handy in a failure message.
    std::string log() const;

    // An account for the primary user (or `user`) on this server: host 127.0.0.1, the port of
    // `mode`, password login, address <user>@example.test.
    zevezazi::MailAccount account(zevezazi::MailTLSMode mode, std::string_view user = {}) const;

    // ---- server-side helpers (imaplib) ----
    void createFolder(std::string_view folder, std::string_view user = {}) const;
    void deleteFolder(std::string_view folder, std::string_view user = {}) const;
    // Deletes and creates the folder again, empty; Dovecot gives it a new UIDVALIDITY, which is
    // returned.
    std::uint32_t recreateFolder(std::string_view folder, std::string_view user = {}) const;
    // Numbers the folder's messages anew under another UIDVALIDITY, as a server that rebuilt its
    // lost UID list does: the same mail, in the same order, from renumberedFirstUID on. Returns
    // the new UIDVALIDITY. No conversation may have the folder open meanwhile.
    std::uint32_t renumberFolder(std::string_view folder, std::string_view user = {}) const;
    static constexpr std::uint32_t renumberedFirstUID = 1001;
    std::vector<Folder> listFolders(std::string_view user = {}) const;
    // Returns the new message's UID (from APPENDUID).
    std::uint32_t append(std::string_view folder, std::string_view rawMessage, std::vector<std::string> flags = {},
        std::optional<std::int64_t> internalDate = {}, std::string_view user = {}) const;
    // Many messages in one session; returns their UIDs in order.
    std::vector<std::uint32_t> appendMany(
        std::string_view folder, const std::vector<AppendItem>& items, std::string_view user = {}) const;
    std::vector<Message> messages(std::string_view folder, std::string_view user = {}) const;
    // The message's bytes as the server serves them; nullopt when the UID is not there.
    std::optional<std::string> fetchRaw(std::string_view folder, std::uint32_t uid, std::string_view user = {}) const;
    // The messages of the folder with their Message-IDs, in one conversation.
    std::vector<MessageWithID> messagesWithIDs(std::string_view folder, std::string_view user = {}) const;
    // Moves a message as another mail program does (UID MOVE).
    void move(std::string_view folder, std::uint32_t uid, std::string_view to, std::string_view user = {}) const;
    FolderStatus status(std::string_view folder, std::string_view user = {}) const;
    std::uint32_t uidValidity(std::string_view folder, std::string_view user = {}) const
    {
        return status(folder, user).uidValidity;
    }
    // UID STORE with "+FLAGS" (mode '+'), "-FLAGS" ('-') or "FLAGS" ('=').
    void storeFlags(std::string_view folder, std::uint32_t uid, char mode, std::vector<std::string> flags,
        std::string_view user = {}) const;
    void expunge(std::string_view folder, std::string_view user = {}) const;
    // The capabilities the server lists after login.
    std::vector<std::string> capabilities(std::string_view user = {}) const;

    // Fast bulk fill: writes the messages as files straight into the folder's Maildir (creating
    // the folder first when it is not INBOX and does not exist); Dovecot picks them up at the
    // next access and numbers them in the order given. Flags are Maildir letters ("S" seen, "F"
    // flagged, "" none), one string for all. The folder name must be ASCII without ".".
    void writeMaildirMessages(std::string_view folder, const std::vector<std::string>& rawMessages,
        std::string_view maildirFlags = "S", std::string_view user = {}) const;
    // The same, seen, with the UIDs given (one per message, ascending) instead of 1, 2, 3…: for
    // folders whose UIDs are spread thinly, as Gmail's are. They go into the Maildir's UID list
    // before Dovecot reads the messages, so the folder must be a new one (created here, not INBOX).
    void writeMaildirMessagesWithUIDs(std::string_view folder, const std::vector<std::string>& rawMessages,
        const std::vector<std::uint32_t>& uids, std::string_view user = {}) const;
    // The folder's Maildir ("INBOX" is the Maildir itself), for a benchmark that watches Dovecot
    // rename its messages' files as their flags change, without a conversation of its own.
    std::filesystem::path maildir(std::string_view folder, std::string_view user = {}) const
    {
        return folderDirectory(folder, user);
    }

private:
    const DovecotUser& userNamed(std::string_view user) const;
    // The folder's Maildir ("INBOX" is the Maildir itself).
    std::filesystem::path folderDirectory(std::string_view folder, std::string_view user) const;
    // writeMaildirMessages' work; returns the folder's Maildir and the messages' file names
    // without their flags.
    std::pair<std::filesystem::path, std::vector<std::string>> writeMaildirFiles(std::string_view folder,
        const std::vector<std::string>& rawMessages, std::string_view maildirFlags, std::string_view user) const;
    // Has imap_tool.py run the ops (a JSON array text) and returns the results array as text.
    std::string runTool(std::string_view user, const std::string& opsJson) const;
    // The port of the running imap_tool.py, started at the first request and serving all of them.
    std::uint16_t toolPort() const;
    void start();
    void stop() noexcept;

    Options m_options;
    TempDir m_dir;
    std::filesystem::path m_caFile;
    std::uint16_t m_tlsPort = 0;
    std::uint16_t m_plainPort = 0;
    std::unique_ptr<PeerProcess> m_process;
    mutable std::mutex m_toolLock;
    mutable std::unique_ptr<PeerProcess> m_tool;
    mutable std::uint16_t m_toolPort = 0;
};

} // namespace reruvaz::test
