#pragma once

#include <memory>
#include <string>

#include "ZeveZaziCore/Models/MailTLSMode.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi {

// Opens a TCP connection to `host` (already trimmed) and `port` (1–65535), trying its addresses in
// order within `timeoutSeconds` in all, the name lookup included (timeout when the time runs out,
// connectionFailed for a name that does not resolve or addresses that all refuse). implicitTLS completes the TLS
// handshake before returning; startTLS returns a plain stream whose startTLS() upgrades it in
// place; plainLocal refuses, with connectionFailed and before any connection is made, a host that
// does not resolve to loopback addresses only.
//
// Each read and each write waits at most until the deadline the transport set (setDeadline), or
// else the same time-out (timeout); a
// reset is connectionFailed and an orderly close reads as 0 bytes, with or without TLS
// close_notify. Writes never raise SIGPIPE. TLS is 1.2 or later and verifies the chain against the
// system store plus the file named by SSL_CERT_FILE (read at every handshake), and the certificate
// against the host name or IP address; a refusal names the reason ("TLS certificate verification
// failed: hostname mismatch").
std::unique_ptr<MailByteStream> openMailSocketStream(
    const std::string& host, int port, MailTLSMode tlsMode, double timeoutSeconds);

} // namespace zevezazi
