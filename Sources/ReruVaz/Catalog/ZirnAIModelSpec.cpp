#include "ReruVaz/Catalog/ZirnAIModelSpec.h"

#include <cmath>

#include "ReruVaz/Catalog/ZirnAIProviderSpec.h"
#include "ReruVaz/Json/JsonFields.h"

namespace reruvaz {

using jsonfields::putOptional;
using jsonfields::putOptionalRecord;

Result<ZirnAIModelModalities, JsonFieldError> ZirnAIModelModalities::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAIModelModalities result { .input = fields.textList("input"), .output = fields.textList("output") };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAIModelModalities::toJson() const { return { { "input", input }, { "output", output } }; }

namespace {

// The capability flags with their keys, in the record's order, for reading and writing alike.
constexpr std::pair<const char*, bool ZirnAIModelCapabilities::*> capabilityFlags[] = {
    { "toolCalling", &ZirnAIModelCapabilities::toolCalling },
    { "parallelToolCalling", &ZirnAIModelCapabilities::parallelToolCalling },
    { "vision", &ZirnAIModelCapabilities::vision },
    { "reasoning", &ZirnAIModelCapabilities::reasoning },
    { "structuredOutputs", &ZirnAIModelCapabilities::structuredOutputs },
    { "jsonMode", &ZirnAIModelCapabilities::jsonMode },
    { "streaming", &ZirnAIModelCapabilities::streaming },
    { "systemPrompt", &ZirnAIModelCapabilities::systemPrompt },
    { "promptCaching", &ZirnAIModelCapabilities::promptCaching },
    { "webSearch", &ZirnAIModelCapabilities::webSearch },
    { "computerUse", &ZirnAIModelCapabilities::computerUse },
    { "codeExecution", &ZirnAIModelCapabilities::codeExecution },
    { "pdfInput", &ZirnAIModelCapabilities::pdfInput },
    { "audioInput", &ZirnAIModelCapabilities::audioInput },
    { "audioOutput", &ZirnAIModelCapabilities::audioOutput },
};

} // namespace

Result<ZirnAIModelCapabilities, JsonFieldError> ZirnAIModelCapabilities::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAIModelCapabilities result;
    for (const auto& [key, member] : capabilityFlags)
        result.*member = fields.boolean(key);
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAIModelCapabilities::toJson() const
{
    auto object = nlohmann::json::object();
    for (const auto& [key, member] : capabilityFlags)
        object[key] = this->*member;
    return object;
}

bool ZirnAIModelPricing::isFree() const
{
    const auto zeroOrAbsent = [](const std::optional<double>& price) { return !price || *price == 0; };
    return zeroOrAbsent(inputPer1M) && zeroOrAbsent(outputPer1M);
}

Result<ZirnAIModelPricing, JsonFieldError> ZirnAIModelPricing::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAIModelPricing result {
        .currency = fields.text("currency"),
        .inputPer1M = fields.optionalNumber("inputPer1M"),
        .outputPer1M = fields.optionalNumber("outputPer1M"),
        .cachedInputPer1M = fields.optionalNumber("cachedInputPer1M"),
        .cacheWritePer1M = fields.optionalNumber("cacheWritePer1M"),
        .batchInputPer1M = fields.optionalNumber("batchInputPer1M"),
        .batchOutputPer1M = fields.optionalNumber("batchOutputPer1M"),
        .freeTierAvailable = fields.boolean("freeTierAvailable"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAIModelPricing::toJson() const
{
    nlohmann::json object { { "currency", currency }, { "freeTierAvailable", freeTierAvailable } };
    putOptional(object, "inputPer1M", inputPer1M);
    putOptional(object, "outputPer1M", outputPer1M);
    putOptional(object, "cachedInputPer1M", cachedInputPer1M);
    putOptional(object, "cacheWritePer1M", cacheWritePer1M);
    putOptional(object, "batchInputPer1M", batchInputPer1M);
    putOptional(object, "batchOutputPer1M", batchOutputPer1M);
    return object;
}

Result<ZirnAIModelPerformance, JsonFieldError> ZirnAIModelPerformance::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAIModelPerformance result {
        .speedTier = fields.text("speedTier"),
        .tokensPerSecEstimate = fields.optionalInteger("tokensPerSecEstimate"),
        .ttftMsEstimate = fields.optionalInteger("ttftMsEstimate"),
        .qualityScore = fields.optionalInteger("qualityScore"),
        .codingScore = fields.optionalInteger("codingScore"),
        .agenticScore = fields.optionalInteger("agenticScore"),
        .visionScore = fields.optionalInteger("visionScore"),
        .reasoningScore = fields.optionalInteger("reasoningScore"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAIModelPerformance::toJson() const
{
    nlohmann::json object { { "speedTier", speedTier } };
    putOptional(object, "tokensPerSecEstimate", tokensPerSecEstimate);
    putOptional(object, "ttftMsEstimate", ttftMsEstimate);
    putOptional(object, "qualityScore", qualityScore);
    putOptional(object, "codingScore", codingScore);
    putOptional(object, "agenticScore", agenticScore);
    putOptional(object, "visionScore", visionScore);
    putOptional(object, "reasoningScore", reasoningScore);
    return object;
}

Result<ZirnAILocalModelSpecs, JsonFieldError> ZirnAILocalModelSpecs::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAILocalModelSpecs result {
        .parameterSizeB = fields.optionalNumber("parameterSizeB"),
        .activeParametersB = fields.optionalNumber("activeParametersB"),
        .architecture = fields.optionalText("architecture"),
        .quantizationDefault = fields.optionalText("quantizationDefault"),
        .quantizations = fields.optionalTextList("quantizations"),
        .minRamGb = fields.optionalNumber("minRamGb"),
        .recommendedRamGb = fields.optionalNumber("recommendedRamGb"),
        .diskSizeGb = fields.optionalNumber("diskSizeGb"),
        .kvCacheMbPer4k = fields.optionalInteger("kvCacheMbPer4k"),
        .appleSiliconOptimized = fields.optionalBoolean("appleSiliconOptimized"),
        .ollamaTag = fields.optionalText("ollamaTag"),
        .lmStudioId = fields.optionalText("lmStudioId"),
        .mlxRepo = fields.optionalText("mlxRepo"),
        .huggingFaceRepo = fields.optionalText("huggingFaceRepo"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAILocalModelSpecs::toJson() const
{
    auto object = nlohmann::json::object();
    putOptional(object, "parameterSizeB", parameterSizeB);
    putOptional(object, "activeParametersB", activeParametersB);
    putOptional(object, "architecture", architecture);
    putOptional(object, "quantizationDefault", quantizationDefault);
    putOptional(object, "quantizations", quantizations);
    putOptional(object, "minRamGb", minRamGb);
    putOptional(object, "recommendedRamGb", recommendedRamGb);
    putOptional(object, "diskSizeGb", diskSizeGb);
    putOptional(object, "kvCacheMbPer4k", kvCacheMbPer4k);
    putOptional(object, "appleSiliconOptimized", appleSiliconOptimized);
    putOptional(object, "ollamaTag", ollamaTag);
    putOptional(object, "lmStudioId", lmStudioId);
    putOptional(object, "mlxRepo", mlxRepo);
    putOptional(object, "huggingFaceRepo", huggingFaceRepo);
    return object;
}

std::string_view toRaw(ZirnAIRamFit fit)
{
    switch (fit) {
    case ZirnAIRamFit::comfortable:
        return "comfortable";
    case ZirnAIRamFit::tight:
        return "tight";
    case ZirnAIRamFit::exceeds:
        return "exceeds";
    case ZirnAIRamFit::cloud:
        return "cloud";
    }
    return "cloud";
}

std::optional<ZirnAIRamFit> ramFitFromRaw(std::string_view raw)
{
    for (const auto fit :
        { ZirnAIRamFit::comfortable, ZirnAIRamFit::tight, ZirnAIRamFit::exceeds, ZirnAIRamFit::cloud }) {
        if (toRaw(fit) == raw)
            return fit;
    }
    return std::nullopt;
}

bool ZirnAIModelSpec::isLocal() const { return isLocalDeployment(deployment); }

ZirnAIRamFit ZirnAIModelSpec::ramFit(double hostRamGB) const
{
    if (!isLocal() || !localSpecs)
        return ZirnAIRamFit::cloud;
    const double minimum = localSpecs->minRamGb.value_or(8.0);
    const double recommended = localSpecs->recommendedRamGb.value_or(minimum * 1.5);
    // Comparisons with NaN are false, so a host figure that is not a number falls through.
    if (recommended <= hostRamGB)
        return ZirnAIRamFit::comfortable;
    if (minimum <= hostRamGB)
        return ZirnAIRamFit::tight;
    return ZirnAIRamFit::exceeds;
}

Result<ZirnAIModelSpec, JsonFieldError> ZirnAIModelSpec::fromJson(const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAIModelSpec result {
        .id = fields.text("id"),
        .providerId = fields.text("providerId"),
        .apiModelId = fields.text("apiModelId"),
        .aliases = fields.textList("aliases"),
        .displayName = fields.text("displayName"),
        .family = fields.text("family"),
        .vendor = fields.text("vendor"),
        .tier = fields.text("tier"),
        .deployment = fields.text("deployment"),
        .status = fields.text("status"),
        .releaseDate = fields.optionalText("releaseDate"),
        .knowledgeCutoff = fields.optionalText("knowledgeCutoff"),
        .license = fields.optionalText("license"),
        .contextWindow = fields.integer("contextWindow"),
        .maxOutputTokens = fields.integer("maxOutputTokens"),
        .defaultMaxOutputTokens = fields.integer("defaultMaxOutputTokens"),
        .defaultTemperature = fields.number("defaultTemperature"),
        .supportsTemperature = fields.boolean("supportsTemperature"),
        .usesMaxCompletionTokens = fields.boolean("usesMaxCompletionTokens"),
        .modalities = fields.record<ZirnAIModelModalities>("modalities"),
        .capabilities = fields.record<ZirnAIModelCapabilities>("capabilities"),
        .reasoningEffortLevels = fields.textList("reasoningEffortLevels"),
        .pricing = fields.optionalRecord<ZirnAIModelPricing>("pricing"),
        .performance = fields.optionalRecord<ZirnAIModelPerformance>("performance"),
        .localSpecs = fields.optionalRecord<ZirnAILocalModelSpecs>("localSpecs"),
        .recommendedFor = fields.textList("recommendedFor"),
        .tags = fields.textList("tags"),
        .sortOrder = fields.integer("sortOrder"),
        .summary = fields.record<ZirnAILocalizedText>("summary"),
        .strengths = fields.record<ZirnAILocalizedList>("strengths"),
        .limitations = fields.record<ZirnAILocalizedList>("limitations"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAIModelSpec::toJson() const
{
    nlohmann::json object {
        { "id", id },
        { "providerId", providerId },
        { "apiModelId", apiModelId },
        { "aliases", aliases },
        { "displayName", displayName },
        { "family", family },
        { "vendor", vendor },
        { "tier", tier },
        { "deployment", deployment },
        { "status", status },
        { "contextWindow", contextWindow },
        { "maxOutputTokens", maxOutputTokens },
        { "defaultMaxOutputTokens", defaultMaxOutputTokens },
        { "defaultTemperature", defaultTemperature },
        { "supportsTemperature", supportsTemperature },
        { "usesMaxCompletionTokens", usesMaxCompletionTokens },
        { "modalities", modalities.toJson() },
        { "capabilities", capabilities.toJson() },
        { "reasoningEffortLevels", reasoningEffortLevels },
        { "recommendedFor", recommendedFor },
        { "tags", tags },
        { "sortOrder", sortOrder },
        { "summary", summary.toJson() },
        { "strengths", strengths.toJson() },
        { "limitations", limitations.toJson() },
    };
    putOptional(object, "releaseDate", releaseDate);
    putOptional(object, "knowledgeCutoff", knowledgeCutoff);
    putOptional(object, "license", license);
    putOptionalRecord(object, "pricing", pricing);
    putOptionalRecord(object, "performance", performance);
    putOptionalRecord(object, "localSpecs", localSpecs);
    return object;
}

} // namespace reruvaz
