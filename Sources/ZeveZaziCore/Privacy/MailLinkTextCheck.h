#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// A link whose text reads like one address while it leads to another site.
struct MailLinkMismatch {
    std::string shownHost; // as the text names it, lower-cased
    std::string targetHost; // as the link's address names it, lower-cased

    friend bool operator==(const MailLinkMismatch&, const MailLinkMismatch&) = default;
};

// Where a link of a mail goes, told before it is opened. Pure functions, but for the system's list
// of top-level domains, read once.
namespace MailLinkTextCheck {

// The host a link's text names when the whole text (trimmed) reads like a web address or a
// domain ("paypal.com", "https://www.paypal.com/login", "WWW.Bank.example.", "(paypal.com)",
// "paypal.com,", "\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A.\u0440\u0444"), else none:
// text with blanks inside, a last label that is neither two letters or more nor a top-level domain
// of another script, or no dot at all. Characters that draw nothing (zero-width spaces and joiners,
// soft hyphens, bidirectional controls) and the punctuation around the text are left out, a
// character drawn as "/", "?", "#", "\\" or ":" parts the text as that one does
// ("paypal.com\u2215login"), and the host is mapped as a browser maps host names (UTS #46: the
// full stops of other scripts, full-width letters, case), so the host is the name the reader sees.
std::optional<std::string> hostNamedByText(std::string_view text);

// The host of an http or https address, lower-cased and mapped as a browser maps it, without port
// or a trailing dot; none for anything else.
std::optional<std::string> hostOfURL(std::string_view url);

// A mismatch when the text names a host and the target's host is neither that host nor within
// it (a leading "www." counts for nothing on either side). A text naming a host inside the
// target's own domain is no mismatch either. A text that names no host to a browser but reads as
// one under a top-level domain (another script's letters in its top-level label, a full stop's or
// a middle dot's look-alike between labels: "paypal.c\u043Em", "paypal\u2024com",
// "paypal\u2219com") names the host it reads as, by the confusable skeletons (UTS #39) of its
// characters, and the mismatch shows it as written; words parted by a middle dot
// ("Col\u00B7legi") name none. Each line of the text is read on its own, and the first line that
// names another host makes the mismatch.
std::optional<MailLinkMismatch> mismatch(std::string_view linkText, std::string_view targetURL);

// The question asked before such a link opens, naming both hosts.
std::string question(const MailLinkMismatch& mismatch, reruvaz::ZirnLanguage language);

// What the pointer over a link shows: the target's host in full on the first line, then the
// address, shortened in the middle when it is longer than `maxAddressCharacters`.
std::string hoverText(std::string_view targetURL, std::size_t maxAddressCharacters = 120);

} // namespace MailLinkTextCheck

} // namespace zevezazi
