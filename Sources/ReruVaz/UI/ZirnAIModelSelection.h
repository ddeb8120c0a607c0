#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/AI/ZirnAIProvider.h"
#include "ReruVaz/Catalog/ZirnUnifiedCatalogBuilder.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

// What the AI settings card derives from a model row and the configuration: the selection mark,
// the configuration a click writes, the price and memory chips and the key-host warning. Pure.
namespace reruvaz::ZirnAIModelSelection {

// The configured model, trimmed and lower-cased, equals the row's API model id, id or Ollama tag
// lower-cased. The provider is not compared.
bool isRowSelected(const ZirnUnifiedModelRowItem& row, const ZirnAIConfig& config);

// The whole configuration a click on `row` writes, given the current one and the catalog.
ZirnAIConfig applyModelSelection(
    const ZirnUnifiedModelRowItem& row, const ZirnAIConfig& current, const ZirnAIModelCatalogDocument& document);

// A dollar price in plain decimals with trailing zeros dropped: 2.5, 1.25, 150, 0.075. A price
// that is not finite or negative reads 0.
std::string formatPrice(double dollars);
// "Free · Local", "Auto · Credits", "Free", "$<in>/$<out> / 1M" or "Credits / BYO".
std::string priceText(const ZirnUnifiedModelRowItem& row, ZirnLanguage language);
// "<n>+ GB RAM" from a minimum above 0, else the installed size, else none.
std::optional<std::string> memoryChipText(const ZirnUnifiedModelRowItem& row);

// Where an OpenAI-compatible configuration would send the stored key, when that is not where the
// key was entered for (`keyHost`, lower case) or not over https (http only to this computer): a
// bilingual warning; none when the key may go there. Other providers never get the key.
std::optional<std::string> keyHostWarning(const ZirnAIConfig& config, std::string_view keyHost, ZirnLanguage language);
// The host of a URL in lower case; empty when it is no absolute URL.
std::string hostOf(std::string_view url);

} // namespace reruvaz::ZirnAIModelSelection
