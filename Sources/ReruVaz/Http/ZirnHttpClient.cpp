#include "ReruVaz/Http/ZirnHttpClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

using Kind = ZirnHttpError::Kind;
using SteadyClock = std::chrono::steady_clock;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(char* text) const { curl_free(text); }
};
using UniqueCurl = std::unique_ptr<CURL, CurlDeleter>;
using UniqueCurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using UniqueSlist = std::unique_ptr<curl_slist, CurlDeleter>;
using UniqueCurlText = std::unique_ptr<char, CurlDeleter>;

// curl_global_init is not thread-safe and curl_easy_init would call it lazily on whichever
// thread comes first, so every transfer passes through this once-only initialiser.
bool ensureCurlInitialised()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

ZirnHttpError httpError(Kind kind, std::string detail) { return ZirnHttpError(kind, std::move(detail)); }

// RFC 9110 section 5.6.2: a header name (and a method) is a token.
bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

std::string_view trimmedAsciiBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Parses the URL the way the transfer will read it (curl's own parser, handed over as is), and
// answers the scheme and host checks before anything is resolved or connected.
Result<UniqueCurlUrl, ZirnHttpError> parsedURL(const ZirnHttpRequest& request)
{
    if (request.url.find('\0') != std::string::npos)
        return fail(httpError(Kind::invalidURL, "the address holds a NUL byte"));
    UniqueCurlUrl url(curl_url());
    if (!url)
        return fail(httpError(Kind::transport, "out of memory"));
    if (const auto code = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); code != CURLUE_OK)
        return fail(httpError(Kind::invalidURL, curl_url_strerror(code)));
    const auto part = [&](CURLUPart which) -> std::string {
        char* raw = nullptr;
        if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK || !raw)
            return {};
        UniqueCurlText text(raw);
        return text.get();
    };
    const auto scheme = part(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return fail(httpError(Kind::invalidURL, "only http and https addresses are supported"));
    const auto host = part(CURLUPART_HOST);
    if (host.empty())
        return fail(httpError(Kind::invalidURL, "the address has no host"));
    if (request.carriesSecret && scheme != "https" && !ZirnHttpClient::isLoopbackHost(host))
        return fail(httpError(Kind::insecureTransport, host));
    return url;
}

Result<UniqueSlist, ZirnHttpError> headerList(const ZirnHttpRequest& request)
{
    if (!isToken(request.method) || text::holdsLineBreakOrNul(request.method))
        return fail(httpError(Kind::invalidHeader, "method"));
    UniqueSlist list;
    const auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown)
            return false;
        list.release();
        list.reset(grown);
        return true;
    };
    bool callerSetExpect = false;
    for (const auto& header : request.headers) {
        if (!isToken(header.name) || text::holdsLineBreakOrNul(header.value))
            return fail(httpError(Kind::invalidHeader, header.name));
        callerSetExpect = callerSetExpect || curl_strequal(header.name.c_str(), "Expect");
        // curl reads "Name:" as "drop this header"; "Name;" is its spelling of an empty value.
        const auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!append(line))
            return fail(httpError(Kind::transport, "out of memory"));
    }
    // Without this curl holds back bodies over 1 KiB for up to a second waiting for
    // "100 Continue", which few servers send.
    if (!callerSetExpect && !append("Expect:"))
        return fail(httpError(Kind::transport, "out of memory"));
    return list;
}

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int maxRedirects = 5;

// Headers that may go on to another origin after a redirect. Every other header the caller set
// is dropped there: a key may travel under any name ("X-Api-Key", "Authorization", a cookie,
// an entity tag that tells the old server who asks), and curl itself forwards every custom
// header to wherever a redirect points.
bool travelsToOtherOrigins(std::string_view name)
{
    for (const char* harmless : { "Accept", "Accept-Language", "Accept-Encoding", "Content-Type", "Content-Language",
             "User-Agent", "Cache-Control" })
        if (curl_strequal(std::string(name).c_str(), harmless))
            return true;
    return false;
}

struct Transfer {
    enum class Abort { none, cancelled, idle, tooLarge, callbackThrew, redirected };

    const ZirnHttpRequest& request;
    std::stop_token stop;
    CURL* handle = nullptr;
    const std::function<void(const ZirnHttpResponse&)>* onResponse = nullptr;
    const std::function<bool(std::string_view)>* onBody = nullptr; // none: gather the body
    // Follows redirects: a redirect is not delivered; its target is kept for the next request.
    bool stopAtRedirect = false;
    std::optional<std::string> redirectTo {};

    ZirnHttpResponse response {};
    bool delivered = false;
    Abort abort = Abort::none;
    std::exception_ptr callbackError {};
    SteadyClock::time_point lastActivity = SteadyClock::now();
    curl_off_t lastDownloaded = 0;
    curl_off_t lastUploaded = 0;

    // The status and headers go out once, with the final response's status, just before its
    // first body byte (or after the transfer for a reply without a body).
    void deliverResponse()
    {
        if (delivered)
            return;
        delivered = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response.statusCode = static_cast<int>(status);
        if (stopAtRedirect && isFollowedRedirect(response.statusCode)) {
            char* location = nullptr;
            if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
                redirectTo = location;
                return;
            }
        }
        if (onResponse && *onResponse)
            (*onResponse)(response);
    }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    transfer.lastActivity = SteadyClock::now();
    if (transfer.delivered)
        return line.size(); // trailers of a chunked body; not part of the response's headers
    auto& headers = transfer.response.headers;
    if (line.starts_with("HTTP/")) {
        // Each interim (1xx) or redirect response starts afresh: only the final one is kept.
        headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // Obsolete line folding (RFC 9112 section 5.2): the value goes on.
        if (!headers.empty()) {
            const auto more = trimmedAsciiBlanks(line);
            if (!more.empty())
                headers.back().value.append(" ").append(more);
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.push_back({ std::string(trimmedAsciiBlanks(line.substr(0, colon))),
            std::string(trimmedAsciiBlanks(line.substr(colon + 1))) });
    }
    return line.size();
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view chunk(data, size * count);
    transfer.lastActivity = SteadyClock::now();
    if (transfer.stop.stop_requested()) {
        transfer.abort = Transfer::Abort::cancelled;
        return 0;
    }
    // Exceptions must not unwind through curl's C frames: keep it and rethrow after the transfer.
    try {
        transfer.deliverResponse();
        if (transfer.redirectTo) {
            // A redirect's own body is of no use; the next request goes out instead.
            transfer.abort = Transfer::Abort::redirected;
            return 0;
        }
        if (!transfer.onBody) {
            auto& body = transfer.response.body;
            if (chunk.size() > transfer.request.maxResponseBytes - body.size()) {
                transfer.abort = Transfer::Abort::tooLarge;
                return 0;
            }
            body.append(chunk);
        } else if (!(*transfer.onBody)(chunk)) {
            transfer.abort = Transfer::Abort::cancelled;
            return 0;
        }
    } catch (...) {
        transfer.callbackError = std::current_exception();
        transfer.abort = Transfer::Abort::callbackThrew;
        return 0;
    }
    return chunk.size();
}

// curl calls this at least once a second while a transfer is open, bytes or not, so it carries
// both the stop request and the idle limit. CURLOPT_LOW_SPEED_* would not do for the latter: it
// counts whole seconds and measures an average rate, not the time since the last byte.
int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.stop.stop_requested()) {
        transfer.abort = Transfer::Abort::cancelled;
        return 1;
    }
    const auto now = SteadyClock::now();
    if (downloaded != transfer.lastDownloaded || uploaded != transfer.lastUploaded) {
        transfer.lastDownloaded = downloaded;
        transfer.lastUploaded = uploaded;
        transfer.lastActivity = now;
    }
    if (now - transfer.lastActivity > transfer.request.idleTimeout) {
        transfer.abort = Transfer::Abort::idle;
        return 1;
    }
    return 0;
}

ZirnHttpError errorFor(CURLcode code, const char* detailBuffer)
{
    std::string detail = detailBuffer && *detailBuffer ? detailBuffer : curl_easy_strerror(code);
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return httpError(Kind::invalidURL, std::move(detail));
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return httpError(Kind::couldNotConnect, std::move(detail));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return httpError(Kind::tlsFailure, std::move(detail));
    case CURLE_OPERATION_TIMEDOUT:
        return httpError(Kind::timedOut, std::move(detail));
    case CURLE_FILESIZE_EXCEEDED:
        return httpError(Kind::responseTooLarge, std::move(detail));
    default:
        return httpError(Kind::transport, std::move(detail));
    }
}

// The system store stays in force when a test or a site adds its own CA through SSL_CERT_FILE:
// the file is added through CAINFO and the system folder kept through CAPATH.
void configureTrust(CURL* handle)
{
    const char* extraBundle = std::getenv("SSL_CERT_FILE");
    if (!extraBundle || !*extraBundle)
        return;
    curl_easy_setopt(handle, CURLOPT_CAINFO, extraBundle);
    const auto* info = curl_version_info(CURLVERSION_NOW);
    const char* systemFolder = info && info->capath ? info->capath : "/etc/ssl/certs";
    curl_easy_setopt(handle, CURLOPT_CAPATH, systemFolder);
}

// One request on the wire. With `redirectTo`, a redirect response is returned without being
// delivered and its target is set; curl's own following is never used, so that each further
// request is built (and its headers chosen) here.
Result<ZirnHttpResponse, ZirnHttpError> performOnce(const ZirnHttpRequest& request,
    const std::function<void(const ZirnHttpResponse&)>* onResponse, const std::function<bool(std::string_view)>* onBody,
    std::stop_token stop, std::optional<std::string>* redirectTo)
{
    auto url = parsedURL(request);
    if (!url)
        return fail(url.error());
    auto headers = headerList(request);
    if (!headers)
        return fail(headers.error());
    if (stop.stop_requested())
        return fail(httpError(Kind::cancelled, {}));

    UniqueCurl handle(curl_easy_init());
    if (!handle)
        return fail(httpError(Kind::transport, "could not start a transfer"));
    CURL* curl = handle.get();
    Transfer transfer { .request = request,
        .stop = stop,
        .handle = curl,
        .onResponse = onResponse,
        .onBody = onBody,
        .stopAtRedirect = redirectTo != nullptr };
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_CURLU, url->get());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    configureTrust(curl);
    char* host = nullptr;
    if (curl_url_get(url->get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        // A proxy from the environment must not see loopback traffic (and would not reach it).
        if (ZirnHttpClient::isLoopbackHost(host))
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_free(host);
    }

    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "GET" && request.method != "POST" && request.method != "HEAD")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    else if (request.method == "GET" && !request.body.empty())
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");

    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    if (request.totalTimeout)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout->count()));
    if (!onBody) {
        // Refuses at once when the announced length is already past the bound.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBytes));
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBodyBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.callbackError)
        std::rethrow_exception(transfer.callbackError);
    switch (transfer.abort) {
    case Transfer::Abort::none:
    case Transfer::Abort::callbackThrew:
        break;
    case Transfer::Abort::redirected:
        *redirectTo = std::move(transfer.redirectTo);
        return std::move(transfer.response);
    case Transfer::Abort::cancelled:
        return fail(httpError(Kind::cancelled, {}));
    case Transfer::Abort::idle:
        return fail(httpError(Kind::timedOut, "no data arrived within the idle limit"));
    case Transfer::Abort::tooLarge:
        return fail(httpError(Kind::responseTooLarge, {}));
    }
    if (code != CURLE_OK)
        return fail(errorFor(code, detail));
    transfer.deliverResponse();
    if (redirectTo)
        *redirectTo = std::move(transfer.redirectTo);
    return std::move(transfer.response);
}

// The request a redirect asks for (RFC 9110, section 15.4): https only; 303, and 301 or 302
// after a POST, turn into a GET without a body (as browsers and curl do); headers meant for the
// first origin stay behind once the chain leaves it.
Result<ZirnHttpRequest, ZirnHttpError> redirectedRequest(
    const ZirnHttpRequest& original, ZirnHttpRequest previous, std::string target, int status)
{
    const auto targetOrigin = ZirnURLOrigin::parse(target);
    if (!targetOrigin || targetOrigin->scheme != "https")
        return fail(httpError(Kind::invalidURL, "a redirect may lead only to an https address"));
    if (status == 303 || ((status == 301 || status == 302) && previous.method == "POST")) {
        if (previous.method != "HEAD")
            previous.method = "GET";
        previous.body.clear();
        std::erase_if(previous.headers,
            [](const ZirnHttpHeader& header) { return curl_strequal(header.name.c_str(), "Content-Type") != 0; });
    }
    if (ZirnURLOrigin::parse(original.url) != targetOrigin)
        std::erase_if(
            previous.headers, [](const ZirnHttpHeader& header) { return !travelsToOtherOrigins(header.name); });
    previous.url = std::move(target);
    return previous;
}

Result<ZirnHttpResponse, ZirnHttpError> perform(const ZirnHttpRequest& request,
    const std::function<void(const ZirnHttpResponse&)>* onResponse, const std::function<bool(std::string_view)>* onBody,
    std::stop_token stop)
{
    if (!ensureCurlInitialised())
        return fail(httpError(Kind::transport, "the network library could not be initialised"));
    if (!request.followRedirects)
        return performOnce(request, onResponse, onBody, stop, nullptr);
    ZirnHttpRequest current = request;
    for (int redirects = 0;; ++redirects) {
        std::optional<std::string> redirectTo;
        auto response = performOnce(current, onResponse, onBody, stop, &redirectTo);
        if (!response || !redirectTo)
            return response;
        if (redirects == maxRedirects)
            return fail(httpError(Kind::transport, "more than five redirects"));
        auto next = redirectedRequest(request, std::move(current), std::move(*redirectTo), response->statusCode);
        if (!next)
            return fail(next.error());
        current = std::move(next).value();
    }
}

} // namespace

Result<ZirnHttpResponse, ZirnHttpError> ZirnHttpClient::send(const ZirnHttpRequest& request, std::stop_token stop)
{
    return perform(request, nullptr, nullptr, std::move(stop));
}

Result<ZirnHttpResponse, ZirnHttpError> ZirnHttpClient::stream(const ZirnHttpRequest& request,
    const std::function<void(const ZirnHttpResponse&)>& onResponse,
    const std::function<bool(std::string_view chunk)>& onBody, std::stop_token stop)
{
    static const std::function<bool(std::string_view)> discard = [](std::string_view) { return true; };
    return perform(request, &onResponse, onBody ? &onBody : &discard, std::move(stop));
}

} // namespace reruvaz
