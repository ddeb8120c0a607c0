#pragma once

// The privacy shield: the HTML sanitiser, link cleaning, authentication results and the sandboxed
// reader document. Each area has its own header; this one gathers them.

#include "ZeveZaziCore/Engine/PrivacyShieldAuthResults.h"
#include "ZeveZaziCore/Engine/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Engine/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Engine/PrivacyShieldResult.h"
#include "ZeveZaziCore/Engine/PrivacyShieldSanitizer.h"
