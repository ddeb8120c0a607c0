#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// How a connection to a mail server is secured. The raw value is the case name, which is also
// the identity and the JSON form; the declaration order is the pickers' order.
enum class MailTLSMode {
    implicitTLS,
    startTLS,
    // Plain TCP for a bridge on the user's own machine; the transport refuses any host that is
    // not a loopback address, so credentials never cross a network in the clear.
    plainLocal,
};

std::string_view toRaw(MailTLSMode mode);
// Exact and case-sensitive.
std::optional<MailTLSMode> mailTLSModeFromRaw(std::string_view raw);
std::span<const MailTLSMode> allMailTLSModes();
// "STARTTLS" is a protocol word and stays the same in every language, language packs included.
std::string displayName(MailTLSMode mode, reruvaz::ZirnLanguage language);

} // namespace zevezazi
