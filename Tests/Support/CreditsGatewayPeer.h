#pragma once

// The maker's credit gateway and account portal as tests and benchmarks meet them: the peer
// Tests/Support/credits_gateway_peer.py, and a browser's side of the loopback sign-in.
//
//     reruvaz::test::CreditsGatewayPeer gateway;            // on a free port of 127.0.0.1
//     manager options: .gatewayURLOverride = gateway.url()
//     reruvaz::test::RedirectingBrowser browser;            // opens the portal page, follows its
//     browser.open(connectURL); browser.thread.join();     // redirect and keeps the final page

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "Support/PeerProcess.h"

namespace reruvaz::test {

// Sends `request` to 127.0.0.1:`port` as a browser would and reads the answer to its end;
// "<no connection>" when nothing listens there.
std::string sendAsBrowser(std::uint16_t port, std::string_view request);
// "GET <target> HTTP/1.1" with a Host header and the blank line.
std::string browserGet(std::string_view target);

class CreditsGatewayPeer {
public:
    CreditsGatewayPeer();
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "") const;
    // POST /__control/config: "portalError", "refuseCodes".
    void configure(const nlohmann::json& config) const;
    // GET of a control path ("/__control/requests", "/__control/tokens").
    nlohmann::json control(std::string_view path) const;
    // A new token of the account, as the portal shows one for a person to copy.
    std::string issueToken() const;

private:
    PeerProcess m_peer;
    std::uint16_t m_port = 0;
};

// A browser that asks the portal for the connect page, follows its redirect to the loopback
// listener and keeps the page it was answered with. open() runs on a thread of its own.
struct RedirectingBrowser {
    std::string page;
    std::string redirect;
    std::thread thread;

    void open(const std::string& url);
    ~RedirectingBrowser();
};

} // namespace reruvaz::test
