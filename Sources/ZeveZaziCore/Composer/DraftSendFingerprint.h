#pragma once

#include <string>

#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {

// What a draft's recipients would receive, as one SHA-256 in 64 lower-case hexadecimal digits:
// its account, To, Cc, Bcc, subject and body, and each attached file by its path, size and time
// of last change (a file that cannot be looked at counts as missing). A send keeps its Message-ID
// while this stays the same; a message changed since is a new one, whose Message-ID a receiving
// system that drops the ones it already holds has not seen. The before-send plugins' headers and
// HTML are left out: they are made again at every send.
std::string draftSendFingerprint(const MailDraft& draft);

} // namespace zevezazi
