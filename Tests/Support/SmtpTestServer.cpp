#include "Support/SmtpTestServer.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "Support/PeerProcess.h"

namespace reruvaz::test {

namespace {

namespace fs = std::filesystem;

std::string textOr(const nlohmann::json& object, const char* key, std::string fallback = {})
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::vector<SmtpTestServer::Mailbox>> mailboxes(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    std::vector<SmtpTestServer::Mailbox> result;
    for (const auto& item : *found)
        result.push_back({ textOr(item, "name"), textOr(item, "address") });
    return result;
}

SmtpTestServer::ParsedMessage parsedFrom(const nlohmann::json& json)
{
    SmtpTestServer::ParsedMessage parsed;
    parsed.headerNames = json.at("headerNames").get<std::vector<std::string>>();
    parsed.longestHeaderLine = json.at("longestHeaderLine").get<std::size_t>();
    parsed.longestEncodedWord = json.at("longestEncodedWord").get<std::size_t>();
    parsed.from = mailboxes(json, "from");
    parsed.to = mailboxes(json, "to");
    parsed.cc = mailboxes(json, "cc");
    parsed.subject = textOr(json, "subject");
    parsed.messageID = textOr(json, "messageID");
    parsed.contentType = textOr(json, "contentType");
    parsed.text = optionalText(json, "text");
    parsed.html = optionalText(json, "html");
    for (const auto& item : json.at("attachments")) {
        auto bytes = base64::decoded(textOr(item, "base64"));
        if (!bytes)
            throw std::runtime_error("SmtpTestServer: the peer wrote invalid base64");
        parsed.attachments.push_back({ textOr(item, "filename"), textOr(item, "contentType"), std::move(*bytes) });
    }
    parsed.defects = json.at("defects").get<std::vector<std::string>>();
    return parsed;
}

std::string readWhole(const fs::path& path)
{
    std::string text = readAll(path);
    if (text.empty() && !fs::exists(path))
        throw std::runtime_error("SmtpTestServer: missing " + path.string());
    return text;
}

// label -> number of every complete "<label> <number>" line so far, and whether READY came.
std::map<std::string, std::uint16_t> announcedPorts(std::string_view output, bool& ready)
{
    std::map<std::string, std::uint16_t> ports;
    ready = false;
    for (auto end = output.find('\n'); end != std::string_view::npos; end = output.find('\n')) {
        const auto line = output.substr(0, end);
        output.remove_prefix(end + 1);
        if (line == "READY") {
            ready = true;
            continue;
        }
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos)
            continue;
        const auto number = number::parseInteger(line.substr(blank + 1));
        if (number && *number > 0 && *number < 65536)
            ports[std::string(line.substr(0, blank))] = static_cast<std::uint16_t>(*number);
    }
    return ports;
}

} // namespace

SmtpTestServer::SmtpTestServer(Options options)
    : m_folder(std::make_unique<TempDir>())
    , m_options(std::move(options))
{
    std::vector<std::string> arguments {
        std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/smtp_peer.py",
        "--folder",
        m_folder->path().string(),
        "--cert",
        m_options.tls.certificate.string(),
        "--key",
        m_options.tls.privateKey.string(),
        "--user",
        m_options.user,
        "--password",
        m_options.password,
        "--token",
        m_options.accessToken,
    };
    for (const auto& mechanism : m_options.excludeMechanisms)
        arguments.insert(arguments.end(), { "--exclude-mechanism", mechanism });
    if (!m_options.parseMessages)
        arguments.push_back("--no-parse");
    if (m_options.smtputf8)
        arguments.push_back("--smtputf8");
    for (const auto& recipient : m_options.rejectRecipients)
        arguments.insert(arguments.end(), { "--reject-rcpt", recipient });

    // aiosmtpd comes from Debian, so Debian's interpreter runs the peer.
    m_peer = std::make_unique<PeerProcess>(testPython("SmtpTestServer"), std::move(arguments));
    // A bound, not a timing assumption: the peer starts in about a second.
    m_peer->waitUntilStarted("SmtpTestServer: smtp_peer.py", [](std::string_view output) {
        bool ready = false;
        announcedPorts(output, ready);
        return ready;
    });
    bool ready = false;
    const auto ports = announcedPorts(m_peer->output(), ready);
    if (ports.size() < 3) {
        const auto output = m_peer->output();
        m_peer->stop();
        throw std::runtime_error("SmtpTestServer: smtp_peer.py did not start in time\n" + output);
    }
    m_implicitPort = ports.at("IMPLICIT");
    m_startTLSPort = ports.at("STARTTLS");
    m_plainPort = ports.at("PLAIN");
}

SmtpTestServer::~SmtpTestServer() = default;

std::vector<SmtpTestServer::ReceivedMessage> SmtpTestServer::messages() const
{
    const fs::path folder = m_folder->path() / "messages";
    std::vector<fs::path> records;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".json")
            records.push_back(entry.path());
    }
    std::sort(records.begin(), records.end());

    std::vector<ReceivedMessage> result;
    for (const auto& path : records) {
        const auto json = nlohmann::json::parse(readWhole(path));
        ReceivedMessage message;
        message.mailFrom = textOr(json, "mailFrom");
        message.mailOptions = json.value("mailOptions", std::vector<std::string> {});
        message.rcptTos = json.at("rcptTos").get<std::vector<std::string>>();
        message.raw = readWhole(fs::path(path).replace_extension(".eml"));
        message.authMechanism = textOr(json, "authMechanism");
        message.authLogin = textOr(json, "authLogin");
        message.tls = json.value("tls", false);
        if (const auto parsed = json.find("parsed"); parsed != json.end())
            message.parsed = parsedFrom(*parsed);
        message.parseError = textOr(json, "parseError");
        result.push_back(std::move(message));
    }
    return result;
}

std::vector<SmtpTestServer::Event> SmtpTestServer::events() const
{
    std::vector<Event> result;
    const std::string text = readAll(m_folder->path() / "events.jsonl");
    std::string_view rest = text;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        const auto json = nlohmann::json::parse(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        result.push_back({ textOr(json, "event"), textOr(json, "hostname"), textOr(json, "mechanism"),
            textOr(json, "login"), json.value("success", false), json.value("tls", false) });
    }
    return result;
}

std::size_t SmtpTestServer::eventCount(std::string_view kind) const
{
    const auto all = events();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const Event& event) { return event.kind == kind; }));
}

void SmtpTestServer::holdGreeting(bool hold) const
{
    if (hold)
        m_folder->write("hold-greeting", "");
    else
        fs::remove(m_folder->path() / "hold-greeting");
}

void SmtpTestServer::holdReplies(bool hold, std::optional<std::chrono::milliseconds> forAtMost) const
{
    if (hold)
        m_folder->write("hold-reply", forAtMost ? std::to_string(forAtMost->count()) : std::string());
    else
        fs::remove(m_folder->path() / "hold-reply");
}

SmtpSuitePeer::SmtpSuitePeer()
    : tls(LocalHttpServer::makeTestCertificate(folder))
    , server(
          { .tls = tls, .user = "me@example.org", .password = "secret", .rejectRecipients = { "refused@example.com" } })
{
}

} // namespace reruvaz::test
