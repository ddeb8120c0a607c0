#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Catalog/ZirnAILocalizedText.h"
#include "ReruVaz/Json/JsonFieldError.h"

// The model rows of the AI model catalog and the records nested in them. Each reads from and
// writes to JSON under its field names; required fields have no default, optional ones read as
// absent when missing or null and are left out when written, unknown keys are dropped.
namespace reruvaz {

struct ZirnAIModelModalities {
    std::vector<std::string> input;
    std::vector<std::string> output;

    static Result<ZirnAIModelModalities, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;
    friend bool operator==(const ZirnAIModelModalities&, const ZirnAIModelModalities&) = default;
};

// Fifteen flags, all required.
struct ZirnAIModelCapabilities {
    bool toolCalling = false;
    bool parallelToolCalling = false;
    bool vision = false;
    bool reasoning = false;
    bool structuredOutputs = false;
    bool jsonMode = false;
    bool streaming = false;
    bool systemPrompt = false;
    bool promptCaching = false;
    bool webSearch = false;
    bool computerUse = false;
    bool codeExecution = false;
    bool pdfInput = false;
    bool audioInput = false;
    bool audioOutput = false;

    static Result<ZirnAIModelCapabilities, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;
    friend bool operator==(const ZirnAIModelCapabilities&, const ZirnAIModelCapabilities&) = default;
};

struct ZirnAIModelPricing {
    std::string currency;
    std::optional<double> inputPer1M;
    std::optional<double> outputPer1M;
    std::optional<double> cachedInputPer1M;
    std::optional<double> cacheWritePer1M;
    std::optional<double> batchInputPer1M;
    std::optional<double> batchOutputPer1M;
    bool freeTierAvailable = false;

    // Input and output prices each absent or zero; cache, batch and free-tier fields play no part.
    bool isFree() const;

    static Result<ZirnAIModelPricing, JsonFieldError> fromJson(const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;
    friend bool operator==(const ZirnAIModelPricing&, const ZirnAIModelPricing&) = default;
};

struct ZirnAIModelPerformance {
    std::string speedTier;
    std::optional<std::int64_t> tokensPerSecEstimate;
    std::optional<std::int64_t> ttftMsEstimate;
    std::optional<std::int64_t> qualityScore;
    std::optional<std::int64_t> codingScore;
    std::optional<std::int64_t> agenticScore;
    std::optional<std::int64_t> visionScore;
    std::optional<std::int64_t> reasoningScore;

    static Result<ZirnAIModelPerformance, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;
    friend bool operator==(const ZirnAIModelPerformance&, const ZirnAIModelPerformance&) = default;
};

// What running a model locally takes; every field optional, so {} is a valid value.
struct ZirnAILocalModelSpecs {
    std::optional<double> parameterSizeB;
    std::optional<double> activeParametersB;
    std::optional<std::string> architecture;
    std::optional<std::string> quantizationDefault;
    std::optional<std::vector<std::string>> quantizations;
    std::optional<double> minRamGb;
    std::optional<double> recommendedRamGb;
    std::optional<double> diskSizeGb;
    std::optional<std::int64_t> kvCacheMbPer4k;
    std::optional<bool> appleSiliconOptimized;
    std::optional<std::string> ollamaTag;
    std::optional<std::string> lmStudioId;
    std::optional<std::string> mlxRepo;
    std::optional<std::string> huggingFaceRepo;

    static Result<ZirnAILocalModelSpecs, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;
    friend bool operator==(const ZirnAILocalModelSpecs&, const ZirnAILocalModelSpecs&) = default;
};

// How a local model fits the machine's memory; computed, never stored.
enum class ZirnAIRamFit {
    comfortable,
    tight,
    exceeds,
    cloud,
};

std::string_view toRaw(ZirnAIRamFit fit);
// The case whose raw text is exactly `raw` (letter case counts).
std::optional<ZirnAIRamFit> ramFitFromRaw(std::string_view raw);

struct ZirnAIModelSpec {
    std::string id;
    std::string providerId;
    std::string apiModelId;
    std::vector<std::string> aliases;
    std::string displayName;
    std::string family;
    std::string vendor;
    std::string tier;
    std::string deployment;
    std::string status;
    std::optional<std::string> releaseDate;
    std::optional<std::string> knowledgeCutoff;
    std::optional<std::string> license;
    std::int64_t contextWindow = 0;
    std::int64_t maxOutputTokens = 0;
    std::int64_t defaultMaxOutputTokens = 0;
    double defaultTemperature = 0;
    bool supportsTemperature = false;
    bool usesMaxCompletionTokens = false;
    ZirnAIModelModalities modalities;
    ZirnAIModelCapabilities capabilities;
    std::vector<std::string> reasoningEffortLevels;
    std::optional<ZirnAIModelPricing> pricing;
    std::optional<ZirnAIModelPerformance> performance;
    std::optional<ZirnAILocalModelSpecs> localSpecs;
    std::vector<std::string> recommendedFor;
    std::vector<std::string> tags;
    std::int64_t sortOrder = 0;
    ZirnAILocalizedText summary;
    ZirnAILocalizedList strengths;
    ZirnAILocalizedList limitations;

    // deployment, lower-cased, is "local"; localSpecs play no part.
    bool isLocal() const;
    // cloud for a cloud row or one without localSpecs; otherwise comfortable from the recommended
    // figure (minimum × 1.5 when absent, minimum 8 when absent), tight from the minimum, else
    // exceeds. A host figure that is not a number exceeds.
    ZirnAIRamFit ramFit(double hostRamGB) const;

    static Result<ZirnAIModelSpec, JsonFieldError> fromJson(const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;
    friend bool operator==(const ZirnAIModelSpec&, const ZirnAIModelSpec&) = default;
};

} // namespace reruvaz
