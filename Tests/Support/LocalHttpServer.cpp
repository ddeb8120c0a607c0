#include "Support/LocalHttpServer.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/PeerProcess.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

namespace {

// Bytes travel to and from the peer inside JSON, which only carries text; the peer writes
// canonical base64, so anything else is a broken peer.
std::string base64Text(std::string_view text)
{
    auto bytes = base64::decoded(text);
    if (!bytes)
        throw std::runtime_error("the HTTP peer sent invalid base64");
    return std::move(*bytes);
}

std::vector<ZirnHttpHeader> headersFrom(const nlohmann::json& pairs)
{
    std::vector<ZirnHttpHeader> headers;
    for (const auto& pair : pairs)
        headers.push_back({ pair.at(0).get<std::string>(), pair.at(1).get<std::string>() });
    return headers;
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::filesystem::path requiredTool(std::string_view name)
{
    const auto path = ZirnBinaryLocator::locate(name, ZirnBundle {});
    if (!path)
        throw std::runtime_error("LocalHttpServer: " + std::string(name) + " is not installed");
    return *path;
}

void runOpenssl(const std::filesystem::path& folder, const std::vector<std::string>& arguments)
{
    const auto result = ZirnProcessRunner::run(requiredTool("openssl"), arguments, { .workingDirectory = folder });
    if (result.signalled || result.exitCode != 0)
        throw std::runtime_error("LocalHttpServer: openssl failed: " + result.stderrString());
}

} // namespace

LocalHttpServer::LocalHttpServer(Options options)
    : m_tls(options.tls.has_value())
{
    std::vector<std::string> arguments { std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/http_peer.py" };
    if (options.tls) {
        arguments.insert(arguments.end(),
            { "--cert", options.tls->certificate.string(), "--key", options.tls->privateKey.string() });
    }
    m_peer = std::make_unique<PeerProcess>(testPython("LocalHttpServer"), std::move(arguments));
    // A bound, not a timing assumption: python starts in well under a second.
    m_peer->waitUntilStarted("LocalHttpServer: http_peer.py", [&](std::string_view output) {
        return announcedPort(output, "PORT") && (!m_tls || announcedPort(output, "CONTROL"));
    });
    const auto output = m_peer->output();
    m_port = *announcedPort(output, "PORT");
    m_controlPort = m_tls ? *announcedPort(output, "CONTROL") : m_port;
}

LocalHttpServer::~LocalHttpServer() = default;

std::string LocalHttpServer::url(std::string_view path) const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + number::formatInteger(m_port) + std::string(path);
}

std::string LocalHttpServer::controlCall(std::string_view method, std::string_view path, std::string body) const
{
    ZirnHttpRequest request;
    request.method = std::string(method);
    request.url = "http://127.0.0.1:" + number::formatInteger(m_controlPort) + std::string(path);
    request.body = std::move(body);
    request.headers = { { "Content-Type", "application/json" } };
    request.totalTimeout = stateBound;
    auto reply = ZirnHttpClient::send(request);
    if (!reply)
        throw std::runtime_error("LocalHttpServer: " + std::string(path) + ": " + reply.error().what());
    if (reply->statusCode != 200) {
        throw std::runtime_error("LocalHttpServer: " + std::string(path) + ": status "
            + number::formatInteger(reply->statusCode) + " " + reply->body);
    }
    return std::move(reply->body);
}

void LocalHttpServer::addRoute(const Route& route)
{
    nlohmann::json json {
        { "method", route.method },
        { "path", route.path },
        { "status", route.status },
        { "bodyBase64", base64::encoded(route.body) },
    };
    auto& headers = json["headers"] = nlohmann::json::array();
    for (const auto& header : route.headers)
        headers.push_back({ header.name, header.value });
    if (route.chunks) {
        auto& chunks = json["chunks"] = nlohmann::json::array();
        for (const auto& chunk : *route.chunks) {
            nlohmann::json item { { "dataBase64", base64::encoded(chunk.data) }, { "delayMs", chunk.delay.count() } };
            if (!chunk.waitFor.empty())
                item["waitFor"] = chunk.waitFor;
            chunks.push_back(std::move(item));
        }
    }
    if (route.stallAfterHeaders.count() > 0)
        json["stallAfterHeadersMs"] = route.stallAfterHeaders.count();
    if (route.closeAfter)
        json["closeAfter"] = *route.closeAfter;
    controlCall("POST", "/__control/routes", json.dump());
}

void LocalHttpServer::openGate(std::string_view name)
{
    controlCall("POST", "/__control/gates/" + urlquery::percentEncoded(name), {});
}

std::vector<LocalHttpServer::RecordedRequest> LocalHttpServer::requests() const
{
    const auto json = nlohmann::json::parse(controlCall("GET", "/__control/requests", {}));
    std::vector<RecordedRequest> requests;
    for (const auto& item : json) {
        RecordedRequest request;
        request.method = item.at("method").get<std::string>();
        request.path = item.at("path").get<std::string>();
        request.headers = headersFrom(item.at("headers"));
        request.body = base64Text(item.at("bodyBase64").get<std::string>());
        if (const auto multipart = item.find("multipart"); multipart != item.end()) {
            if (multipart->is_array()) {
                auto& parts = request.multipart.emplace();
                for (const auto& part : *multipart) {
                    parts.push_back(
                        { optionalText(part, "name"), optionalText(part, "filename"), optionalText(part, "contentType"),
                            headersFrom(part.at("headers")), base64Text(part.at("bodyBase64").get<std::string>()) });
                }
            } else {
                request.multipartError = multipart->dump();
            }
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

void LocalHttpServer::reset() { controlCall("POST", "/__control/reset", {}); }

std::optional<std::string> LocalHttpServer::RecordedRequest::header(std::string_view name) const
{
    return ZirnHttpResponse { .statusCode = 0, .headers = headers, .body = {} }.header(name);
}

TestCertificate LocalHttpServer::makeTestCertificate(
    const TempDir& dir, std::string_view folderName, std::string_view subjectAltName)
{
    const auto folder = dir.path() / folderName;
    std::filesystem::create_directories(folder);
    const std::string extensions = "subjectAltName=" + std::string(subjectAltName) + "\n"
        + "basicConstraints=critical,CA:FALSE\n"
          "keyUsage=critical,digitalSignature,keyEncipherment\n"
          "extendedKeyUsage=serverAuth\n"
          "subjectKeyIdentifier=hash\n"
          "authorityKeyIdentifier=keyid,issuer\n";
    dir.write(std::string(folderName) + "/server.ext", extensions);
    // Elliptic-curve keys: generating them takes no noticeable time, unlike RSA.
    const std::vector<std::string> newKey { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
    auto caArguments = std::vector<std::string> { "req", "-x509" };
    caArguments.insert(caArguments.end(), newKey.begin(), newKey.end());
    caArguments.insert(caArguments.end(),
        { "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=ZeveZazi Test CA", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" });
    runOpenssl(folder, caArguments);
    auto requestArguments = std::vector<std::string> { "req" };
    requestArguments.insert(requestArguments.end(), newKey.begin(), newKey.end());
    requestArguments.insert(
        requestArguments.end(), { "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost" });
    runOpenssl(folder, requestArguments);
    runOpenssl(folder,
        { "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.pem", "-days", "2", "-extfile", "server.ext" });
    return { folder / "ca.pem", folder / "server.pem", folder / "server.key" };
}

} // namespace reruvaz::test
