#include "ReruVaz/Logging/SystemJournal.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <set>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz {

namespace {

std::string formattedMessage(std::string_view category, std::string_view message)
{
    std::string text;
    text.reserve(category.size() + message.size() + 3);
    text += '[';
    text += category;
    text += "] ";
    text += message;
    return text;
}

// syslog keeps the pointer given to openlog, and the ident is process-wide: several loggers
// (or other code) may log at once, so the idents live for the process and each record
// re-opens with its own ident under one lock. closelog is never called for the same reason.
void sendToSyslog(const std::string& identifier, int priority, const std::string& text)
{
    static std::mutex mutex;
    static std::set<std::string> idents;
    static const char* currentIdent = nullptr;
    const std::lock_guard lock(mutex);
    const char* ident = idents.insert(identifier).first->c_str();
    if (ident != currentIdent) {
        ::openlog(ident, LOG_PID, LOG_USER);
        currentIdent = ident;
    }
    // The text is an argument, never the format: a "%n" in a message must stay text.
    ::syslog(priority, "%s", text.c_str());
}

} // namespace

SystemJournal::SystemJournal(std::string identifier, std::filesystem::path journalSocket)
    : m_identifier(std::move(identifier))
    , m_journalSocket(std::move(journalSocket))
{
}

bool SystemJournal::usesJournal() const
{
    std::call_once(m_probeOnce, [this] {
        struct stat info { };
        m_usesJournal = ::stat(m_journalSocket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
    });
    return m_usesJournal;
}

int SystemJournal::priority(ZirnLogLevel level)
{
    switch (level) {
    case ZirnLogLevel::debug:
        return LOG_DEBUG;
    case ZirnLogLevel::info:
        return LOG_INFO;
    case ZirnLogLevel::warn:
    case ZirnLogLevel::error:
        return LOG_ERR;
    }
    return LOG_ERR;
}

std::vector<std::string> SystemJournal::journalFields(
    std::string_view identifier, ZirnLogLevel level, std::string_view category, std::string_view message)
{
    return {
        "MESSAGE=" + formattedMessage(category, message),
        "PRIORITY=" + number::formatInteger(priority(level)),
        "SYSLOG_IDENTIFIER=" + std::string(identifier),
        "ZIRN_SUBSYSTEM=com.davovav." + std::string(identifier),
        "ZIRN_CATEGORY=runtime",
    };
}

void SystemJournal::send(ZirnLogLevel level, std::string_view category, std::string_view message) noexcept
{
    try {
        if (usesJournal()) {
            const auto fields = journalFields(m_identifier, level, category, message);
            std::vector<iovec> vectors;
            vectors.reserve(fields.size());
            for (const auto& field : fields)
                vectors.push_back({ const_cast<char*>(field.data()), field.size() });
            // sendv rather than send: no format string, and a line feed in a message is
            // passed in the journal's binary-safe field form instead of cutting the field.
            // A failed send is dropped: the record still goes to the file.
            (void)::sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
        } else {
            sendToSyslog(m_identifier, priority(level), formattedMessage(category, message));
        }
    } catch (const std::exception&) {
        // Out of memory while building the fields: the mirror is best effort.
    }
}

} // namespace reruvaz
