#pragma once

// The privacy shield: the HTML sanitiser, link cleaning, authentication results and the sandboxed
// reader document. Each area has its own header; this one gathers them.

#include "ZeveZaziCore/Privacy/PrivacyShieldAuthResults.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldResult.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"
