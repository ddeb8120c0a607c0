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

} // namespace reruvaz::ZirnWebBrowser
