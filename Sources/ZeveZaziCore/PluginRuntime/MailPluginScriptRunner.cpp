#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginExecution.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginFolderScan.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginProtocol.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::int64_t digestChunkBytes = 1'048'576;

bool isUnsafeScriptPath(std::string_view path)
{
    return path.empty() || path.starts_with('/') || path.starts_with('~') || path.find("..") != std::string_view::npos
        || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos;
}

std::string withTrailingSlash(std::string path)
{
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

// The folder digest: SHA-256 over "relative path NUL file digest NUL" for every regular file in
// path order. Names cannot hold NUL, so no two folders share the text the digest is taken over.
std::string folderDigest(const fs::path& root)
{
    std::string listing;
    for (const auto& entry : MailPluginFolderScan::scan(root, MailPluginScriptRunner::dataFolderName)) {
        if (entry.isDirectory)
            continue;
        listing += entry.relativePath.native();
        listing += '\0';
        listing += reruvaz::ZirnChecksum::sha256(root / entry.relativePath, digestChunkBytes);
        listing += '\0';
    }
    return reruvaz::ZirnChecksum::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()));
}

fs::path resolvedRoot(const fs::path& folder) { return fs::weakly_canonical(folder); }

// The child's working folder, outside the digest. A link or file in its place is refused: the
// plugin would then write wherever it pointed.
fs::path prepareDataFolder(const fs::path& root)
{
    const fs::path data = root / MailPluginScriptRunner::dataFolderName;
    struct stat status { };
    if (::lstat(data.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            throw MailPluginSDKError::unsafeArchive("Plugin data folder '"
                + std::string(MailPluginScriptRunner::dataFolderName) + "' is not a plain folder.");
        return data;
    }
    if (errno != ENOENT || (::mkdir(data.c_str(), 0700) != 0 && errno != EEXIST))
        throw std::system_error(errno, std::generic_category(), "cannot create " + data.string());
    return data;
}

MailPluginExecutionOutput runHook(const MailPluginInvocation& plugin, MailPluginHook hook, const json& payload)
{
    const auto script
        = MailPluginScriptRunner::verifyExecutionTrust(plugin.manifest, plugin.folder, plugin.trustedSHA256);
    const fs::path data = prepareDataFolder(resolvedRoot(plugin.folder));
    const std::string request
        = MailPluginProtocol::encodeRequest(hook, plugin.manifest.id, payload, plugin.config, plugin.secrets);
    const std::map<std::string, std::string> environment {
        { std::string(MailPluginProtocol::protocolVersionVariable), "1" },
        { std::string(MailPluginProtocol::pluginIDVariable), plugin.manifest.id },
        { std::string(MailPluginProtocol::hookVariable), std::string(toRaw(hook)) },
        { std::string(MailPluginProtocol::dataFolderVariable), data.string() },
    };
    std::optional<MailPluginConfinement> confinement;
    if (plugin.sandbox)
        confinement = MailPluginConfinement { *plugin.sandbox, resolvedRoot(plugin.folder), data,
            mailPluginNeedsOutbound(plugin.manifest),
            mailPluginNeedsBeacon(plugin.manifest) ? plugin.beaconPort : std::nullopt };
    return MailPluginExecution::execute(script, data,
        plugin.manifest.runtime.value_or(MailPluginRuntimeKind::automatic), request, environment,
        MailPluginScriptRunner::timeLimitSeconds(plugin.manifest, hook), plugin.cancellation, plugin.bundle,
        confinement);
}

json answerOf(const MailPluginExecutionOutput& output)
{
    return MailPluginProtocol::parseResponseObject(output.stdoutBytes);
}

std::string descriptionOf(const std::exception& error)
{
    if (const auto* pluginError = dynamic_cast<const MailPluginSDKError*>(&error))
        return pluginError->errorDescription();
    return error.what();
}

} // namespace

fs::path MailPluginScriptRunner::resolvedScriptURL(const ExternalMailPluginManifest& manifest, const fs::path& folder)
{
    const std::string path = reruvaz::text::trimWhitespaceAndNewlines(manifest.scriptFile.value_or(""));
    if (isUnsafeScriptPath(path))
        throw MailPluginSDKError::invalidManifest("Missing or unsafe 'scriptFile' for '" + manifest.id + "'.");
    const std::string inDataFolder = "Script '" + path + "' lies in the plugin's data folder '"
        + std::string(dataFolderName) + "', which its approval does not cover; move it out of '"
        + std::string(dataFolderName) + "'.";
    if (isInPluginDataFolder(path))
        throw MailPluginSDKError::invalidManifest(inDataFolder);
    const fs::path root = resolvedRoot(folder);
    const fs::path candidate = fs::weakly_canonical(root / path);
    if (!candidate.native().starts_with(withTrailingSlash(root.native())))
        throw MailPluginSDKError::unsafeArchive("Script '" + path + "' escapes plugin directory.");
    const fs::path data = root / dataFolderName;
    if (candidate == data || candidate.native().starts_with(withTrailingSlash(data.native())))
        throw MailPluginSDKError::unsafeArchive(inDataFolder);
    std::error_code error;
    if (!fs::exists(candidate, error))
        throw MailPluginSDKError::executionFailed("Script file '" + path + "' not found inside plugin folder.");
    return candidate;
}

std::string MailPluginScriptRunner::scriptSHA256(const ExternalMailPluginManifest& manifest, const fs::path& folder)
{
    (void)resolvedScriptURL(manifest, folder);
    return folderDigest(resolvedRoot(folder));
}

fs::path MailPluginScriptRunner::verifyExecutionTrust(
    const ExternalMailPluginManifest& manifest, const fs::path& folder, const std::optional<std::string>& trustedSHA256)
{
    fs::path script = resolvedScriptURL(manifest, folder);
    const std::string pin = reruvaz::text::trimWhitespaceAndNewlines(trustedSHA256.value_or(""));
    if (pin.empty())
        throw MailPluginSDKError::executionNotTrusted(manifest.name);
    if (folderDigest(resolvedRoot(folder)) != pin)
        throw MailPluginSDKError::scriptModifiedSinceTrust(manifest.name);
    return script;
}

std::int64_t MailPluginScriptRunner::timeLimitSeconds(const ExternalMailPluginManifest& manifest, MailPluginHook hook)
{
    if (manifest.timeoutSeconds)
        return std::clamp<std::int64_t>(*manifest.timeoutSeconds, 3, 20);
    switch (hook) {
    case MailPluginHook::afterSend:
    case MailPluginHook::onAction:
        return 10;
    case MailPluginHook::beforeSend:
    case MailPluginHook::onReceive:
    case MailPluginHook::onMessageOpen:
    case MailPluginHook::test:
        return 8;
    }
    return 8;
}

MailPluginBeforeSendResult MailPluginScriptRunner::runBeforeSend(const MailPluginInvocation& plugin,
    const MailDraft& draft, const MailAddress& sender, std::string_view renderedHTML)
{
    const json payload {
        { "draft", MailPluginProtocol::draftPayload(draft, renderedHTML) },
        { "sender", MailPluginProtocol::addressPayload(sender) },
    };
    return MailPluginProtocol::decodeBeforeSend(
        answerOf(runHook(plugin, MailPluginHook::beforeSend, payload)), plugin.newUuid);
}

void MailPluginScriptRunner::runAfterSend(
    const MailPluginInvocation& plugin, const MailMessage& message, const std::optional<std::string>& trackingToken)
{
    json payload { { "message", MailPluginProtocol::messagePayload(message) } };
    if (trackingToken)
        payload["trackingToken"] = *trackingToken;
    (void)runHook(plugin, MailPluginHook::afterSend, payload);
}

MailPluginReceiveResult MailPluginScriptRunner::runOnReceive(
    const MailPluginInvocation& plugin, const MailMessage& message, bool isVIP)
{
    const json payload { { "message", MailPluginProtocol::messagePayload(message) }, { "isVIP", isVIP } };
    return MailPluginProtocol::decodeReceive(
        answerOf(runHook(plugin, MailPluginHook::onReceive, payload)), plugin.newUuid);
}

std::vector<MailPluginCard> MailPluginScriptRunner::runOnMessageOpen(const MailPluginInvocation& plugin,
    const MailMessage& message, const std::optional<MailTrackedEmailRecord>& trackedRecord)
{
    json payload { { "message", MailPluginProtocol::messagePayload(message) } };
    if (trackedRecord)
        payload["tracking"] = MailPluginProtocol::trackingPayload(*trackedRecord);
    const json answer = answerOf(runHook(plugin, MailPluginHook::onMessageOpen, payload));
    return MailPluginProtocol::parseCards(reruvaz::optionalMember(answer, "cards"),
        reruvaz::optionalMember(answer, "card"), plugin.manifest.id, plugin.manifest.name, plugin.newUuid);
}

MailPluginActionResult MailPluginScriptRunner::runOnAction(
    const MailPluginInvocation& plugin, std::string_view actionKey, const MailMessage& message)
{
    const json payload {
        { "actionKey", std::string(actionKey) },
        { "message", MailPluginProtocol::messagePayload(message) },
    };
    return MailPluginProtocol::decodeAction(answerOf(runHook(plugin, MailPluginHook::onAction, payload)));
}

MailPluginTestResult MailPluginScriptRunner::runTest(const MailPluginInvocation& plugin)
{
    const auto start = std::chrono::steady_clock::now();
    MailPluginExecutionOutput output;
    try {
        output = runHook(plugin, MailPluginHook::test, json { { "ping", true } });
    } catch (const std::exception& error) {
        return { false, descriptionOf(error), std::nullopt };
    }
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::int64_t latencyMs = std::max<std::int64_t>(1, elapsed.count());
    // An answer that cannot be read, or that reports an error, fails the test: a plugin that
    // only exits 0 has not shown that it speaks the protocol.
    try {
        return MailPluginProtocol::decodeTest(answerOf(output), latencyMs);
    } catch (const MailPluginSDKError& error) {
        return { false, error.errorDescription(), latencyMs };
    }
}

} // namespace zevezazi
