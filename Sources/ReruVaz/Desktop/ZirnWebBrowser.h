#pragma once

#include <string_view>

// Opening web pages in the user's browser.
namespace reruvaz::ZirnWebBrowser {

// Whether `url` may be handed to the browser: an absolute http or https URL with a host. Pages
// named by a server, a mail or a plugin are opened only then, never file:, javascript: or a
// custom scheme that would start another program.
bool isOpenable(std::string_view url);

// Opens `url` with xdg-open when it is openable and xdg-open is installed; returns whether the
// opener was started. Never waits for the browser: the opener is reaped on a thread of its own.
bool open(std::string_view url);

// Opens `url` as open() does, but without writing it on any command line, where every local
// user can read it in /proc/<pid>/cmdline while the browser starts: for addresses that carry a
// secret (a sign-in's state and PKCE challenge). A page of mode 0600 in a private folder of the
// runtime folder sends the browser on to `url`, and only the page's path is handed to xdg-open.
// The page is removed after handOffPageLifetime, at the next hand-off, or when the program ends;
// a program that was killed leaves its pages to the next one's sweep. Returns whether the opener
// was started; false when no private page could be written (nothing is opened then).
bool openWithoutCommandLine(std::string_view url);

// Time enough for a browser that has to start first to read the page.
inline constexpr int handOffPageLifetimeSeconds = 120;

} // namespace reruvaz::ZirnWebBrowser
