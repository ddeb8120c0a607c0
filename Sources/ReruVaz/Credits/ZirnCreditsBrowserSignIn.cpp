// The browser sign-in of ZirnCreditsAccountManager.

#include <stop_token>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnLoopbackHTTP.h"
#include "ReruVaz/Credits/ZirnPKCECrypto.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Http/ZirnEndpointOverride.h"
#include "ReruVaz/Http/ZirnURLQuery.h"

namespace reruvaz {

namespace {

// Query values percent-encoded, with ":" and "/" left as they are (the portal reads a plain
// redirect address).
std::string queryValue(std::string_view value)
{
    std::string encoded = urlquery::percentEncoded(value);
    std::string result;
    result.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 3, "%3A") == 0) {
            result += ':';
            i += 2;
        } else if (encoded.compare(i, 3, "%2F") == 0) {
            result += '/';
            i += 2;
        } else {
            result += encoded[i];
        }
    }
    return result;
}

} // namespace

std::string ZirnCreditsAccountManager::connectURL(
    std::string_view portalBase, std::uint16_t port, std::string_view challenge, std::string_view state)
{
    const std::pair<const char*, std::string> items[] = {
        { "redirect_uri", "http://127.0.0.1:" + number::formatInteger(port) },
        { "code_challenge", std::string(challenge) },
        { "code_challenge_method", "S256" },
        { "state", std::string(state) },
        { "client", currentAppHeader() },
    };
    std::string url = endpoint::strippingSlashes(portalBase) + "/baglan";
    char separator = '?';
    for (const auto& [name, value] : items) {
        url += separator;
        url += name;
        url += '=';
        url += queryValue(value);
        separator = '&';
    }
    return url;
}

std::string ZirnCreditsAccountManager::startOneClickSignIn(std::string_view portalBase, double timeoutSeconds,
    const URLCallback& openBrowser, const URLCallback& onConnectURLReady, std::stop_token stop)
{
    const auto verifier = ZirnPKCECrypto::randomBase64URL(32);
    const auto challenge = ZirnPKCECrypto::sha256Base64URL(verifier);
    const auto state = ZirnPKCECrypto::randomBase64URL(16);
    const auto listener = ZirnLoopbackHTTP::bindEphemeralLoopback();
    ZirnLoopbackCancelSignal cancelSignal;
    const std::stop_callback onStop(stop, [&cancelSignal] { cancelSignal.cancel(); });

    const auto url = connectURL(portalBase, listener.port, challenge, state);
    // Only a web address may reach the browser: a portal named by a server could be anything.
    if (!ZirnWebBrowser::isOpenable(url))
        throw ZirnCreditsError::plain(ZirnCreditsError::Case::invalidGatewayURL);
    if (onConnectURLReady)
        onConnectURLReady(url);
    if (openBrowser)
        openBrowser(url);

    auto hit = ZirnLoopbackHTTP::blockingAcceptLoop(
        listener.fd.get(), state, timeoutSeconds, cancelSignal, language::current());
    const auto language = language::current();
    try {
        auto token = redeemConnectCode(hit.code, verifier, stop);
        ZirnLoopbackHTTP::writeRawResponse(hit.client.get(), ZirnLoopbackHTTP::connectedResponse(language));
        return token;
    } catch (const std::exception&) {
        ZirnLoopbackHTTP::writeRawResponse(hit.client.get(), ZirnLoopbackHTTP::codeRejectedResponse(language));
        throw;
    }
}

} // namespace reruvaz
