#include "Support/DovecotServer.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "Support/LocalHttpServer.h"
#include "Support/LoopbackHelper.h"
#include "Support/PeerProcess.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("DovecotServer: " + what); }

std::filesystem::path requiredTool(std::string_view name, std::string_view preferred)
{
    if (!preferred.empty() && std::filesystem::exists(preferred))
        return std::filesystem::path(preferred);
    const auto path = ZirnBinaryLocator::locate(name, ZirnBundle {});
    if (!path)
        fail(std::string(name) + " is not installed");
    return *path;
}

// A loopback port that nothing listens on right now. Dovecot binds it a moment later; should
// another process take it in between, the start fails and is retried with new ports.
std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket() failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound)
        fail("cannot find a free loopback port");
    return ntohs(address.sin_port);
}

bool acceptsConnections(std::uint16_t port) { return static_cast<bool>(connectToLoopback(port)); }

// Who the server's processes run as: as root, logins run as dovenull and mail as dovecot (both
// refuse root); as a normal user, everything stays with that user.
struct Identities {
    bool asRoot = false;
    std::string loginUser;
    std::string internalUser;
    std::string internalGroup;
    uid_t mailUid = 0;
    gid_t mailGid = 0;
};

Identities identities()
{
    Identities ids;
    ids.asRoot = ::geteuid() == 0;
    const passwd* mail = ids.asRoot ? ::getpwnam("dovecot") : ::getpwuid(::geteuid());
    if (!mail)
        fail(ids.asRoot ? "the dovecot user does not exist" : "the current user has no passwd entry");
    ids.internalUser = mail->pw_name;
    ids.mailUid = mail->pw_uid;
    ids.mailGid = mail->pw_gid;
    const group* mailGroup = ::getgrgid(mail->pw_gid);
    if (!mailGroup)
        fail("the mail user's group does not exist");
    ids.internalGroup = mailGroup->gr_name;
    ids.loginUser = ids.asRoot ? "dovenull" : ids.internalUser;
    return ids;
}

void giveTo(const std::filesystem::path& path, const Identities& ids)
{
    if (!ids.asRoot)
        return;
    if (::lchown(path.c_str(), ids.mailUid, ids.mailGid) != 0)
        fail("cannot chown " + path.string());
}

void giveTreeTo(const std::filesystem::path& root, const Identities& ids)
{
    if (!ids.asRoot)
        return;
    giveTo(root, ids);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        giveTo(entry.path(), ids);
}

void checkField(const std::string& text, const char* what)
{
    if (text.empty() || text.find_first_of(":\r\n") != std::string::npos)
        fail(std::string(what) + " must be non-empty and hold no colon or line break");
}

// Dovecot 2.3's own list after login, less what the options leave out.
std::string advertisedCapabilities(const DovecotServerOptions& options)
{
    std::string list;
    for (const std::string_view name : { "IMAP4rev1", "SASL-IR", "LOGIN-REFERRALS", "ID", "ENABLE", "IDLE", "SORT",
             "SORT=DISPLAY", "THREAD=REFERENCES", "THREAD=REFS", "THREAD=ORDEREDSUBJECT", "MULTIAPPEND", "URL-PARTIAL",
             "CATENATE", "UNSELECT", "CHILDREN", "NAMESPACE", "UIDPLUS", "LIST-EXTENDED", "I18NLEVEL=1", "CONDSTORE",
             "QRESYNC", "ESEARCH", "ESORT", "SEARCHRES", "WITHIN", "CONTEXT=SEARCH", "LIST-STATUS", "BINARY", "MOVE",
             "SNIPPET=FUZZY", "PREVIEW=FUZZY", "PREVIEW", "STATUS=SIZE", "SAVEDATE", "LITERAL+", "NOTIFY" }) {
        if ((name == "MOVE" && !options.moveCapability)
            || ((name == "CONDSTORE" || name == "QRESYNC") && !options.condStoreCapability)
            || (name == "ESEARCH" && !options.esearchCapability))
            continue;
        list += (list.empty() ? "" : " ") + std::string(name);
    }
    return list;
}

} // namespace

DovecotServer::DovecotServer(Options options)
    : m_options(std::move(options))
{
    checkField(m_options.user.name, "a user name");
    checkField(m_options.user.password, "a password");
    for (const auto& user : m_options.extraUsers) {
        checkField(user.name, "a user name");
        checkField(user.password, "a password");
    }
    const auto ids = identities();
    const auto root = m_dir.path();
    // Dovecot's processes of other users must traverse the folder to reach homes and sockets.
    std::filesystem::permissions(root,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
            | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);

    const auto certificate = LocalHttpServer::makeTestCertificate(m_dir);
    m_caFile = certificate.caCertificate;
    giveTo(certificate.privateKey, ids);
    std::filesystem::permissions(certificate.privateKey.parent_path(),
        std::filesystem::perms::owner_all | std::filesystem::perms::others_exec | std::filesystem::perms::group_exec);

    std::string passwd = m_options.user.name + ":{PLAIN}" + m_options.user.password + ":::::\n";
    for (const auto& user : m_options.extraUsers)
        passwd += user.name + ":{PLAIN}" + user.password + ":::::\n";
    m_dir.write("passwd", passwd);
    for (const auto* folder : { "run", "state", "mail" })
        std::filesystem::create_directories(root / folder);
    giveTreeTo(root / "mail", ids);

    for (int attempt = 1;; ++attempt) {
        m_tlsPort = freeLoopbackPort();
        do
            m_plainPort = freeLoopbackPort();
        while (m_plainPort == m_tlsPort);
        std::string config = R"(base_dir = @ROOT@/run
state_dir = @ROOT@/state
log_path = @ROOT@/dovecot.log
listen = 127.0.0.1
protocols = imap
ssl = yes
ssl_cert = <@CERT@
ssl_key = <@KEY@
disable_plaintext_auth = no
auth_mechanisms = plain login
default_login_user = @LOGIN_USER@
default_internal_user = @INTERNAL_USER@
default_internal_group = @INTERNAL_GROUP@
first_valid_uid = 1
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
  separator = /
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN @ROOT@/passwd
}
userdb {
  driver = static
  args = uid=@UID@ gid=@GID@ home=@ROOT@/mail/%u
}
service imap-login {
  chroot =
  inet_listener imap {
    port = @PLAIN_PORT@
  }
  inet_listener imaps {
    port = @TLS_PORT@
    ssl = yes
  }
}
service anvil {
  chroot =
}
)";
        for (const auto& [key, value] :
            std::initializer_list<std::pair<std::string_view, std::string>> { { "@ROOT@", root.string() },
                { "@CERT@", certificate.certificate.string() }, { "@KEY@", certificate.privateKey.string() },
                { "@LOGIN_USER@", ids.loginUser }, { "@INTERNAL_USER@", ids.internalUser },
                { "@INTERNAL_GROUP@", ids.internalGroup }, { "@UID@", number::formatInteger(ids.mailUid) },
                { "@GID@", number::formatInteger(ids.mailGid) }, { "@PLAIN_PORT@", number::formatInteger(m_plainPort) },
                { "@TLS_PORT@", number::formatInteger(m_tlsPort) } }) {
            for (auto at = config.find(key); at != std::string::npos; at = config.find(key, at + value.size()))
                config.replace(at, key.size(), value);
        }
        if (m_options.reuseProcesses) {
            config += "service imap {\n  service_count = 0\n  process_min_avail = 2\n}\n"
                      "service imap-login {\n  service_count = 0\n  process_min_avail = 2\n}\n";
        }
        if (!m_options.moveCapability || !m_options.condStoreCapability || !m_options.esearchCapability)
            config += "imap_capability = " + advertisedCapabilities(m_options) + "\n";
        m_dir.write("dovecot.conf", config);
        try {
            start();
            return;
        } catch (const std::runtime_error& error) {
            // A port taken between choosing and binding: try again with new ones, a few times.
            const bool portTaken
                = std::string_view(error.what()).find("Address already in use") != std::string_view::npos;
            if (!portTaken || attempt == 3)
                throw;
        }
    }
}

DovecotServer::~DovecotServer() { stop(); }

void DovecotServer::start()
{
    // Dovecot's master and all its children share one process group, which the peer ends with
    // SIGTERM and, after the grace, SIGKILL.
    m_process = std::make_unique<PeerProcess>(requiredTool("dovecot", "/usr/sbin/dovecot"),
        std::vector<std::string> { "-F", "-c", (m_dir.path() / "dovecot.conf").string() },
        PeerProcess::Options { .terminationGrace = std::chrono::seconds(5) });
    // Dovecot listens well within a second; the bound only stops a hung start from hanging the
    // suite.
    if (waitUntil(
            [&] { return m_process->ended() || (acceptsConnections(m_plainPort) && acceptsConnections(m_tlsPort)); })
        && !m_process->ended())
        return;
    const auto why = (m_process->ended() ? m_process->failure() : std::string("did not listen in time")) + "\n"
        + m_process->output();
    stop();
    fail("dovecot " + why + "\n" + log());
}

void DovecotServer::stop() noexcept
{
    m_tool.reset();
    if (!m_process)
        return;
    m_process->stop();
    m_process.reset();
}

std::string DovecotServer::log() const { return readAll(m_dir.path() / "dovecot.log"); }

std::uint16_t DovecotServer::port(zevezazi::MailTLSMode mode) const
{
    return mode == zevezazi::MailTLSMode::implicitTLS ? m_tlsPort : m_plainPort;
}

zevezazi::MailAccount DovecotServer::account(zevezazi::MailTLSMode mode, std::string_view user) const
{
    const auto& who = userNamed(user);
    zevezazi::MailAccount account;
    account.displayName = "Test " + who.name;
    account.emailAddress = who.name + "@example.test";
    account.imapHost = host();
    account.imapPort = port(mode);
    account.imapTLSMode = mode;
    account.smtpHost = host();
    account.username = who.name;
    account.authMethod = zevezazi::MailAuthMethod::password;
    return account;
}

const DovecotUser& DovecotServer::userNamed(std::string_view user) const
{
    if (user.empty() || user == m_options.user.name)
        return m_options.user;
    for (const auto& extra : m_options.extraUsers) {
        if (extra.name == user)
            return extra;
    }
    fail("no user " + std::string(user));
}

std::string DovecotServer::runTool(std::string_view user, const std::string& opsJson) const
{
    const auto& who = userNamed(user);
    const nlohmann::json request {
        { "host", host() },
        { "port", m_plainPort },
        { "user", who.name },
        { "password", who.password },
        { "ops", nlohmann::json::parse(opsJson) },
    };
    // Far beyond the tool's own 60 s per IMAP command.
    const auto answer
        = exchangeWithHelper(toolPort(), "DovecotServer: imap_tool.py", request.dump(), std::chrono::seconds(600));
    const auto reply = nlohmann::json::parse(answer, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        fail("imap_tool.py failed: " + answer + "\n" + m_tool->output());
    if (reply.contains("error"))
        fail("imap_tool.py: " + reply.at("error").get<std::string>());
    return reply.at("results").dump();
}

std::uint16_t DovecotServer::toolPort() const
{
    const std::lock_guard guard(m_toolLock);
    if (!m_tool) {
        m_tool = std::make_unique<PeerProcess>(testPython("DovecotServer"),
            std::vector<std::string> { std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/imap_tool.py" });
        m_tool->waitUntilStarted("DovecotServer: imap_tool.py",
            [](std::string_view output) { return announcedPort(output, "PORT").has_value(); });
        m_toolPort = *announcedPort(m_tool->output(), "PORT");
    }
    return m_toolPort;
}

namespace {

nlohmann::json firstResult(const std::string& results) { return nlohmann::json::parse(results).at(0); }

std::string op(const char* name, std::string_view folder)
{
    return nlohmann::json::array({ { { "op", name }, { "folder", std::string(folder) } } }).dump();
}

} // namespace

void DovecotServer::createFolder(std::string_view folder, std::string_view user) const
{
    runTool(user, op("create", folder));
}

void DovecotServer::deleteFolder(std::string_view folder, std::string_view user) const
{
    runTool(user, op("delete", folder));
}

std::uint32_t DovecotServer::recreateFolder(std::string_view folder, std::string_view user) const
{
    const auto results = nlohmann::json::parse(runTool(user,
        nlohmann::json::array({ { { "op", "delete" }, { "folder", std::string(folder) } },
                                  { { "op", "create" }, { "folder", std::string(folder) } },
                                  { { "op", "status" }, { "folder", std::string(folder) } } })
            .dump()));
    return results.at(2).at("uidValidity").get<std::uint32_t>();
}

std::vector<DovecotServer::Folder> DovecotServer::listFolders(std::string_view user) const
{
    std::vector<Folder> folders;
    for (const auto& item : firstResult(runTool(user, R"([{"op":"list"}])"))) {
        Folder folder;
        folder.name = item.at("name").get<std::string>();
        if (item.at("delimiter").is_string())
            folder.delimiter = item.at("delimiter").get<std::string>();
        folder.attributes = item.at("attributes").get<std::vector<std::string>>();
        folders.push_back(std::move(folder));
    }
    return folders;
}

std::uint32_t DovecotServer::append(std::string_view folder, std::string_view rawMessage,
    std::vector<std::string> flags, std::optional<std::int64_t> internalDate, std::string_view user) const
{
    const auto uids
        = appendMany(folder, { AppendItem { std::string(rawMessage), std::move(flags), internalDate } }, user);
    return uids.at(0);
}

std::vector<std::uint32_t> DovecotServer::appendMany(
    std::string_view folder, const std::vector<AppendItem>& items, std::string_view user) const
{
    auto ops = nlohmann::json::array();
    for (const auto& item : items) {
        nlohmann::json one { { "op", "append" }, { "folder", std::string(folder) },
            { "messageBase64", base64::encoded(item.rawMessage) }, { "flags", item.flags } };
        if (item.internalDate)
            one["internalDate"] = *item.internalDate;
        ops.push_back(std::move(one));
    }
    std::vector<std::uint32_t> uids;
    for (const auto& uid : nlohmann::json::parse(runTool(user, ops.dump()))) {
        if (!uid.is_number_unsigned())
            fail("the server did not report an APPENDUID");
        uids.push_back(uid.get<std::uint32_t>());
    }
    return uids;
}

std::vector<DovecotServer::MessageWithID> DovecotServer::messagesWithIDs(
    std::string_view folder, std::string_view user) const
{
    std::vector<MessageWithID> messages;
    for (const auto& item : firstResult(runTool(user, op("messageIDs", folder))))
        messages.push_back({ item.at("uid").get<std::uint32_t>(), item.at("flags").get<std::vector<std::string>>(),
            item.at("messageID").get<std::string>() });
    return messages;
}

void DovecotServer::move(std::string_view folder, std::uint32_t uid, std::string_view to, std::string_view user) const
{
    runTool(user,
        nlohmann::json::array(
            { { { "op", "move" }, { "folder", std::string(folder) }, { "uid", uid }, { "to", std::string(to) } } })
            .dump());
}

std::vector<DovecotServer::Message> DovecotServer::messages(std::string_view folder, std::string_view user) const
{
    std::vector<Message> messages;
    for (const auto& item : firstResult(runTool(user, op("messages", folder))))
        messages.push_back({ item.at("uid").get<std::uint32_t>(), item.at("flags").get<std::vector<std::string>>() });
    return messages;
}

std::optional<std::string> DovecotServer::fetchRaw(
    std::string_view folder, std::uint32_t uid, std::string_view user) const
{
    const auto result = firstResult(runTool(user,
        nlohmann::json::array({ { { "op", "fetch" }, { "folder", std::string(folder) }, { "uid", uid } } }).dump()));
    if (result.is_null())
        return std::nullopt;
    auto bytes = base64::decoded(result.get<std::string>());
    if (!bytes)
        fail("imap_tool.py sent invalid base64");
    return bytes;
}

DovecotServer::FolderStatus DovecotServer::status(std::string_view folder, std::string_view user) const
{
    const auto result = firstResult(runTool(user, op("status", folder)));
    return { result.at("uidValidity").get<std::uint32_t>(), result.at("uidNext").get<std::uint32_t>(),
        result.at("messages").get<std::uint32_t>() };
}

void DovecotServer::storeFlags(
    std::string_view folder, std::uint32_t uid, char mode, std::vector<std::string> flags, std::string_view user) const
{
    if (mode != '+' && mode != '-' && mode != '=')
        fail("storeFlags: mode must be '+', '-' or '='");
    runTool(user,
        nlohmann::json::array(
            { { { "op", "store" }, { "folder", std::string(folder) }, { "uid", uid },
                { "mode", mode == '=' ? std::string() : std::string(1, mode) }, { "flags", flags } } })
            .dump());
}

void DovecotServer::expunge(std::string_view folder, std::string_view user) const
{
    runTool(user, op("expunge", folder));
}

std::vector<std::string> DovecotServer::capabilities(std::string_view user) const
{
    return firstResult(runTool(user, R"([{"op":"capabilities"}])")).get<std::vector<std::string>>();
}

void DovecotServer::writeMaildirMessages(std::string_view folder, const std::vector<std::string>& rawMessages,
    std::string_view maildirFlags, std::string_view user) const
{
    (void)writeMaildirFiles(folder, rawMessages, maildirFlags, user);
}

void DovecotServer::writeMaildirMessagesWithUIDs(std::string_view folder, const std::vector<std::string>& rawMessages,
    const std::vector<std::uint32_t>& uids, std::string_view user) const
{
    if (uids.size() != rawMessages.size() || uids.empty() || !std::is_sorted(uids.begin(), uids.end())
        || std::adjacent_find(uids.begin(), uids.end()) != uids.end() || uids.front() == 0
        || uids.back() == std::numeric_limits<std::uint32_t>::max())
        fail("writeMaildirMessagesWithUIDs: one ascending UID per message, each between 1 and 4294967294");
    const auto [target, names] = writeMaildirFiles(folder, rawMessages, "S", user);
    // Dovecot's list of a Maildir's UIDs (format 3): a header line with the UIDVALIDITY (V), the
    // next UID (N) and the folder's GUID (G), then one "uid :file name without its flags" line
    // per message. CREATE wrote an empty one; the messages join it with their UIDs and the next
    // UID moves past them, which Dovecot takes when it next reads the folder.
    const auto written = readFile(target / "dovecot-uidlist");
    const std::string header = written ? written->substr(0, written->find('\n')) : std::string();
    if (!written || !header.starts_with("3 ") || header.size() + 1 != written->size())
        fail("writeMaildirMessagesWithUIDs: " + std::string(folder) + " is not a new, empty folder");
    std::string list;
    for (std::string_view rest = header; !rest.empty();) {
        const std::string_view field = rest.substr(0, rest.find(' '));
        rest.remove_prefix(std::min(rest.size(), field.size() + 1));
        list += (list.empty() ? "" : " ")
            + (field.starts_with('N') ? "N" + number::formatInteger(std::int64_t { uids.back() } + 1)
                                      : std::string(field));
    }
    list += "\n";
    for (std::size_t i = 0; i < uids.size(); ++i)
        list += number::formatInteger(uids[i]) + " :" + names[i] + "\n";
    const auto path = target / "dovecot-uidlist";
    if (const auto error = writeFileAtomically(path, list, privateFilePerms, false))
        fail("cannot write " + path.string() + ": " + error.message());
    giveTo(path, identities());
}

std::filesystem::path DovecotServer::folderDirectory(std::string_view folder, std::string_view user) const
{
    const auto maildir = m_dir.path() / "mail" / userNamed(user).name / "Maildir";
    if (folder == "INBOX")
        return maildir;
    std::string onDisk = "." + std::string(folder);
    std::replace(onDisk.begin(), onDisk.end(), '/', '.');
    return maildir / onDisk;
}

std::uint32_t DovecotServer::renumberFolder(std::string_view folder, std::string_view user) const
{
    // Its messages' UIDs and the UIDVALIDITY live in the folder's dovecot-uidlist (format 3, see
    // writeMaildirMessagesWithUIDs); with the index files gone Dovecot reads them from there again.
    const auto target = folderDirectory(folder, user);
    const auto written = readFile(target / "dovecot-uidlist");
    if (!written || !written->starts_with("3 "))
        fail("renumberFolder: " + std::string(folder) + " has no UID list yet");
    const std::string header = written->substr(0, written->find('\n'));
    // Expunged messages may still be listed (Dovecot compacts the list later): only those whose
    // file is there keep a place.
    std::set<std::string> present;
    for (const auto* sub : { "cur", "new" }) {
        for (const auto& entry : std::filesystem::directory_iterator(target / sub)) {
            const std::string name = entry.path().filename().string();
            present.insert(name.substr(0, name.find(':')));
        }
    }
    std::vector<std::string> names;
    for (std::size_t at = header.size() + 1; at < written->size();) {
        const std::size_t end = std::min(written->find('\n', at), written->size());
        const std::string_view line(written->data() + at, end - at);
        if (const std::size_t colon = line.find(" :"); colon != std::string_view::npos) {
            std::string name(line.substr(colon + 2));
            if (present.contains(name))
                names.push_back(std::move(name));
        }
        at = end + 1;
    }
    std::uint32_t validity = 0;
    std::string list;
    for (std::string_view rest = header; !rest.empty();) {
        const std::string_view field = rest.substr(0, rest.find(' '));
        rest.remove_prefix(std::min(rest.size(), field.size() + 1));
        std::string kept(field);
        if (field.starts_with('V')) {
            std::uint32_t old = 0;
            std::from_chars(field.data() + 1, field.data() + field.size(), old);
            validity = old + 1;
            kept = "V" + number::formatInteger(validity);
        } else if (field.starts_with('N')) {
            kept = "N" + number::formatInteger(static_cast<std::int64_t>(renumberedFirstUID + names.size()));
        }
        list += (list.empty() ? "" : " ") + kept;
    }
    list += "\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        list += number::formatInteger(static_cast<std::int64_t>(renumberedFirstUID + i)) + " :" + names[i] + "\n";
    for (const auto& entry : std::filesystem::directory_iterator(target)) {
        if (entry.path().filename().string().starts_with("dovecot.index"))
            std::filesystem::remove(entry.path());
    }
    const auto root = m_dir.path() / "mail" / userNamed(user).name / "Maildir";
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (entry.path().filename().string().starts_with("dovecot.list.index"))
            std::filesystem::remove(entry.path());
    }
    const auto path = target / "dovecot-uidlist";
    if (const auto error = writeFileAtomically(path, list, privateFilePerms, false))
        fail("cannot write " + path.string() + ": " + error.message());
    giveTo(path, identities());
    return validity;
}

std::pair<std::filesystem::path, std::vector<std::string>> DovecotServer::writeMaildirFiles(std::string_view folder,
    const std::vector<std::string>& rawMessages, std::string_view maildirFlags, std::string_view user) const
{
    const auto& who = userNamed(user);
    const bool inbox = folder == "INBOX";
    if (!inbox) {
        if (folder.empty() || folder.find_first_of(".&") != std::string_view::npos || folder.front() == '/'
            || folder.back() == '/')
            fail("writeMaildirMessages: folder must be plain ASCII without '.' or '&'");
        for (const unsigned char c : folder) {
            if (c < 0x20 || c > 0x7E)
                fail("writeMaildirMessages: folder must be plain ASCII without '.' or '&'");
        }
    }
    const auto ids = identities();
    const auto maildir = m_dir.path() / "mail" / who.name / "Maildir";
    const auto target = folderDirectory(folder, user);
    if (!inbox) {
        bool exists = false;
        for (const auto& listed : listFolders(user))
            exists = exists || listed.name == folder;
        if (!exists)
            createFolder(folder, user);
    }
    for (const auto* sub : { "cur", "new", "tmp" }) {
        std::filesystem::create_directories(target / sub);
        giveTo(target / sub, ids);
    }
    giveTo(maildir.parent_path(), ids);
    giveTo(maildir, ids);
    giveTo(target, ids);
    // Names that sort in the given order (Dovecot numbers new files by their time prefix and
    // name); each file is written in tmp/ and renamed into cur/, so Dovecot never sees half of one.
    // Like the files Dovecot delivers itself, the names carry the size and the size with CRLF line
    // ends (S= and W=): without them Dovecot reads a whole message to answer RFC822.SIZE or to
    // announce its body, and then keeps the result, so that a second client found for free what
    // the first one paid for.
    std::vector<std::string> names; // without the flags
    static std::atomic<std::int64_t> sequence { 0 };
    const std::int64_t base = 1'700'000'000 + sequence.fetch_add(static_cast<std::int64_t>(rawMessages.size()));
    for (std::size_t i = 0; i < rawMessages.size(); ++i) {
        auto stem = number::formatInteger(base + static_cast<std::int64_t>(i));
        stem += ".M" + number::formatInteger(static_cast<std::int64_t>(i)) + "P" + number::formatInteger(::getpid())
            + ".zevezazi";
        const auto temporary = target / "tmp" / stem;
        std::int64_t virtualSize = static_cast<std::int64_t>(rawMessages[i].size());
        for (std::size_t at = 0; at < rawMessages[i].size(); ++at)
            virtualSize += rawMessages[i][at] == '\n' && (at == 0 || rawMessages[i][at - 1] != '\r') ? 1 : 0;
        names.push_back(stem + ",S=" + number::formatInteger(static_cast<std::int64_t>(rawMessages[i].size()))
            + ",W=" + number::formatInteger(virtualSize));
        const auto final = target / "cur" / (names.back() + ":2," + std::string(maildirFlags));
        // Not synced to disk: the server and its files last only as long as the test, and a sync
        // per file made filling a large folder take minutes.
        if (const auto error = writeFileAtomically(temporary, rawMessages[i], privateFilePerms, false))
            fail("cannot write " + temporary.string() + ": " + error.message());
        giveTo(temporary, ids);
        std::filesystem::rename(temporary, final);
    }
    return { target, names };
}

} // namespace reruvaz::test
