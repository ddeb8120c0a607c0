#pragma once

#include <string>
#include <string_view>

// The complete document the reader pane loads into its web view.
namespace zevezazi::PrivacyShieldEngine {

// Wraps sanitised HTML into the reader document: a Content-Security-Policy that admits no
// scripts, frames, external style sheets or fonts, and a light or dark style sheet. The policy
// admits remote (http, https) images only while `blockExternalImages` is off; with it on, only
// data: images load, so that no CSS url(), srcset or other route the sanitiser did not catch can
// fetch anything. Pass the same flag the body was sanitised with.
std::string wrapForSandboxedWebView(std::string_view sanitizedHTML, bool darkMode, bool blockExternalImages);

} // namespace zevezazi::PrivacyShieldEngine
