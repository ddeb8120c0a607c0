#pragma once

// The triage engine: split-inbox classification, one-time codes and invoices, thread identity,
// grouping and date sections, rules and search. Each area has its own header; this one gathers them.

#include "ZeveZaziCore/Triage/SmartTriageClassification.h"
#include "ZeveZaziCore/Triage/SmartTriageCodes.h"
#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"
#include "ZeveZaziCore/Triage/SmartTriageRules.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"
