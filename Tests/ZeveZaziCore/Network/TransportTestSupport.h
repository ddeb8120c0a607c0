#pragma once

// What the transport tests share: the names they use, their time-out and errorOf.

#include <gtest/gtest.h>

#include "Support/LocalHttpServer.h"
#include "Support/ScriptedMailPeer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

using reruvaz::test::LocalHttpServer;
using reruvaz::test::ScopedEnv;
using reruvaz::test::ScriptedMailPeer;
using reruvaz::test::TempDir;
using reruvaz::test::TestCertificate;
using zevezazi::MailNetworkError;
using zevezazi::MailNetworkTransport;
using zevezazi::MailTLSMode;
using Step = ScriptedMailPeer::Step;
using Case = MailNetworkError::Case;

namespace zevezazi::test {

// The transport's time-out wherever a test does not wait for one to pass.
constexpr double kTimeoutSeconds = 20;

// Runs `body` and returns the MailNetworkError it throws; fails the test when it throws none.
template <typename Body> MailNetworkError errorOf(Body&& body)
{
    try {
        body();
    } catch (const MailNetworkError& error) {
        return error;
    }
    ADD_FAILURE() << "no MailNetworkError was thrown";
    return MailNetworkError::protocolError("<none>");
}

} // namespace zevezazi::test

using zevezazi::test::errorOf;
using zevezazi::test::kTimeoutSeconds;
