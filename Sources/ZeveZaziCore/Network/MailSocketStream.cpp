#include "ZeveZaziCore/Network/MailSocketStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ReruVaz/Files/UniqueFd.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

namespace {

using Clock = std::chrono::steady_clock;
using reruvaz::UniqueFd;

std::string systemMessage(int error) { return std::generic_category().message(error); }

// The system's words for `error` in Turkish, for the failures met where a server cannot be reached;
// the system's own (English) words for the rest.
std::string turkishSystemMessage(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return "bağlantı reddedildi";
    case EHOSTUNREACH:
        return "sunucuya giden yol yok";
    case ENETUNREACH:
        return "ağa ulaşılamıyor";
    case ENETDOWN:
        return "ağ çalışmıyor";
    case ETIMEDOUT:
        return "bağlantı zaman aşımına uğradı";
    case ECONNRESET:
        return "bağlantı karşı taraftan sıfırlandı";
    case EADDRNOTAVAIL:
        return "istenen adres kullanılamıyor";
    case EACCES:
        return "izin verilmedi";
    case EPERM:
        return "işleme izin verilmedi";
    default:
        return systemMessage(error);
    }
}

// The name lookup's failure `status` (getaddrinfo's, `savedErrno` for EAI_SYSTEM) in English and
// in Turkish: a computer that is offline mostly meets EAI_AGAIN or EAI_NONAME here.
std::pair<std::string, std::string> lookupMessages(int status, int savedErrno)
{
    if (status == EAI_SYSTEM) {
        return { systemMessage(savedErrno), turkishSystemMessage(savedErrno) };
    }
    const std::string english = ::gai_strerror(status);
    switch (status) {
    case EAI_AGAIN:
        return { english, "ad çözümlemesinde geçici bir hata oluştu" };
    case EAI_NONAME:
        return { english, "ad ya da hizmet bilinmiyor" };
    case EAI_FAIL:
        return { english, "ad çözümlemesinde kalıcı bir hata oluştu" };
#ifdef EAI_NODATA
    case EAI_NODATA:
        return { english, "bu ada bağlı bir adres yok" };
#endif
    default:
        return { english, english };
    }
}

// A deadline `timeoutSeconds` from now. A time-out that is not positive leaves no time at all;
// an enormous one (or infinity) is capped at a day, far beyond any reply a session waits for.
Clock::time_point deadlineAfter(double timeoutSeconds)
{
    constexpr double kMaxSeconds = 86'400.0;
    const double seconds = std::isnan(timeoutSeconds) ? 0.0 : std::clamp(timeoutSeconds, 0.0, kMaxSeconds);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits for `events` on `fd` until `deadline`; false when the time ran out. Errors and hang-ups
// count as ready: the following read or write reports them.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            pollfd probe { fd, events, 0 };
            return ::poll(&probe, 1, 0) > 0;
        }
        pollfd item { fd, events, 0 };
        const int ready = ::poll(&item, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            throw MailNetworkError::connectionFailed("poll failed: " + systemMessage(errno));
        }
    }
}

bool isLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        // ::ffff:127.x.y.z is the IPv4 loopback seen through an IPv6 socket.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

bool isIpLiteral(const std::string& host)
{
    in6_addr scratch {};
    return ::inet_pton(AF_INET, host.c_str(), &scratch) == 1 || ::inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// One name lookup, shared between the caller and the thread that runs it: a caller that gives up
// at its deadline leaves the result to the thread, which frees it.
struct NameLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    int savedErrno = 0;
    addrinfo* found = nullptr;

    ~NameLookup()
    {
        if (found) {
            ::freeaddrinfo(found);
        }
    }
};

// getaddrinfo has no time-out of its own and may wait on a slow DNS server far longer than the
// caller allows, so it runs on a thread of its own and the caller waits only until `deadline`.
AddrInfoList resolve(const std::string& host, int port, Clock::time_point deadline)
{
    auto lookup = std::make_shared<NameLookup>();
    try {
        std::thread([lookup, host, service = std::to_string(port)] {
            addrinfo hints {};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICSERV;
            addrinfo* found = nullptr;
            const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            const int savedErrno = errno;
            const std::lock_guard lock(lookup->mutex);
            lookup->status = status;
            lookup->savedErrno = savedErrno;
            lookup->found = found;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        throw MailNetworkError::connectionFailed("Cannot resolve " + host + ": " + error.what())
            .atStep(MailNetworkError::Step::resolvingName);
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
        throw MailNetworkError::timeout().atStep(MailNetworkError::Step::resolvingName);
    }
    if (lookup->status != 0) {
        const auto [why, turkishWhy] = lookupMessages(lookup->status, lookup->savedErrno);
        throw MailNetworkError::connectionFailed(
            "Cannot resolve " + host + ": " + why, host + " adı çözümlenemedi: " + turkishWhy)
            .atStep(MailNetworkError::Step::resolvingName);
    }
    return AddrInfoList(std::exchange(lookup->found, nullptr));
}

// Tries the addresses in order until one accepts; the whole attempt shares one deadline.
UniqueFd connectToAny(const addrinfo* addresses, const std::string& host, int port, Clock::time_point deadline)
{
    std::optional<int> lastFailure; // errno; none: no address to try
    for (const addrinfo* address = addresses; address; address = address->ai_next) {
        if (Clock::now() >= deadline) {
            throw MailNetworkError::timeout().atStep(MailNetworkError::Step::connecting);
        }
        UniqueFd fd(
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol));
        if (fd.get() < 0) {
            lastFailure = errno;
            continue;
        }
        int result = ::connect(fd.get(), address->ai_addr, address->ai_addrlen);
        if (result != 0 && errno != EINPROGRESS) {
            lastFailure = errno;
            continue;
        }
        if (result != 0) {
            if (!waitFor(fd.get(), POLLOUT, deadline)) {
                throw MailNetworkError::timeout().atStep(MailNetworkError::Step::connecting);
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
            if (error != 0) {
                lastFailure = error;
                continue;
            }
        }
        // Protocol commands are short request–reply exchanges; batching them only adds latency.
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    const std::string why = lastFailure ? systemMessage(*lastFailure) : "no address";
    const std::string turkishWhy = lastFailure ? turkishSystemMessage(*lastFailure) : "adres yok";
    const std::string portText = std::to_string(port);
    throw MailNetworkError::connectionFailed("Cannot connect to " + host + " port " + portText + ": " + why,
        host + " sunucusuna " + portText + " numaralı porttan bağlanılamadı: " + turkishWhy)
        .atStep(MailNetworkError::Step::connecting);
}

// --- A BIO over our socket -------------------------------------------------------------------
//
// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when the peer has gone and
// would end the whole program. This one sends with MSG_NOSIGNAL instead, so no signal disposition
// needs changing process-wide. It also keeps the errno of its last failure, which OpenSSL may
// overwrite before we get to report it.

struct SocketBioState {
    int fd = -1;
    bool eof = false;
    int lastError = 0;
};

SocketBioState* bioState(BIO* bio) { return static_cast<SocketBioState*>(BIO_get_data(bio)); }

int socketBioWrite(BIO* bio, const char* data, int length)
{
    auto* state = bioState(bio);
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(state->fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            BIO_set_retry_write(bio);
        } else {
            state->lastError = errno;
        }
        return -1;
    }
    return static_cast<int>(sent);
}

int socketBioRead(BIO* bio, char* into, int length)
{
    auto* state = bioState(bio);
    BIO_clear_retry_flags(bio);
    const ssize_t received = ::recv(state->fd, into, static_cast<std::size_t>(length), 0);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            BIO_set_retry_read(bio);
        } else {
            state->lastError = errno;
        }
        return -1;
    }
    if (received == 0) {
        state->eof = true;
    }
    return static_cast<int>(received);
}

long socketBioControl(BIO* bio, int command, long, void*)
{
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return bioState(bio)->eof ? 1 : 0;
    default:
        return 0;
    }
}

int socketBioCreate(BIO* bio)
{
    BIO_set_data(bio, new SocketBioState);
    BIO_set_init(bio, 1);
    return 1;
}

int socketBioDestroy(BIO* bio)
{
    delete bioState(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

const BIO_METHOD* socketBioMethod()
{
    static const BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zevezazi socket");
        if (!made) {
            return static_cast<BIO_METHOD*>(nullptr);
        }
        BIO_meth_set_write(made, socketBioWrite);
        BIO_meth_set_read(made, socketBioRead);
        BIO_meth_set_ctrl(made, socketBioControl);
        BIO_meth_set_create(made, socketBioCreate);
        BIO_meth_set_destroy(made, socketBioDestroy);
        return made;
    }();
    return method;
}

// The first queued OpenSSL error as text, and the queue emptied.
std::string openSslFailure(std::string_view fallback)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return std::string(fallback);
    }
    const char* reason = ERR_reason_error_string(code);
    return reason ? std::string(reason) : std::string(fallback);
}

// Trusted roots: the system store plus the file named by SSL_CERT_FILE. (OpenSSL's default paths
// would use the variable *instead of* the system file.)
SSL_CTX* makeClientContext(const char* extraRoots)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        throw MailNetworkError::connectionFailed("TLS is unavailable: " + openSslFailure("cannot create a context"));
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Servers that close the TCP connection without close_notify are common (many do so right
    // after LOGOUT or QUIT); the protocols frame their own replies, so treat it as the end.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // A missing store is no error in itself: verification then fails with a clear reason.
    SSL_CTX_load_verify_file(context, X509_get_default_cert_file());
    SSL_CTX_load_verify_dir(context, X509_get_default_cert_dir());
    if (extraRoots && *extraRoots) {
        SSL_CTX_load_verify_file(context, extraRoots);
    }
    ERR_clear_error();
    return context;
}

// What a context's roots were read from: the files' names and versions.
std::string rootsStamp(const char* extraRoots)
{
    std::string stamp;
    for (const char* path : { X509_get_default_cert_file(), extraRoots }) {
        if (!path || !*path) {
            continue;
        }
        stamp += path;
        struct stat info { };
        if (::stat(path, &info) == 0) {
            stamp += '|' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':'
                + std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.'
                + std::to_string(info.st_mtim.tv_nsec);
        }
        stamp += '\n';
    }
    return stamp;
}

// The context every connection shares, with what its roots were read from. Not statics of
// clientContext(): at the process's exit those are destroyed before the shared worker pool ends
// its jobs, and a job connecting then (a write-back round still under way, whose kept
// conversation was cut) would read the destroyed stamp and release the destroyed context a
// second time. It goes as OpenSSL is torn down (OPENSSL_atexit), after every worker pool has
// ended (see reruvaz::initialiseCryptoLibrary), when no thread connects any more, and before
// OpenSSL's own state goes.
struct ClientContextCache {
    std::mutex mutex;
    std::shared_ptr<SSL_CTX> context;
    std::string stamp;
};

std::atomic<ClientContextCache*> clientContextCache { nullptr };

void forgetClientContextCache() { delete clientContextCache.exchange(nullptr); }

// The cache, made at the first call; none once OpenSSL is torn down.
ClientContextCache* sharedClientContextCache()
{
    static std::once_flag made;
    std::call_once(made, [] {
        clientContextCache.store(new ClientContextCache);
        // Where OpenSSL cannot take the handler, the cache stays until the process ends.
        OPENSSL_atexit(forgetClientContextCache);
    });
    return clientContextCache.load();
}

// One context for every connection. Reading the system bundle parses each of its ~150
// certificates and took longer than the whole rest of a short session (the connection test);
// the context is made again only when SSL_CERT_FILE names another file or a roots file changed,
// so a change still takes effect at the next connect. Sessions are not resumed: every connection
// verifies the chain and the host in a full handshake.
std::shared_ptr<SSL_CTX> clientContext()
{
    const char* extraRoots = std::getenv(X509_get_default_cert_file_env());
    ClientContextCache* cache = sharedClientContextCache();
    if (!cache)
        return std::shared_ptr<SSL_CTX>(makeClientContext(extraRoots), SSL_CTX_free);
    std::string stamp = rootsStamp(extraRoots);
    const std::lock_guard lock(cache->mutex);
    if (!cache->context || stamp != cache->stamp) {
        cache->context = std::shared_ptr<SSL_CTX>(makeClientContext(extraRoots), SSL_CTX_free);
        cache->stamp = std::move(stamp);
    }
    return cache->context;
}

struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

class SocketStream final : public MailByteStream {
public:
    SocketStream(UniqueFd fd, std::string host, MailTLSMode tlsMode, double timeoutSeconds)
        : m_fd(std::move(fd))
        , m_host(std::move(host))
        , m_tlsMode(tlsMode)
        , m_timeoutSeconds(timeoutSeconds)
    {
    }
    ~SocketStream() override { close(); }

    // Without a deadline from the transport, each write or read is bounded by the time-out alone.
    void write(std::span<const std::uint8_t> bytes) override
    {
        requireOpen();
        const auto deadline = m_deadline.value_or(deadlineAfter(m_timeoutSeconds));
        while (!bytes.empty()) {
            bytes = bytes.subspan(m_ssl ? writeTls(bytes, deadline) : writePlain(bytes, deadline));
        }
    }

    std::size_t read(std::span<std::uint8_t> into) override
    {
        requireOpen();
        if (into.empty()) {
            return 0;
        }
        const auto deadline = m_deadline.value_or(deadlineAfter(m_timeoutSeconds));
        return m_ssl ? readTls(into, deadline) : readPlain(into, deadline);
    }

    void setDeadline(Clock::time_point deadline) override { m_deadline = deadline; }

    void startTLS() override
    {
        if (m_tlsMode != MailTLSMode::startTLS || m_ssl || m_fd.get() < 0) {
            throw MailNetworkError::tlsUpgradeUnavailable();
        }
        handshake();
    }

    void close() noexcept override
    {
        if (m_ssl) {
            // One non-blocking attempt at close_notify; a peer that is not reading loses nothing.
            SSL_shutdown(m_ssl.get());
            ERR_clear_error();
            m_ssl.reset();
        }
        m_context.reset();
        m_fd.reset();
    }

    void handshake()
    {
        m_context = clientContext();
        std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(m_context.get()));
        BIO* bio = ssl ? BIO_new(socketBioMethod()) : nullptr;
        if (!bio) {
            throw MailNetworkError::connectionFailed(
                "TLS is unavailable: " + openSslFailure("cannot create a session"));
        }
        bioState(bio)->fd = m_fd.get();
        SSL_set_bio(ssl.get(), bio, bio);
        if (isIpLiteral(m_host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), m_host.c_str());
        } else {
            SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            SSL_set1_host(ssl.get(), m_host.c_str());
            SSL_set_tlsext_host_name(ssl.get(), m_host.c_str());
        }
        const auto deadline = m_deadline.value_or(deadlineAfter(m_timeoutSeconds));
        while (true) {
            ERR_clear_error();
            const int result = SSL_connect(ssl.get());
            if (result == 1) {
                break;
            }
            const int error = SSL_get_error(ssl.get(), result);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(m_fd.get(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                    throw MailNetworkError::timeout().atStep(MailNetworkError::Step::securingConnection);
                }
                continue;
            }
            const long verify = SSL_get_verify_result(ssl.get());
            if (verify != X509_V_OK) {
                ERR_clear_error();
                throw MailNetworkError::connectionFailed(
                    std::string("TLS certificate verification failed: ") + X509_verify_cert_error_string(verify))
                    .atStep(MailNetworkError::Step::securingConnection);
            }
            if (error == SSL_ERROR_SYSCALL) {
                const int code = bioState(bio)->lastError;
                ERR_clear_error();
                throw MailNetworkError::connectionFailed(code != 0
                        ? "TLS handshake failed: " + systemMessage(code)
                        : std::string("TLS handshake failed: the server closed the connection"))
                    .atStep(MailNetworkError::Step::securingConnection);
            }
            throw MailNetworkError::connectionFailed(
                "TLS handshake failed: " + openSslFailure("the server closed the connection"))
                .atStep(MailNetworkError::Step::securingConnection);
        }
        m_bio = bio;
        m_ssl = std::move(ssl);
    }

private:
    void requireOpen() const
    {
        if (m_fd.get() < 0) {
            throw MailNetworkError::connectionFailed("The connection is closed", "Bağlantı kapalı");
        }
    }

    [[noreturn]] void throwSocketError(int code) const
    {
        if (code == ECONNRESET || code == EPIPE) {
            throw MailNetworkError::connectionFailed("The server reset the connection", "Sunucu bağlantıyı sıfırladı");
        }
        throw MailNetworkError::connectionFailed(systemMessage(code), turkishSystemMessage(code));
    }

    std::size_t writePlain(std::span<const std::uint8_t> bytes, Clock::time_point deadline)
    {
        const ssize_t sent = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<std::size_t>(sent);
        }
        if (errno == EINTR) {
            return 0;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throwSocketError(errno);
        }
        if (!waitFor(m_fd.get(), POLLOUT, deadline)) {
            throw MailNetworkError::timeout();
        }
        return 0;
    }

    std::size_t readPlain(std::span<std::uint8_t> into, Clock::time_point deadline)
    {
        while (true) {
            const ssize_t received = ::recv(m_fd.get(), into.data(), into.size(), 0);
            if (received >= 0) {
                return static_cast<std::size_t>(received);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                throwSocketError(errno);
            }
            if (!waitFor(m_fd.get(), POLLIN, deadline)) {
                throw MailNetworkError::timeout();
            }
        }
    }

    // Waits as OpenSSL asks, or throws for a failure it reports; the caller then retries.
    void settleTls(int result, Clock::time_point deadline)
    {
        const int error = SSL_get_error(m_ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(m_fd.get(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
                throw MailNetworkError::timeout();
            }
            return;
        }
        if (error == SSL_ERROR_SYSCALL && bioState(m_bio)->lastError != 0) {
            ERR_clear_error();
            throwSocketError(std::exchange(bioState(m_bio)->lastError, 0));
        }
        throw MailNetworkError::connectionFailed("TLS failure: " + openSslFailure("the connection broke"));
    }

    std::size_t writeTls(std::span<const std::uint8_t> bytes, Clock::time_point deadline)
    {
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(m_ssl.get(), bytes.data(), bytes.size(), &written);
        if (result == 1) {
            return written;
        }
        settleTls(result, deadline);
        return 0;
    }

    std::size_t readTls(std::span<std::uint8_t> into, Clock::time_point deadline)
    {
        while (true) {
            ERR_clear_error();
            std::size_t received = 0;
            const int result = SSL_read_ex(m_ssl.get(), into.data(), into.size(), &received);
            if (result == 1) {
                return received;
            }
            const int error = SSL_get_error(m_ssl.get(), result);
            if (error == SSL_ERROR_ZERO_RETURN) {
                return 0;
            }
            if (error == SSL_ERROR_SYSCALL && bioState(m_bio)->lastError == 0 && ERR_peek_error() == 0) {
                return 0; // the TCP stream ended
            }
            settleTls(result, deadline);
        }
    }

    UniqueFd m_fd;
    std::string m_host;
    MailTLSMode m_tlsMode;
    double m_timeoutSeconds;
    std::shared_ptr<SSL_CTX> m_context;
    std::unique_ptr<SSL, SslDeleter> m_ssl;
    BIO* m_bio = nullptr; // owned by m_ssl
    std::optional<Clock::time_point> m_deadline;
};

} // namespace

std::unique_ptr<MailByteStream> openMailSocketStream(
    const std::string& host, int port, MailTLSMode tlsMode, double timeoutSeconds)
{
    const auto deadline = deadlineAfter(timeoutSeconds);
    const auto addresses = resolve(host, port, deadline);
    if (tlsMode == MailTLSMode::plainLocal) {
        // Credentials travel in the clear over this mode, so it must never leave the machine.
        for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
            if (!isLoopback(address->ai_addr)) {
                throw MailNetworkError::connectionFailed("Local Plain connects only to this computer "
                                                         "(127.0.0.0/8, ::1 or localhost); "
                    + host + " is not a loopback address");
            }
        }
    }
    auto stream = std::make_unique<SocketStream>(
        connectToAny(addresses.get(), host, port, deadline), host, tlsMode, timeoutSeconds);
    if (tlsMode == MailTLSMode::implicitTLS) {
        // The name lookup and the connection took part of the time-out; the handshake gets the rest.
        stream->setDeadline(deadline);
        stream->handshake();
    }
    return stream;
}

} // namespace zevezazi
