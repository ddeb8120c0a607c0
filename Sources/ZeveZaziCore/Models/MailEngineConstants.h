#pragma once

// Values the analysis engines need that are ours to choose (hosts, markers, lists), kept in one
// place so they can be reviewed and updated together. Each engine keeps its own block.

#include <array>
#include <cstddef>
#include <string_view>

namespace zevezazi::engineconstants {

// --- Split-inbox classification and codes/invoices -------------------------------------------

// Sender markers of e-mail newsletter platforms, searched anywhere in the lower-cased sender
// address after the generic newsletter markers: two publishing services whose mail comes from
// their own domain, and the brand word of one marketing service, which stands in several of its
// sending domains rather than in a single one.
inline constexpr std::array<std::string_view, 3> newsletterPlatformSenderMarkers {
    "substack.com",
    "beehiiv.com",
    "mailchimp",
};

// --- Privacy shield ------------------------------------------------------------------------------

// Hosts of e-mail marketing, sales-engagement, transactional-mail and analytics services that
// place open-tracking images, matched as fragments of the lower-cased image URL; the first entry
// in this order wins, so a shorter entry placed before a longer one that contains it shadows it.
// Content hosts of the same services (newsletter image CDNs) are left out on purpose: every
// image on them would otherwise count as a tracking pixel.
inline constexpr std::array<std::string_view, 55> privacyShieldTrackerDomains {
    "list-manage.com",
    "mandrillapp.com",
    "sendgrid.net",
    "mailgun.org",
    "mailjet.com",
    "sparkpostmail.com",
    "rs6.net",
    "constantcontact.com",
    "hubspotemail.net",
    "hubspotlinks.com",
    "hs-analytics.net",
    "createsend.com",
    "cmail19.com",
    "cmail20.com",
    "exacttarget.com",
    "klaviyo.com",
    "klclick.com",
    "marketo.com",
    "pardot.com",
    "eloqua.com",
    "sendibt3.com",
    "brevo.com",
    "convertkit-mail2.com",
    "customeriomail.com",
    "mixpanel.com",
    "google-analytics.com",
    "doubleclick.net",
    "facebook.com/tr",
    "yesware.com",
    "t.yesware.com",
    "mailtrack.io",
    "getnotify.com",
    "bananatag.com",
    "mailfoogae.appspot.com",
    "mixmax.com",
    "superhuman.com",
    "outreach.io",
    "salesloft.com",
    "mailshake.com",
    "lemlist.com",
    "pstmrk.it",
    "awstrack.me",
    "sendpulse.com",
    "mailerlite.com",
    "getresponse.com",
    "aweber.com",
    "activehosted.com",
    "omnisend.com",
    "responsys.net",
    "emarsys.net",
    "emltrk.com",
    "trackedlink.net",
    "eotrx.substackcdn.com",
    "intercom.io",
    "via.intercom.io",
};

// Open-tracking markers in an image URL, tested in this order.
inline constexpr std::array<std::string_view, 6> privacyShieldOpenTrackingMarkers {
    "/wf/open?",
    "/track/open",
    "/open.gif",
    "pixel.gif",
    "/o/open/",
    "open_track",
};

// While remote images are blocked, these attributes may name a remote resource the browser fetches
// on its own (not on a click); a remote value is removed. `src` of images gets the placeholder.
inline constexpr std::array<std::string_view, 9> privacyShieldRemoteLoadAttributes {
    "src",
    "srcset",
    "imagesrcset",
    "background",
    "poster",
    "data",
    "lowsrc",
    "dynsrc",
    "xlink:href",
};
// Elements whose plain `href` attribute loads a resource by itself (SVG images, <use> references).
inline constexpr std::array<std::string_view, 3> privacyShieldRemoteHrefElements { "image", "use", "feimage" };
// CSS that fetches: url(), the image functions that take a plain string, and @import, which
// does too. Matched on lower-cased CSS; each hit is defused into an unknown name ("x-url(",
// "@x-import"), which the browser drops.
inline constexpr std::array<std::string_view, 4> privacyShieldRemoteCssTokens {
    "url(",
    "image-set(",
    "image(",
    "@import",
};

// --- Threads, rules and search ---------------------------------------------------------------------

// --- Contact harvester and markdown ----------------------------------------------------------------

// Suggestions asked of the address completion: the composer's To, Cc and Bcc fields show a short
// list under the field; the settings window's contacts directory filters a whole table.
inline constexpr int autocompleteComposerLimit = 5;
inline constexpr int autocompleteDirectoryLimit = 50;

// --- MIME parser -------------------------------------------------------------------------------

// The sender of a message whose From field yields no address. "invalid" is reserved (RFC 2606),
// so the placeholder can never reach a real mailbox or collide with one.
inline constexpr std::string_view unknownSenderAddress = "unknown@invalid";
// Parts read per message, counting every multipart and leaf entity. Real mail has a few dozen;
// the bound stops a message of millions of empty delimiter lines from growing lists without end.
inline constexpr std::size_t mimeMaxParts = 1000;
// Bytes of one header block (the message's or a part's) that are read; lines past it are
// dropped. Long Received chains stay well below it, while a header of megabytes without a blank
// line cannot turn into megabyte-long header values.
inline constexpr std::size_t mimeMaxHeaderBlockBytes = 256 * 1024;

// --- Message file and mbox import ------------------------------------------------------------

// An mbox archive is read in chunks of this size, so that an archive of gigabytes never sits in
// memory as a whole; only the message being split is held.
inline constexpr std::size_t mboxReadChunkBytes = 1024 * 1024;
// The largest single message an import accepts (an mbox message or an .eml file). Far above
// any real mail (servers refuse a few tens of megabytes), it stops one message without
// separators from growing a buffer without end; such a message is reported, not allocated.
inline constexpr std::size_t importMaxMessageBytes = 256u * 1024u * 1024u;

} // namespace zevezazi::engineconstants
