#pragma once

// The triage engine: split-inbox classification, one-time codes and invoices, thread identity,
// grouping and date sections, rules and search. Each area has its own header; this one gathers them.

#include "ZeveZaziCore/Engine/SmartTriageClassification.h"
#include "ZeveZaziCore/Engine/SmartTriageCodes.h"
#include "ZeveZaziCore/Engine/SmartTriageDateSections.h"
#include "ZeveZaziCore/Engine/SmartTriageInvoices.h"
#include "ZeveZaziCore/Engine/SmartTriageRules.h"
#include "ZeveZaziCore/Engine/SmartTriageSearch.h"
#include "ZeveZaziCore/Engine/SmartTriageThreads.h"
