// The browser sign-in of ZirnCreditsAccountManager.

#include <optional>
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

    // Another program on this machine may answer the listener too, with the state it saw and a
    // code of its own; only a code the gateway redeems for this verifier ends the wait. A code it
    // refuses gets the error page, and that refusal is the failure reported if nothing better comes.
    std::string token;
    std::optional<ZirnCreditsError> refused;
    const auto redeem = [&](ZirnLoopbackCallbackHit& hit) {
        const auto reject = [&] {
            ZirnLoopbackHTTP::writeRawResponse(
                hit.client.get(), ZirnLoopbackHTTP::codeRejectedResponse(language::current()));
        };
        try {
            token = redeemConnectCode(hit.code, verifier, stop);
        } catch (const ZirnCreditsError& error) {
            reject();
            if (error.errorCase() != ZirnCreditsError::Case::serverError || error.status() < 400
                || error.status() > 499)
                throw;
            refused = error;
            return false;
        } catch (const std::exception&) {
            reject();
            throw;
        }
        ZirnLoopbackHTTP::writeRawResponse(hit.client.get(), ZirnLoopbackHTTP::connectedResponse(language::current()));
        return true;
    };
    try {
        (void)ZirnLoopbackHTTP::blockingAcceptLoop(
            listener.fd.get(), state, timeoutSeconds, cancelSignal, language::current(), redeem);
    } catch (const ZirnCreditsError& error) {
        if (refused && error.errorCase() == ZirnCreditsError::Case::signInTimedOut)
            throw *refused;
        throw;
    }
    return token;
}

} // namespace reruvaz
