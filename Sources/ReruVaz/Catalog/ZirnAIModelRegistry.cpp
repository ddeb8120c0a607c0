#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Http/ZirnEndpointOverride.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz {

namespace catalog {
// The bytes of ai-models-default.json, compiled into the library at build time.
std::string_view builtInDefaultCatalog();
} // namespace catalog

namespace {

constexpr std::string_view logCategory = "ai-catalog";
// A sync record is a few hundred bytes.
constexpr std::size_t maxMetaBytes = 64u * 1024u;

std::filesystem::path defaultCacheDirectory() { return xdg::dataHome() / "Davovav" / "AI"; }

} // namespace

ZirnAIModelRegistry::ZirnAIModelRegistry(Options options)
    : m_cacheDirectory(options.cacheDirectory.value_or(defaultCacheDirectory()))
    , m_remoteURLOverride(std::move(options.remoteURLOverride))
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_requestTimeout(options.requestTimeout)
    , m_requestTotalLimit(options.requestTotalLimit)
    , m_discoveryTimeout(options.discoveryTimeout)
    , m_logger(options.logger)
{
}

ZirnAIModelRegistry& ZirnAIModelRegistry::shared()
{
    static ZirnAIModelRegistry registry([] {
        Options options;
        options.logger
            = &ZirnAppLogger::shared(ZirnFeedbackService::resolvedCurrentAppName(ZirnBundle::main(), "ReruVaz"));
        return options;
    }());
    return registry;
}

std::string ZirnAIModelRegistry::resolvedCatalogURL(std::optional<std::string_view> override, ZirnAppLogger* logger)
{
    const endpoint::Candidate candidates[] = {
        { "the caller", override ? std::optional<std::string>(*override) : std::nullopt },
        { catalogURLEnvironmentVariable, endpoint::environmentValue(catalogURLEnvironmentVariable.data()) },
        { "the user defaults", ZirnDefaults::standard().string(catalogURLDefaultsKey) },
    };
    endpoint::Warn warn;
    if (logger)
        warn = [logger](const std::string& message) { logger->warn(message, logCategory); };
    const auto chosen = endpoint::firstSafeCandidate(candidates, endpoint::Slashes::keep, "AI model catalog URL", warn);
    if (!chosen)
        return std::string(defaultCatalogURL);
    return chosen->url;
}

ZirnAIModelCatalogDocument ZirnAIModelRegistry::loadBundledFallback(const Clock& clock)
{
    if (auto document = ZirnAIModelCatalogDocument::decode(catalog::builtInDefaultCatalog()))
        return std::move(document).value();
    return ZirnAIModelCatalogDocument(
        1, "fallback", formatIso8601(clock.now()), 21600, std::string(defaultCatalogURL), {}, {});
}

ZirnAIModelRegistry::Current ZirnAIModelRegistry::loadCurrent()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_document && m_meta)
            return { *m_document, *m_meta };
    }
    auto loaded = loadFromDisk();
    std::lock_guard lock(m_mutex);
    // Another thread may have loaded or synced while the files were read; its result stands.
    if (!m_document || !m_meta) {
        m_document = std::move(loaded.document);
        m_meta = std::move(loaded.meta);
    }
    return { *m_document, *m_meta };
}

std::optional<std::string> ZirnAIModelRegistry::readCacheFile(
    const std::filesystem::path& file, std::size_t maxBytes) const
{
    auto bytes = readFile(file, maxBytes);
    if (bytes)
        return std::move(bytes).value();
    if (bytes.error() == std::errc::file_too_large)
        moveAside(file, "it is larger than a catalog can be");
    return std::nullopt;
}

void ZirnAIModelRegistry::moveAside(const std::filesystem::path& file, std::string_view why) const
{
    const auto moved = moveAsideCorruptFile(file, m_clock.now());
    if (!m_logger)
        return;
    if (moved) {
        m_logger->warn("The AI model cache file " + file.string() + " could not be read (" + std::string(why)
                + "); it was kept as " + moved->filename().string(),
            logCategory);
    } else {
        m_logger->warn("The AI model cache file " + file.string() + " could not be read (" + std::string(why)
                + ") nor moved aside: " + moved.error().message(),
            logCategory);
    }
}

ZirnAIModelRegistry::Current ZirnAIModelRegistry::loadFromDisk()
{
    const auto address = resolvedCatalogURL(m_remoteURLOverride, m_logger);

    std::optional<ZirnAIModelSyncMeta> storedMeta;
    if (const auto bytes = readCacheFile(metaFileURL(), maxMetaBytes)) {
        const auto json = readJson(*bytes);
        if (!json) {
            moveAside(metaFileURL(), json.error().message());
        } else if (auto meta = ZirnAIModelSyncMeta::fromJson(*json)) {
            storedMeta = std::move(meta).value();
        } else {
            moveAside(metaFileURL(), meta.error().message());
        }
    }

    if (const auto bytes = readCacheFile(modelsFileURL(), maxCatalogBytes)) {
        auto document = ZirnAIModelCatalogDocument::decode(*bytes);
        if (!document) {
            moveAside(modelsFileURL(), document.error().message());
        } else if (!document->models().empty()) {
            if (storedMeta)
                return { std::move(document).value(), std::move(*storedMeta) };
            ZirnAIModelSyncMeta meta { .sourceUrl = address,
                .catalogVersion = document->catalogVersion(),
                .origin = ZirnAICatalogOrigin::localCache };
            return { std::move(document).value(), std::move(meta) };
        }
    }

    auto document = loadBundledFallback(m_clock);
    ZirnAIModelSyncMeta meta {
        .sourceUrl = address, .catalogVersion = document.catalogVersion(), .origin = ZirnAICatalogOrigin::bundled
    };
    return { std::move(document), std::move(meta) };
}

bool ZirnAIModelRegistry::isFresh(const Current& current) const
{
    if (!current.meta.lastCheckedAt)
        return false;
    const auto checked = parseIso8601(*current.meta.lastCheckedAt);
    if (!checked)
        return false;
    // Whole seconds on both sides: a difference of nanosecond time points could overflow across
    // the centuries a hostile record may name.
    const auto now = std::chrono::floor<std::chrono::seconds>(m_clock.now()).time_since_epoch().count();
    const auto then = std::chrono::floor<std::chrono::seconds>(*checked).time_since_epoch().count();
    const auto elapsed = now - then;
    const auto limit = std::max<std::int64_t>(current.document.ttlSeconds(), minimumFreshness.count());
    return elapsed < limit;
}

ZirnAIModelRegistry::SyncOutcome ZirnAIModelRegistry::syncIfNeeded(bool force, std::stop_token stop)
{
    auto current = loadCurrent();
    const auto address = resolvedCatalogURL(m_remoteURLOverride, m_logger);
    SyncOutcome unchanged { current.document, current.meta, false };
    if (!force && isFresh(current))
        return unchanged;

    ZirnHttpRequest request;
    request.method = "GET";
    request.url = address;
    request.headers = { { "Accept", "application/json" }, { "User-Agent", std::string(userAgent) } };
    // An entity tag names a version of one resource: sent to another address it could make that
    // server answer 304 for a catalog we never had.
    if (!force && current.meta.etag && !current.meta.etag->empty() && current.meta.sourceUrl == address)
        request.headers.push_back({ "If-None-Match", *current.meta.etag });
    request.connectTimeout = m_requestTimeout;
    request.idleTimeout = m_requestTimeout;
    request.totalTimeout = m_requestTotalLimit;
    request.maxResponseBytes = maxCatalogBytes;

    const auto now = formatIso8601(m_clock.now());
    const auto reply = ZirnHttpClient::send(request, stop);
    unchanged.asked = true;
    const auto failed = [&](ZirnAICatalogUpdateFailure failure) {
        const auto origin = ZirnURLOrigin::parse(address);
        failure.host = origin ? origin->host : address;
        unchanged.failure = std::move(failure);
        return unchanged;
    };
    if (!reply) {
        if (reply.error().kind() == ZirnHttpError::Kind::cancelled)
            return unchanged;
        return failed({ .transportEN = reply.error().description(ZirnLanguage::en),
            .transportTR = reply.error().description(ZirnLanguage::tr) });
    }

    if (reply->statusCode == 304) {
        auto meta = current.meta;
        meta.lastCheckedAt = now;
        meta.sourceUrl = address;
        persistMeta(meta);
        {
            std::lock_guard lock(m_mutex);
            m_meta = meta;
        }
        return { std::move(current.document), std::move(meta), false, true };
    }
    if (reply->statusCode < 200 || reply->statusCode > 299)
        return failed({ .statusCode = reply->statusCode });

    auto document = ZirnAIModelCatalogDocument::decode(reply->body);
    if (!document || document->models().empty()) {
        if (m_logger) {
            m_logger->warn("The AI model catalog from " + address
                    + " was not used: " + (document ? std::string("it lists no models") : document.error().message()),
                logCategory);
        }
        return failed({ .notACatalog = true });
    }

    ZirnAIModelSyncMeta meta {
        .etag = reply->header("ETag") ? reply->header("ETag") : current.meta.etag,
        .lastSyncedAt = now,
        .lastCheckedAt = now,
        .sourceUrl = address,
        .catalogVersion = document->catalogVersion(),
        .origin = ZirnAICatalogOrigin::remote,
    };
    persistAtomic(reply->body, modelsFileURL());
    persistMeta(meta);
    {
        std::lock_guard lock(m_mutex);
        m_document = *document;
        m_meta = meta;
    }
    return { std::move(document).value(), std::move(meta), true, true };
}

void ZirnAIModelRegistry::persistAtomic(std::string_view bytes, const std::filesystem::path& file) const
{
    if (const auto error = createPrivateDirectory(m_cacheDirectory)) {
        if (m_logger)
            m_logger->warn(
                "Could not create the AI model cache folder " + m_cacheDirectory.string() + ": " + error.message(),
                logCategory);
        return;
    }
    if (const auto error = writeFileAtomically(file, bytes)) {
        if (m_logger)
            m_logger->warn(
                "Could not write the AI model cache file " + file.string() + ": " + error.message(), logCategory);
    }
}

void ZirnAIModelRegistry::persistMeta(const ZirnAIModelSyncMeta& meta) const
{
    persistAtomic(writeJson(meta.toJson(), JsonStyle::pretty), metaFileURL());
}

} // namespace reruvaz
