#pragma once

// For widget tests that may show HTML mail: the mail view's document scheme is registered and its
// renderer chosen, as the program does, before the application object exists, and as root (CI)
// Chromium's own sandbox, which cannot start there, is turned off for the test alone. Call at
// static initialisation:
//     const bool webViewsReady = zevezazi::test::prepareWebViewEnvironment();

#include <cstdlib>
#include <unistd.h>

#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"

namespace zevezazi::test {

inline bool prepareWebViewEnvironment()
{
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    MailSandboxedWebView::registerDocumentScheme();
    MailSandboxedWebView::chooseRendering();
    return true;
}

} // namespace zevezazi::test
