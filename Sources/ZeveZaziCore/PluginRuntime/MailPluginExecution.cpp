#include "ZeveZaziCore/PluginRuntime/MailPluginExecution.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessError.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi::MailPluginExecution {

namespace {

MailPluginRuntimeKind runtimeForExtension(const std::filesystem::path& script)
{
    std::string extension = script.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    extension = reruvaz::text::lowercased(extension);
    if (extension == "py")
        return MailPluginRuntimeKind::python3;
    if (extension == "js" || extension == "mjs")
        return MailPluginRuntimeKind::node;
    if (extension == "sh")
        return MailPluginRuntimeKind::bash;
    if (extension == "zsh")
        return MailPluginRuntimeKind::zsh;
    return MailPluginRuntimeKind::executable;
}

std::filesystem::path locateInterpreter(const char* name, const reruvaz::ZirnBundle& bundle)
{
    const auto found = reruvaz::ZirnBinaryLocator::locate(name, bundle);
    if (!found)
        throw MailPluginSDKError::runtimeUnavailable(name);
    return *found;
}

std::string stderrText(const std::vector<std::uint8_t>& bytes)
{
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return reruvaz::text::isValidUtf8(raw) ? reruvaz::text::trimWhitespaceAndNewlines(raw) : std::string();
}

} // namespace

bool isInheritedVariable(std::string_view name)
{
    static constexpr std::array<std::string_view, 5> names { "PATH", "HOME", "LANG", "TZ", "TMPDIR" };
    for (const auto allowed : names) {
        if (name == allowed)
            return true;
    }
    return name.starts_with("LC_");
}

MailPluginLaunchCommand resolveLaunchCommand(
    const std::filesystem::path& script, MailPluginRuntimeKind runtime, const reruvaz::ZirnBundle& bundle)
{
    if (runtime == MailPluginRuntimeKind::automatic)
        runtime = runtimeForExtension(script);
    switch (runtime) {
    case MailPluginRuntimeKind::python3:
        // -B: no bytecode is written beside the plugin's modules, which would change the folder
        // that its trust digest covers. -E -s: isolated from the user's environment (no PYTHON*
        // variables, no user site-packages and so no usercustomize.py). That is -I without its
        // -P, which would also drop the script's own folder from the path and break plugins
        // that import their sibling modules, code the trust digest covers.
        return { locateInterpreter("python3", bundle), { "-E", "-s", "-B", "-u", script.string() } };
    case MailPluginRuntimeKind::node:
        return { locateInterpreter("node", bundle), { script.string() } };
    case MailPluginRuntimeKind::bash:
        return { "/bin/bash", { script.string() } };
    case MailPluginRuntimeKind::zsh:
        return { "/bin/zsh", { script.string() } };
    case MailPluginRuntimeKind::automatic:
    case MailPluginRuntimeKind::executable:
        break;
    }
    if (::access(script.c_str(), X_OK) != 0)
        throw MailPluginSDKError::executionFailed("'" + script.filename().string() + "' is not executable (chmod +x).");
    return { script, {} };
}

MailPluginExecutionOutput execute(const std::filesystem::path& script, const std::filesystem::path& workingDirectory,
    MailPluginRuntimeKind runtime, const std::string& request, const std::map<std::string, std::string>& environment,
    std::int64_t timeoutSeconds, const std::shared_ptr<reruvaz::ZirnProcessCancellation>& cancellation,
    const reruvaz::ZirnBundle& bundle, const std::optional<MailPluginConfinement>& confinement)
{
    auto command = resolveLaunchCommand(script, runtime, bundle);
    std::optional<MailPluginConfinedStart> confinedStart;
    std::map<std::string, std::string> childEnvironment = environment;
    if (confinement) {
        command = confinement->wrap(command);
        confinedStart.emplace(*confinement);
        // For systemd-run alone: bubblewrap unsets them before the script starts.
        if (confinement->sandbox.systemdRun) {
            for (const char* name : { "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS" }) {
                if (const char* value = std::getenv(name))
                    childEnvironment.emplace(name, value);
            }
        }
    }
    reruvaz::ZirnProcessResult result;
    try {
        result = reruvaz::ZirnProcessRunner::run(command.executable, command.arguments,
            {
                .workingDirectory = workingDirectory,
                .environment = childEnvironment,
                .inheritVariable = isInheritedVariable,
                .standardInput = request,
                .stdoutHeadBytes = stdoutLimitBytes,
                .stderrHeadBytes = stderrLimitBytes,
                .dataLimitBytes = dataLimitBytes,
                .passedDescriptors = confinedStart ? confinedStart->passedDescriptors() : std::vector<int> {},
                .afterStart =
                    [&](int) {
                        if (confinedStart)
                            confinedStart->afterStart();
                    },
                .cancellation = cancellation,
                .timeout = std::chrono::seconds(timeoutSeconds),
                .endGroupOnExit = true,
                .terminationGrace = terminationGrace,
            });
    } catch (const reruvaz::ZirnProcessError& error) {
        if (error.errorCase() == reruvaz::ZirnProcessError::Case::timedOut)
            throw MailPluginSDKError::executionTimedOut(timeoutSeconds);
        throw MailPluginSDKError::executionFailed("Run cancelled.");
    } catch (const std::runtime_error& error) {
        // The sandbox's network could not be set up; the run was ended before the script began.
        if (dynamic_cast<const std::system_error*>(&error))
            throw;
        throw MailPluginSDKError::executionFailed(error.what());
    }
    std::string errorText = stderrText(result.stderrBytes);
    if (result.exitCode != 0 || result.signalled) {
        if (errorText.empty())
            throw MailPluginSDKError::executionFailed("exit code " + reruvaz::number::formatInteger(result.exitCode));
        throw MailPluginSDKError::executionFailed(std::move(errorText));
    }
    return { 0, std::move(result.stdoutBytes), std::move(errorText) };
}

} // namespace zevezazi::MailPluginExecution
