#include "ReruVaz/Desktop/ZirnLaunchAtLogin.h"

#include <cerrno>
#include <exception>
#include <system_error>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace fs = std::filesystem;

namespace {

// An autostart entry is a few hundred bytes; a larger file at our name is not one we wrote.
constexpr std::size_t maxEntryBytes = 64u * 1024u;

constexpr fs::perms entryPerms
    = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// The Desktop Entry string escapes. A leading blank would be trimmed by readers, hence "\s".
std::string escapeStringValue(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            escaped += i == 0 ? "\\s" : " ";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string unescapeStringValue(std::string_view value)
{
    std::string plain;
    plain.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
        case 's':
            plain += ' ';
            break;
        case 'n':
            plain += '\n';
            break;
        case 't':
            plain += '\t';
            break;
        case 'r':
            plain += '\r';
            break;
        case '\\':
            plain += '\\';
            break;
        default: // not an escape the format knows: kept as written
            plain += '\\';
            plain += next;
        }
    }
    return plain;
}

std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The keys that decide whether an entry starts us, from its [Desktop Entry] group only: other
// groups ([Desktop Action ...]) may carry keys of the same names with other meanings.
struct EntryKeys {
    std::optional<std::string> exec;
    bool hidden = false;
    bool autostartDisabled = false;
};

EntryKeys readEntryKeys(std::string_view text)
{
    EntryKeys keys;
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        const auto key = trimBlanks(line.substr(0, equals));
        const auto value = trimBlanks(line.substr(equals + 1));
        if (key == "Exec")
            keys.exec = std::string(value);
        else if (key == "Hidden")
            keys.hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled")
            keys.autostartDisabled = value == "false";
    }
    return keys;
}

std::optional<std::string> executablePath()
{
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error).native();
    if (error || path.empty())
        return std::nullopt;
    // After a package upgrade replaced the running binary the link reads "<path> (deleted)";
    // the new binary at <path> is the one to start next time.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted) && !fs::exists(path, error))
        path.resize(path.size() - deleted.size());
    return path;
}

std::string processName()
{
    if (const auto path = executablePath())
        return fs::path(*path).filename().native();
    if (program_invocation_short_name)
        return program_invocation_short_name;
    return {};
}

// The name becomes a file name inside the autostart folder: one that could leave the folder or
// name no file falls back to the process name.
bool isUsableFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

std::string applicationId()
{
    if (const auto name = ZirnBundle::main().infoString("CFBundleName")) {
        auto id = text::lowercased(*name);
        if (isUsableFileName(id))
            return id;
    }
    auto name = processName();
    return isUsableFileName(name) ? name : std::string();
}

std::string displayName()
{
    const auto bundle = ZirnBundle::main();
    for (const char* key : { "CFBundleDisplayName", "CFBundleName" }) {
        if (auto name = bundle.infoString(key); name && !name->empty())
            return *name;
    }
    return processName();
}

std::string entryText(std::string_view program)
{
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += escapeStringValue(displayName());
    text += "\nExec=";
    text += desktopEntry::quotedExecArgument(program);
    text += "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    return text;
}

bool writeEntry()
{
    const auto program = executablePath();
    const auto path = ZirnLaunchAtLogin::entryPath();
    // Desktop entries are UTF-8 throughout; readers reject a file with other bytes, so a program
    // path that is not UTF-8 cannot be started this way.
    if (!program || path.empty() || !text::isValidUtf8(*program))
        return false;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error)
        return false;
    return !writeFileAtomically(path, entryText(*program), entryPerms);
}

bool removeEntry()
{
    const auto path = ZirnLaunchAtLogin::entryPath();
    if (path.empty())
        return false;
    std::error_code error;
    fs::remove(path, error);
    return !error;
}

} // namespace

fs::path ZirnLaunchAtLogin::entryPath()
{
    const auto id = applicationId();
    if (id.empty())
        return {};
    return xdg::configHome() / "autostart" / (id + ".desktop");
}

bool ZirnLaunchAtLogin::isEnabled()
{
    try {
        const auto program = executablePath();
        const auto path = entryPath();
        if (!program || path.empty())
            return false;
        const auto bytes = readFile(path, maxEntryBytes);
        if (!bytes)
            return false;
        const auto keys = readEntryKeys(bytes.value());
        if (!keys.exec || keys.hidden || keys.autostartDisabled)
            return false;
        return desktopEntry::execProgram(*keys.exec) == *program;
    } catch (const std::exception&) {
        return false;
    }
}

bool ZirnLaunchAtLogin::setEnabled(bool enabled)
{
    try {
        return enabled ? writeEntry() : removeEntry();
    } catch (const std::exception&) {
        return false;
    }
}

namespace desktopEntry {

std::string quotedExecArgument(std::string_view argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeStringValue(quoted);
}

std::optional<std::string> execProgram(std::string_view value)
{
    // Field codes are expanded before the command line is split, so "%%" is undone first.
    const auto unescaped = unescapeStringValue(value);
    std::string line;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        line += unescaped[i];
        if (unescaped[i] == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%')
            ++i;
    }

    std::size_t i = line.find_first_not_of(" \t\n");
    if (i == std::string::npos)
        return std::nullopt;
    std::string program;
    if (line[i] != '"') {
        const auto end = line.find_first_of(" \t\n", i);
        return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            return program;
        if (c == '\\' && i + 1 < line.size()) {
            const char next = line[i + 1];
            if (next == '"' || next == '`' || next == '$' || next == '\\') {
                program += next;
                ++i;
                continue;
            }
        }
        program += c;
    }
    return std::nullopt;
}

} // namespace desktopEntry

} // namespace reruvaz
