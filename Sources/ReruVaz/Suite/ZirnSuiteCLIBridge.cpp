#include "ReruVaz/Suite/ZirnSuiteCLIBridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessError.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

// How a tool row turns the envelope's texts into arguments: `before`, the variable part, `after`.
enum class ToolForm {
    // `before` alone.
    fixed,
    // The payload; no invocation without one.
    payloadRequired,
    // The payload, else the row's default (the first `fallback` text).
    payloadOrDefault,
    // The payload, else the target name; without either the `fallback` list, when the row has one.
    payloadOrTargetName,
    // The target process (2 or more) in decimal, then `option` and the target name when present.
    processID,
    // The target process, else the target name, else the payload.
    processIDOrName,
};

struct ToolRow {
    ZirnSuiteCommandKind kind;
    ToolForm form;
    std::string_view option;
    std::array<std::string_view, 5> before;
    std::array<std::string_view, 5> after;
    std::array<std::string_view, 5> fallback;
};

#define LIST(...)                                                                                                      \
    {                                                                                                                  \
        __VA_ARGS__                                                                                                    \
    }
constexpr ToolRow toolRows[] = {
#define SUITE_TOOL(kind, form, option, before, after, fallback)                                                        \
    { ZirnSuiteCommandKind::kind, ToolForm::form, option, before, after, fallback },
#include "ReruVaz/Suite/ZirnSuiteTables.def"
};
#undef LIST

static_assert(std::size(toolRows) == 24, "three named rows and twenty-one further ones; readSaveURL is separate");

void append(std::vector<std::string>& arguments, const std::array<std::string_view, 5>& texts)
{
    for (const auto text : texts) {
        if (!text.empty())
            arguments.emplace_back(text);
    }
}

// Trimmed; blank counts as absent.
std::optional<std::string> cleaned(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    auto trimmed = text::trimWhitespaceAndNewlines(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

bool looksLikeOption(const std::optional<std::string>& value) { return value && value->front() == '-'; }

// An absolute http or https link with a host, in one piece (no blanks or control characters).
bool isWebLink(std::string_view link)
{
    std::string_view rest;
    const auto lower = text::lowercased(link.substr(0, 8));
    if (lower.starts_with("https://"))
        rest = link.substr(8);
    else if (lower.starts_with("http://"))
        rest = link.substr(7);
    else
        return false;
    for (const unsigned char byte : link) {
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    const auto hostEnd = rest.find_first_of("/?#");
    return !rest.substr(0, hostEnd).empty();
}

std::optional<ZirnSuiteCLIInvocation> readSaveInvocation(
    const std::optional<std::string>& payload, const std::optional<std::string>& title)
{
    if (!payload)
        return ZirnSuiteCLIInvocation { ZirnSuiteApp::zozoVoru, { "save", "--clipboard", "--json" } };
    // A link from a received message: anything but a web link (an option, a file path, another
    // scheme) is refused rather than handed to the reader, and never turned into the clipboard form.
    if (!isWebLink(*payload) || looksLikeOption(title))
        return std::nullopt;
    ZirnSuiteCLIInvocation invocation { ZirnSuiteApp::zozoVoru, { "save", *payload, "--json" } };
    if (title) {
        invocation.arguments.emplace_back("--title");
        invocation.arguments.push_back(*title);
    }
    return invocation;
}

std::optional<ZirnSuiteCLIInvocation> rowInvocation(const ToolRow& row, const ZirnSuiteCommandEnvelope& envelope,
    const std::optional<std::string>& payload, const std::optional<std::string>& name)
{
    ZirnSuiteCLIInvocation invocation { carrier(row.kind), {} };
    auto& arguments = invocation.arguments;
    const auto pid = envelope.targetPID && *envelope.targetPID >= 2
        ? std::optional(number::formatInteger(*envelope.targetPID))
        : std::nullopt;
    std::optional<std::string> variable;
    switch (row.form) {
    case ToolForm::fixed:
        append(arguments, row.before);
        return invocation;
    case ToolForm::payloadRequired:
        if (!payload)
            return std::nullopt;
        variable = payload;
        break;
    case ToolForm::payloadOrDefault:
        variable = payload ? payload : std::optional<std::string>(row.fallback[0]);
        break;
    case ToolForm::payloadOrTargetName:
        variable = payload ? payload : name;
        if (!variable) {
            if (row.fallback[0].empty())
                return std::nullopt;
            append(arguments, row.fallback);
            return invocation;
        }
        break;
    case ToolForm::processID:
        if (!pid || looksLikeOption(name))
            return std::nullopt;
        append(arguments, row.before);
        arguments.push_back(*pid);
        if (name) {
            arguments.emplace_back(row.option);
            arguments.push_back(*name);
        }
        append(arguments, row.after);
        return invocation;
    case ToolForm::processIDOrName:
        variable = pid ? pid : (name ? name : payload);
        if (!variable)
            return std::nullopt;
        break;
    }
    if (looksLikeOption(variable))
        return std::nullopt;
    append(arguments, row.before);
    arguments.push_back(*variable);
    append(arguments, row.after);
    return invocation;
}

// A regular file (after links) that we may run, owned by us or root, and not writable by its
// group or others: a tool anyone else could replace would run their code under our name.
bool isTrustedTool(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::chrono::milliseconds timeoutDuration(double seconds)
{
    // At least a second; a time-out that is not a number counts as the minimum and one beyond a
    // day as a day, so the conversion below cannot overflow.
    constexpr double maxSeconds = 24 * 60 * 60;
    const double bounded = std::isnan(seconds) ? 1.0 : std::clamp(seconds, 1.0, maxSeconds);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(bounded * 1000)));
}

// The line breaks the summary splits at besides LF, VT, FF and CR: NEL, LS and PS in UTF-8.
constexpr std::string_view unicodeBreaks[] = { "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9" };

std::optional<std::string> firstNonBlankLine(std::string_view text)
{
    std::size_t start = 0;
    const auto emit = [&](std::size_t end) -> std::optional<std::string> {
        const auto line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            return std::nullopt;
        auto trimmed = text::trimWhitespaceAndNewlines(line);
        if (trimmed.empty())
            return std::nullopt;
        return trimmed;
    };
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t breakLength = 0;
        const char c = text[index];
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            breakLength = 1;
        } else {
            for (const auto mark : unicodeBreaks) {
                if (text.substr(index).starts_with(mark))
                    breakLength = mark.size();
            }
        }
        if (breakLength == 0) {
            ++index;
            continue;
        }
        if (auto line = emit(index))
            return line;
        index += breakLength;
        start = index;
    }
    return emit(text.size());
}

ZirnSuiteCommandResult startFailure(const std::string& binaryName, const std::string& description)
{
    return { false, -1, {}, description, ZirnSuiteCommandTransport::cli(binaryName), description };
}

} // namespace

std::optional<ZirnSuiteCLIInvocation> ZirnSuiteCLIBridge::invocation(const ZirnSuiteCommandEnvelope& envelope)
{
    const auto payload = cleaned(envelope.payload);
    const auto name = cleaned(envelope.targetName);
    if (envelope.kind == ZirnSuiteCommandKind::readSaveURL)
        return readSaveInvocation(payload, name);
    for (const auto& row : toolRows) {
        if (row.kind == envelope.kind)
            return rowInvocation(row, envelope, payload, name);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ZirnSuiteCLIBridge::cliExecutableURL(
    ZirnSuiteApp app, const std::vector<std::filesystem::path>& extraSearchDirectories)
{
    const auto names = cliBinaryNames(app);
    std::vector<std::filesystem::path> candidates;
    for (const auto& folder : extraSearchDirectories) {
        for (const auto& name : names)
            candidates.push_back(folder / name);
    }
    // Siblings ship no application bundle here, so there are no tools inside one to look at.
    for (const auto& name : names)
        candidates.push_back(xdg::homeDirectory() / ".local" / "bin" / name);
    for (const auto& candidate : candidates) {
        if (isTrustedTool(candidate))
            return candidate;
    }
    const auto bundle = ZirnBundle::main();
    for (const auto& name : names) {
        if (auto found = ZirnBinaryLocator::locate(name, bundle); found && isTrustedTool(*found))
            return found;
    }
    return std::nullopt;
}

bool ZirnSuiteCLIBridge::isCLIAvailable(ZirnSuiteApp app) { return cliExecutableURL(app, {}).has_value(); }

std::optional<ZirnSuiteCommandResult> ZirnSuiteCLIBridge::runCLI(const ZirnSuiteCommandEnvelope& envelope,
    const std::vector<std::filesystem::path>& extraSearchDirectories, double timeoutSeconds)
{
    const auto found = invocation(envelope);
    if (!found)
        return std::nullopt;
    const auto tool = cliExecutableURL(found->targetApp, extraSearchDirectories);
    if (!tool)
        return std::nullopt;
    return runExecutable(*tool, found->arguments, timeoutSeconds);
}

ZirnSuiteCommandResult ZirnSuiteCLIBridge::runRawCLI(ZirnSuiteApp app, const std::vector<std::string>& arguments,
    const std::vector<std::filesystem::path>& extraSearchDirectories, double timeoutSeconds)
{
    if (const auto tool = cliExecutableURL(app, extraSearchDirectories))
        return runExecutable(*tool, arguments, timeoutSeconds);
    const std::string raw(toRaw(app));
    return { false, 127, {}, raw + " CLI binary not found.", ZirnSuiteCommandTransport::unavailable(),
        zirnCurrentText(raw + " CLI is not installed.", raw + " CLI aracı kurulu değil.") };
}

ZirnSuiteCommandResult ZirnSuiteCLIBridge::runExecutable(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments, double timeoutSeconds)
{
    const std::string binaryName = executable.filename().string();
    ZirnProcessRunOptions options;
    // One byte past the bound tells a tool that wrote too much; the rest is read and dropped.
    options.stdoutHeadBytes = maxOutputBytes + 1;
    options.timeout = timeoutDuration(timeoutSeconds);
    options.endGroupOnExit = true;
    try {
        const auto run = ZirnProcessRunner::run(executable, arguments, options);
        if (run.stdoutBytes.size() > maxOutputBytes) {
            return startFailure(binaryName,
                zirnCurrentText(binaryName + " wrote more than 1 MiB of output; its result was not used.",
                    binaryName + " 1 MiB sınırından fazla çıktı yazdı; sonucu kullanılmadı."));
        }
        // A tool ended by a signal it did not get from us reports as the shell would: 128 + signal.
        const std::int32_t exitCode = run.signalled ? 128 + run.exitCode : run.exitCode;
        auto out = text::trimWhitespaceAndNewlines(run.stdoutString());
        auto err = text::trimWhitespaceAndNewlines(run.stderrString());
        auto summary = extractSummary(out, err, binaryName, exitCode);
        return { exitCode == 0, exitCode, std::move(out), std::move(err), ZirnSuiteCommandTransport::cli(binaryName),
            std::move(summary) };
    } catch (const ZirnProcessError& error) {
        return startFailure(binaryName, error.description(language::current()));
    } catch (const std::system_error& error) {
        return startFailure(binaryName,
            zirnCurrentText(binaryName + " could not be started: " + error.code().message() + ".",
                binaryName + " başlatılamadı: " + error.code().message() + "."));
    } catch (const std::invalid_argument&) {
        return startFailure(binaryName,
            zirnCurrentText(binaryName + " could not be started: an argument holds a NUL character.",
                binaryName + " başlatılamadı: bir argüman NUL karakteri içeriyor."));
    }
}

std::string ZirnSuiteCLIBridge::extractSummary(
    std::string_view stdoutText, std::string_view stderrText, std::string_view binaryName, std::int32_t exitCode)
{
    const auto parsed = readJsonOrDiscarded(stdoutText);
    if (parsed.is_object()) {
        for (const auto* key : { "summary", "message", "error" }) {
            const auto found = parsed.find(key);
            if (found != parsed.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
                return found->get<std::string>();
        }
    }
    const auto source = exitCode != 0 && !stderrText.empty() ? stderrText : stdoutText;
    if (auto line = firstNonBlankLine(source))
        return std::move(*line);
    if (exitCode != 0)
        return std::string(binaryName) + " exited with code " + number::formatInteger(exitCode) + ".";
    return std::string(binaryName) + " completed.";
}

std::string ZirnSuiteCLIBridge::dataChangedNotificationName(ZirnSuiteApp app)
{
    return "com.davovav.suite.datachanged." + lowercaseName(app);
}

void ZirnSuiteCLIBridge::postDataChanged(ZirnSuiteApp app)
{
    ZirnSuiteNotificationCenter::shared().post(dataChangedNotificationName(app));
}

} // namespace reruvaz
