#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Processes/ZirnProcessCancellation.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginSandbox.h"
#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"
#include "ZeveZaziCore/Plugins/MailPluginCard.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

namespace zevezazi {

// One external plugin as a hook run sees it: its manifest and folder, the digest the user
// approved, and its settings from the manager's state.
struct MailPluginInvocation {
    const ExternalMailPluginManifest& manifest;
    std::filesystem::path folder;
    std::optional<std::string> trustedSHA256; // as pinned by the approval
    std::map<std::string, std::string> config;
    std::map<std::string, std::string> secrets;
    // Cancelling it ends a running child (SIGTERM to its group).
    std::shared_ptr<reruvaz::ZirnProcessCancellation> cancellation {};
    // Where python3 and node are looked for first.
    reruvaz::ZirnBundle bundle = reruvaz::ZirnBundle::main();
    // What confines the run; without one (bubblewrap cannot start here) the script runs with all
    // of the user's rights.
    std::optional<MailPluginSandbox> sandbox = MailPluginSandbox::system();
    // The local beacon's port on the host's loopback: a confined run whose manifest asks for
    // "localServer" reaches it at the same port of its own loopback, and nothing else of the host.
    // None while the beacon is off: such a run then reaches nothing at all.
    std::optional<std::uint16_t> beaconPort {};
    reruvaz::UuidSource newUuid = reruvaz::randomUuidSource();
};

// Runs one hook of one external plugin: finds its script inside its folder, refuses to run a
// folder whose digest differs from the approved one, writes the request, runs the child and
// decodes its answer. Every call stands alone and starts at most one child; the calls block, so
// callers run them off the main thread.
//
// Execution trust covers everything the interpreter may load from the plugin folder, not only the
// entry script: the pinned digest is taken over every regular file of the folder except its data
// folder ("data"), and any symbolic link in the folder is refused. The child runs in the data
// folder (created on first run, announced as ZIRN_MAIL_DATA_DIR), so a plugin that writes its
// own logs never breaks its trust, while editing any code file, a sibling module too, fails the
// next run with scriptModifiedSinceTrust before a process starts. With the invocation's sandbox
// the child can write nowhere else (MailPluginSandbox) and reaches the network only when its
// manifest asks for it, through user-mode networking, never the host's loopback or its abstract
// sockets.
struct MailPluginScriptRunner {
    static constexpr std::string_view dataFolderName = pluginDataFolderName;

    // The script's path with links resolved and the path made standard. Throws
    // MailPluginSDKError: invalidManifest for a missing or unsafe scriptFile ("/" or "~" first,
    // "..", a backslash or a NUL anywhere) and for one in the data folder, unsafeArchive when it
    // leads out of the folder or, through a link, into its data folder, executionFailed when
    // nothing is there. A script in the data folder could be rewritten by the plugin itself
    // and run without a new approval.
    static std::filesystem::path resolvedScriptURL(
        const ExternalMailPluginManifest& manifest, const std::filesystem::path& folder);

    // The plugin's trust digest (64 lower-case hexadecimal digits) after resolving its script.
    // Throws as resolvedScriptURL, MailPluginSDKError::unsafeArchive for links, special files or a
    // folder past the bundle limits, std::system_error for a file that cannot be read.
    static std::string scriptSHA256(const ExternalMailPluginManifest& manifest, const std::filesystem::path& folder);

    // Resolution and trust exactly as a run checks them; starts nothing. Returns the script.
    // Throws as scriptSHA256, plus executionNotTrusted (no pin, or only blanks) and
    // scriptModifiedSinceTrust (any difference, letter case too), both carrying the name.
    static std::filesystem::path verifyExecutionTrust(const ExternalMailPluginManifest& manifest,
        const std::filesystem::path& folder, const std::optional<std::string>& trustedSHA256);

    // The time limit in seconds: the manifest's, held to 3...20, else 8 (10 for afterSend and
    // onAction).
    static std::int64_t timeLimitSeconds(const ExternalMailPluginManifest& manifest, MailPluginHook hook);

    // The hook runs. Each throws MailPluginSDKError (or a platform error) for a failed run, in the
    // order: resolution, trust, launch, process, answer.
    static MailPluginBeforeSendResult runBeforeSend(const MailPluginInvocation& plugin, const MailDraft& draft,
        const MailAddress& sender, std::string_view renderedHTML);
    // The answer is not read: the exit status, the time limit and the start decide.
    static void runAfterSend(const MailPluginInvocation& plugin, const MailMessage& message,
        const std::optional<std::string>& trackingToken);
    static MailPluginReceiveResult runOnReceive(
        const MailPluginInvocation& plugin, const MailMessage& message, bool isVIP);
    static std::vector<MailPluginCard> runOnMessageOpen(const MailPluginInvocation& plugin, const MailMessage& message,
        const std::optional<MailTrackedEmailRecord>& trackedRecord);
    static MailPluginActionResult runOnAction(
        const MailPluginInvocation& plugin, std::string_view actionKey, const MailMessage& message);
    // Never throws: every failure, an unreadable answer or an "error" member included, is a
    // failed result whose summary is the error's description (latency only for a read answer).
    static MailPluginTestResult runTest(const MailPluginInvocation& plugin);
};

} // namespace zevezazi
