#pragma once

#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {

// A send stopped by a before-send plugin, waiting for the user to send anyway or go back.
struct PendingSendPluginWarning {
    reruvaz::Uuid id = reruvaz::Uuid::random();
    MailDraft draft; // as handed in
    std::string reason;

    friend bool operator==(const PendingSendPluginWarning&, const PendingSendPluginWarning&) = default;
};

} // namespace zevezazi
