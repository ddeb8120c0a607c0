#include "ReruVaz/Credits/ZirnLoopbackHTTP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Credits/ZirnCreditsError.h"
#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

ZirnLoopbackCancelSignal::ZirnLoopbackCancelSignal()
{
    int ends[2] = { -1, -1 };
    // The write end never blocks: cancel() runs under the lock and must not wait on a full pipe.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_readEnd.reset(ends[0]);
        m_writeEnd.reset(ends[1]);
    }
}

void ZirnLoopbackCancelSignal::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    if (m_writeEnd) {
        const char byte = 1;
        (void)!::write(m_writeEnd.get(), &byte, 1);
    }
}

bool ZirnLoopbackCancelSignal::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

int ZirnLoopbackCancelSignal::readFD() const
{
    std::lock_guard lock(m_lock);
    return m_readEnd.get();
}

namespace ZirnLoopbackHTTP {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void failSetup(std::string_view en, std::string_view tr)
{
    throw ZirnCreditsError::signInFailed(zirnText(en, tr, language::current()));
}

struct Page {
    int status;
    const char* reason;
    const char* accent;
    std::string title;
    std::string message;

    std::string response() const { return htmlResponse(status, reason, title, message, accent); }
};

Page invalidRequestPage(ZirnLanguage language)
{
    return { 400, "Bad Request", "#ff647c", zirnText("Invalid request", "Geçersiz istek", language),
        zirnText("You can close this tab and try again.", "Bu sekmeyi kapatıp yeniden deneyebilirsiniz.", language) };
}

Page stateMismatchPage(ZirnLanguage language)
{
    return { 400, "Bad Request", "#ff647c",
        zirnText("Connection verification failed", "Bağlantı doğrulanamadı", language),
        zirnText("Security state mismatch. Please close this tab and try again.",
            "Güvenlik durumu uyuşmadı. Bu sekmeyi kapatıp yeniden deneyebilirsiniz.", language) };
}

Page missingCodePage(ZirnLanguage language)
{
    return { 400, "Bad Request", "#ffb84d",
        zirnText("Missing authorization code", "Yetkilendirme kodu eksik", language),
        zirnText("You can close this tab and try connecting again.",
            "Bu sekmeyi kapatıp yeniden bağlanmayı deneyebilirsiniz.", language) };
}

// The query items of a request target that have a value, percent-decoded ("+" stays "+"); the
// last of a repeated name wins. None when the target is not an origin-form target of printable
// ASCII or holds a broken escape.
std::optional<std::map<std::string, std::string>> callbackItems(std::string_view target, std::string& path)
{
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return std::nullopt;
    }
    target = target.substr(0, target.find('#'));
    const auto question = target.find('?');
    const auto rawPath = urlquery::percentDecoded(target.substr(0, question));
    if (!rawPath)
        return std::nullopt;
    path = *rawPath;
    std::map<std::string, std::string> items;
    if (question == std::string_view::npos)
        return items;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto name = urlquery::percentDecoded(item.substr(0, equals));
        auto value = urlquery::percentDecoded(item.substr(equals + 1));
        if (!name || !value)
            return std::nullopt;
        items[*name] = std::move(*value);
    }
    return items;
}

std::string itemOr(const std::map<std::string, std::string>& items, const char* name)
{
    const auto found = items.find(name);
    return found == items.end() ? std::string() : found->second;
}

bool sameState(std::string_view received, std::string_view expected)
{
    // The length of a state is no secret (it is fixed); its bytes are compared in constant time.
    return !expected.empty() && received.size() == expected.size()
        && CRYPTO_memcmp(received.data(), expected.data(), expected.size()) == 0;
}

void answer(const UniqueFd& client, const Page& page) { writeRawResponse(client.get(), page.response()); }

// The second blank-separated piece of the first line of `received` (all of it when it holds no
// CR LF), or none when the bytes are not UTF-8 or the line has no second piece.
std::optional<std::string> requestTargetIn(std::string_view received)
{
    if (!text::isValidUtf8(received))
        return std::nullopt;
    const std::string_view line = received.substr(0, received.find("\r\n"));
    std::size_t pieces = 0;
    std::size_t position = 0;
    while (position < line.size()) {
        const auto start = line.find_first_not_of(' ', position);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(line.find(' ', start), line.size());
        if (++pieces == 2)
            return std::string(line.substr(start, end - start));
        position = end;
    }
    return std::nullopt;
}

// Whether `received` holds all of the request line this listener reads.
bool isRequestLineComplete(std::string_view received)
{
    return received.size() >= maxRequestBytes || received.find("\r\n") != std::string_view::npos;
}

// Answers one connection whose request line (or all that came of it) is `received`. A callback
// with the expected state and a code is returned with the connection unanswered; a decline with
// the expected state throws; anything else is answered here and gives none.
std::optional<ZirnLoopbackCallbackHit> handle(
    UniqueFd client, std::string_view received, std::string_view expectedState, ZirnLanguage language)
{
    const auto target = requestTargetIn(received);
    if (!target)
        return std::nullopt;
    std::string path;
    const auto items = callbackItems(*target, path);
    if (!items) {
        answer(client, invalidRequestPage(language));
        return std::nullopt;
    }
    if (path == "/favicon.ico" || path == "/robots.txt") {
        writeRawResponse(client.get(), noContentResponse);
        return std::nullopt;
    }
    const auto state = text::trimWhitespaceAndNewlines(itemOr(*items, "state"));
    // Any page the browser visits can send a request here; only one that knows the state may
    // end or answer the sign-in.
    if (!sameState(state, expectedState)) {
        answer(client, stateMismatchPage(language));
        return std::nullopt;
    }
    if (const auto error = itemOr(*items, "error"); !error.empty()) {
        const auto description = items->contains("error_description") ? itemOr(*items, "error_description") : error;
        answer(client,
            { 400, "Bad Request", "#ff647c", zirnText("Connection declined", "Bağlantı reddedildi", language),
                description });
        throw ZirnCreditsError::signInFailed(description);
    }
    auto code = text::trimWhitespaceAndNewlines(itemOr(*items, "code"));
    if (code.empty()) {
        answer(client, missingCodePage(language));
        return std::nullopt;
    }
    return ZirnLoopbackCallbackHit { std::move(code), std::move(client) };
}

// A connection accepted and still sending its request line.
struct PendingClient {
    UniqueFd fd;
    std::string received;
    Clock::time_point readUntil;
};

// Reads what `client` has sent so far without waiting; true once nothing more will be read (the
// line is complete, the peer closed, or the read failed).
bool readAvailable(PendingClient& client)
{
    char buffer[maxRequestBytes];
    for (;;) {
        const auto count = ::recv(client.fd.get(), buffer, maxRequestBytes - client.received.size(), MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (count <= 0)
            return true;
        client.received.append(buffer, static_cast<std::size_t>(count));
        if (isRequestLineComplete(client.received))
            return true;
    }
}

} // namespace

ZirnLoopbackListener bindEphemeralLoopback()
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        failSetup("Could not open local loopback socket.", "Yerel bağlantı soketi açılamadı.");
    const int one = 1;
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        failSetup("Could not bind loopback callback port.", "Yerel geri çağrı portu bağlanamadı.");
    if (::listen(fd.get(), 8) != 0)
        failSetup("Could not listen on loopback callback port.", "Yerel geri çağrı portu dinlenemedi.");
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 || ntohs(address.sin_port) == 0)
        failSetup("Could not determine assigned loopback port.", "Atanan yerel port okunamadı.");
    return { std::move(fd), ntohs(address.sin_port) };
}

ZirnLoopbackCallbackHit blockingAcceptLoop(int listenFD, std::string_view expectedState, double timeoutSeconds,
    ZirnLoopbackCancelSignal& cancelSignal, ZirnLanguage language, const CallbackHandler& onCallback)
{
    const double seconds = std::isnan(timeoutSeconds) ? 1.0 : std::clamp(timeoutSeconds, 1.0, 86400.0 * 365);
    const auto deadline
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto cancelled = [] { return ZirnCreditsError::plain(ZirnCreditsError::Case::signInCancelled); };
    if (cancelSignal.isCancelled())
        throw cancelled();
    // Every connection is read side by side, so silent ones hold up neither the browser's
    // callback nor each other; each has its own few seconds to send its request line.
    std::vector<PendingClient> clients;
    std::vector<pollfd> fds;
    while (true) {
        auto now = Clock::now();
        if (now >= deadline)
            throw ZirnCreditsError::plain(ZirnCreditsError::Case::signInTimedOut);
        auto wake = deadline;
        for (const auto& client : clients)
            wake = std::min(wake, client.readUntil);
        fds.assign({ { listenFD, POLLIN, 0 }, { cancelSignal.readFD(), POLLIN, 0 } });
        for (const auto& client : clients)
            fds.push_back({ client.fd.get(), POLLIN, 0 });
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(waitMs, 0, 60000)));
        if (ready < 0 && errno != EINTR)
            throw ZirnCreditsError::signInFailed("Loopback poll error (" + number::formatInteger(errno) + ").");
        if (cancelSignal.isCancelled()
            || (fds[1].fd >= 0 && ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))))
            throw cancelled();

        now = Clock::now();
        std::vector<PendingClient> finished;
        for (std::size_t i = 0; i < clients.size();) {
            const bool done
                = (ready > 0 && fds[i + 2].revents != 0 && readAvailable(clients[i])) || now >= clients[i].readUntil;
            if (done) {
                finished.push_back(std::move(clients[i]));
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 2));
            } else {
                ++i;
            }
        }
        for (auto& client : finished) {
            // What a silent or slow client sent by its time is all it sends.
            auto hit = handle(std::move(client.fd), client.received, expectedState, language);
            if (hit && (!onCallback || onCallback(*hit)))
                return std::move(*hit);
            if (cancelSignal.isCancelled())
                throw cancelled();
        }

        if (ready > 0 && (fds[0].revents & POLLIN)) {
            UniqueFd client(::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                    throw ZirnCreditsError::signInFailed(
                        "Loopback accept error (" + number::formatInteger(errno) + ").");
                continue;
            }
            // Past the bound the oldest waiting connection goes unanswered: it has had the most time.
            if (clients.size() >= maxPendingConnections)
                clients.erase(clients.begin());
            const timeval limit { static_cast<time_t>(clientReadTime.count()), 0 };
            (void)::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            clients.push_back({ std::move(client), {}, std::min(Clock::now() + clientReadTime, deadline) });
        }
    }
}

std::optional<std::string> readRequestTarget(int fd)
{
    std::string received;
    char buffer[maxRequestBytes];
    while (!isRequestLineComplete(received)) {
        const auto count = ::read(fd, buffer, maxRequestBytes - received.size());
        if (count <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return requestTargetIn(received);
}

void writeRawResponse(int fd, std::string_view response)
{
    while (!response.empty()) {
        // MSG_NOSIGNAL: a browser that hung up must not kill the process with SIGPIPE.
        const auto written = ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
        if (written <= 0)
            return;
        response.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string htmlResponse(
    int status, std::string_view reason, std::string_view title, std::string_view message, std::string_view accentHex)
{
    const auto safeTitle = reruvaz::text::escapedHTML(title);
    const std::string page = "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>" + safeTitle
        + "</title></head>\n<body "
          "style=\"font-family:-apple-system,BlinkMacSystemFont,system-ui,sans-serif;background:#0d0e1a;"
          "color:#f8fafc;padding:48px;text-align:center;line-height:1.5\">\n<div style=\"max-width:460px;margin:0 auto;"
          "padding:28px;border-radius:16px;background:rgba(255,255,255,0.06);border:1px solid "
          "rgba(255,255,255,0.14)\">\n"
          "<h2 style=\"color:"
        + std::string(accentHex) + ";margin:0 0 12px 0\">" + safeTitle
        + "</h2>\n<p style=\"color:rgba(255,255,255,0.78);margin:0\">" + reruvaz::text::escapedHTML(message)
        + "</p>\n</div>\n</body>\n</html>";
    return "HTTP/1.1 " + number::formatInteger(status) + " " + std::string(reason)
        + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + number::formatInteger(static_cast<std::int64_t>(page.size())) + "\r\nConnection: close\r\n\r\n" + page;
}

std::string connectedResponse(ZirnLanguage language)
{
    return htmlResponse(200, "OK", zirnText("✓ Davovav Account Connected", "✓ Davovav Hesabı Bağlandı", language),
        zirnText("Your shared credits are ready across all Davovav apps. You can close this browser tab.",
            "Ortak kredileriniz tüm Davovav uygulamalarında kullanıma hazır. Bu tarayıcı sekmesini kapatabilirsiniz.",
            language),
        "#3ee6a8");
}

std::string codeRejectedResponse(ZirnLanguage language)
{
    return htmlResponse(400, "Bad Request",
        zirnText("Connection code expired or invalid", "Bağlantı kodu geçersiz veya süresi doldu", language),
        zirnText("Please return to your Davovav app and click Connect again.",
            "Lütfen Davovav uygulamanıza dönüp yeniden Bağlan düğmesine tıklayın.", language),
        "#ff647c");
}

} // namespace ZirnLoopbackHTTP

} // namespace reruvaz
