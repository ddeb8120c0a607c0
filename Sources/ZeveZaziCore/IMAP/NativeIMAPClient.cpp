#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/IMAP/ParallelEnrichment.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi {

namespace {

std::string uidSetText(std::span<const std::uint32_t> uids)
{
    std::string text;
    for (const std::uint32_t uid : uids) {
        if (!text.empty())
            text.push_back(',');
        text += std::to_string(uid);
    }
    return text;
}

// One sync window as the server gave it, before enrichment.
struct FetchedWindow {
    std::optional<std::uint32_t> since; // the UID it started above
    IMAPFetchResult result; // everything but the messages
    std::vector<IMAPFetchedItem> items;
};

// EXAMINE, UID SEARCH and one UID FETCH of the window's messages.
FetchedWindow readWindow(IMAPSession& session, std::string_view remoteFolderName, std::int64_t limit,
    std::optional<std::uint32_t> sinceUID, std::optional<std::uint32_t> knownUIDValidity)
{
    const auto batch = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    FetchedWindow window;
    IMAPFetchResult& result = window.result;
    const auto folder = session.select(remoteFolderName, true);
    result.uidValidity = folder.uidValidity;
    result.uidValidityChanged = knownUIDValidity && folder.uidValidity && *knownUIDValidity != *folder.uidValidity;
    // After a UIDVALIDITY change the old UIDs name other messages (RFC 3501, section 2.3.1.1).
    std::optional<std::uint32_t> since = result.uidValidityChanged ? std::nullopt : sinceUID;
    if (since == 0u) {
        since.reset();
    }
    window.since = since;
    result.highestUID = since.value_or(0);

    auto uids = session.uidSearch(since);
    if (since) {
        // "n:*" always includes the highest UID, even one below n.
        std::erase_if(uids, [&](std::uint32_t uid) { return uid <= *since; });
    }
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    if (uids.empty()) {
        return window;
    }
    // A first sync shows the newest messages; a later one continues upwards from where the last
    // one stopped, so that a backlog larger than the limit is caught up by the following syncs.
    if (uids.size() > batch) {
        if (since) {
            uids.resize(batch);
            result.hasMore = true;
        } else {
            uids.erase(uids.begin(), uids.end() - static_cast<std::ptrdiff_t>(batch));
        }
    }
    result.highestUID = uids.back();
    window.items = session.uidFetchMessages(uidSetText(uids));
    return window;
}

// Enriches a window's messages on worker threads from construction on; finish() gives them newest
// date first, in the server's order among equal dates. The window must outlive the object.
class WindowEnrichment {
public:
    WindowEnrichment(const FetchedWindow& window, const MailAccount& account, std::string_view remoteFolderName,
        MailMailboxKind mappedMailbox, const std::optional<std::filesystem::path>& attachmentsDirectory)
        : m_enrichment({ .accountID = account.id,
                           .mailbox = mappedMailbox,
                           .attachmentsDirectory = attachmentsDirectory,
                           .remoteFolderName = std::string(remoteFolderName),
                           .now = reruvaz::Clock::system().now() },
            ParallelEnrichment::suggestedThreadCount(window.items.size()))
    {
        for (const auto& item : window.items)
            m_enrichment.add(std::span(item.rawRFC822Data), item.uid, item.isSeen, item.isFlagged);
    }

    std::vector<MailMessage> finish()
    {
        auto messages = m_enrichment.finish();
        std::stable_sort(messages.begin(), messages.end(),
            [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
        return messages;
    }

private:
    ParallelEnrichment m_enrichment;
};

bool hasCapability(const std::vector<std::string>& capabilities, std::string_view name)
{
    return std::any_of(capabilities.begin(), capabilities.end(),
        [&](const std::string& c) { return imapText::equalsIgnoringAsciiCase(c, name); });
}

void requireOK(const IMAPResponsePacket& reply, std::string_view command)
{
    if (!IMAPSession::isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("IMAP " + std::string(command) + " failed: " + reply.statusLine);
    }
}

// Removes the message `uid`, already flagged \Deleted, from the selected folder without touching
// any other message. With UIDPLUS that is UID EXPUNGE (RFC 4315); without it a plain EXPUNGE
// would also remove every other \Deleted message, so it runs only when the server shows no other
// one, and the message otherwise stays flagged (hidden by most clients, removed by the next
// expunge the user makes). Like the expunge itself, the outcome is not reported.
void expungeOnly(IMAPSession& session, std::uint32_t uid, bool hasUIDPlus)
{
    if (hasUIDPlus) {
        session.runCommand("UID EXPUNGE " + std::to_string(uid));
        return;
    }
    const auto reply = session.runCommand("UID SEARCH DELETED");
    if (!IMAPSession::isOK(reply.statusLine)) {
        return;
    }
    const auto deleted = IMAPSession::parseSearchResponses(reply);
    if (std::all_of(deleted.begin(), deleted.end(), [&](std::uint32_t other) { return other == uid; })) {
        session.runCommand("EXPUNGE");
    }
}

} // namespace

NativeIMAPClient::NativeIMAPClient(double timeoutSeconds, StreamOpener openStream)
    : m_timeoutSeconds(timeoutSeconds)
    , m_openStream(std::move(openStream))
{
}

void NativeIMAPClient::withSession(const MailAccount& account, std::string_view password,
    const std::function<void(IMAPSession&, const std::string& greeting)>& work) const
{
    // The transport closes when it goes out of scope, on every way out.
    MailNetworkTransport transport(m_timeoutSeconds);
    if (m_openStream) {
        transport.adoptStream(m_openStream(account));
    }
    IMAPSession session(transport);
    const std::string greeting = session.connectAndLogin(account, password);
    work(session, greeting);
    try {
        session.runCommand("LOGOUT");
    } catch (const MailNetworkError&) {
        // The work is done; a server that drops the line at LOGOUT changes nothing.
    }
    transport.close();
}

MailConnectionTestResult NativeIMAPClient::testConnection(const MailAccount& account, std::string_view password) const
{
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] {
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return std::max<std::int64_t>(ms, 1);
    };
    MailConnectionTestResult result;
    result.protocolName = "IMAP";
    try {
        std::string banner;
        std::vector<std::string> capabilities;
        std::vector<std::string> mailboxes;
        withSession(account, password, [&](IMAPSession& session, const std::string& greeting) {
            banner = greeting;
            // After the login, so that what the server offers to authenticated users shows.
            capabilities = session.fetchCapabilities();
            mailboxes = session.listMailboxes();
        });
        result.success = true;
        result.banner = std::move(banner);
        result.capabilities = std::move(capabilities);
        result.mailboxes = std::move(mailboxes);
        result.latencyMs = elapsedMs();
    } catch (const MailNetworkError& error) {
        result.latencyMs = elapsedMs();
        result.errorMessage = error.errorDescription();
    } catch (const std::exception& error) {
        result.latencyMs = elapsedMs();
        result.errorMessage = error.what();
    }
    return result;
}

std::vector<std::string> NativeIMAPClient::discoverMailboxes(
    const MailAccount& account, std::string_view password) const
{
    std::vector<std::string> names;
    withSession(account, password, [&](IMAPSession& session, const std::string&) { names = session.listMailboxes(); });
    return names;
}

IMAPFetchResult NativeIMAPClient::fetchRecentMessages(const MailAccount& account, std::string_view password,
    MailMailboxKind mailbox, std::int64_t limit, std::optional<std::uint32_t> sinceUID,
    const std::optional<std::filesystem::path>& attachmentsDirectory,
    std::optional<std::uint32_t> knownUIDValidity) const
{
    IMAPFetchResult result;
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        const std::string folder = session.resolveFolderName(mailbox);
        result = fetchFromOpenSession(
            session, account, folder, mailbox, limit, sinceUID, attachmentsDirectory, knownUIDValidity);
    });
    return result;
}

IMAPFetchResult NativeIMAPClient::fetchFolderMessages(const MailAccount& account, std::string_view password,
    std::string_view remoteFolderName, MailMailboxKind mappedMailbox, std::int64_t limit,
    std::optional<std::uint32_t> sinceUID, const std::optional<std::filesystem::path>& attachmentsDirectory,
    std::optional<std::uint32_t> knownUIDValidity) const
{
    IMAPFetchResult result;
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        result = fetchFromOpenSession(
            session, account, remoteFolderName, mappedMailbox, limit, sinceUID, attachmentsDirectory, knownUIDValidity);
    });
    return result;
}

IMAPFetchResult NativeIMAPClient::fetchFromOpenSession(IMAPSession& session, const MailAccount& account,
    std::string_view remoteFolderName, MailMailboxKind mappedMailbox, std::int64_t limit,
    std::optional<std::uint32_t> sinceUID, const std::optional<std::filesystem::path>& attachmentsDirectory,
    std::optional<std::uint32_t> knownUIDValidity)
{
    FetchedWindow window = readWindow(session, remoteFolderName, limit, sinceUID, knownUIDValidity);
    WindowEnrichment enrichment(window, account, remoteFolderName, mappedMailbox, attachmentsDirectory);
    window.result.messages = enrichment.finish();
    return std::move(window.result);
}

void NativeIMAPClient::catchUpFolderMessages(const MailAccount& account, std::string_view password,
    std::string_view remoteFolderName, MailMailboxKind mappedMailbox, std::int64_t limit,
    std::optional<std::uint32_t> sinceUID, const std::optional<std::filesystem::path>& attachmentsDirectory,
    std::optional<std::uint32_t> knownUIDValidity, const std::function<bool(IMAPFetchResult&&)>& onWindow) const
{
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        FetchedWindow window = readWindow(session, remoteFolderName, limit, sinceUID, knownUIDValidity);
        while (true) {
            const bool more = window.result.hasMore && window.result.highestUID > window.since.value_or(0);
            std::optional<FetchedWindow> next;
            std::exception_ptr readFailure;
            {
                // The workers enrich this window while the next one is read from the server.
                WindowEnrichment enrichment(window, account, remoteFolderName, mappedMailbox, attachmentsDirectory);
                if (more) {
                    try {
                        // It continues from this window, under the UIDVALIDITY this one was read with.
                        next = readWindow(session, remoteFolderName, limit, window.result.highestUID,
                            window.result.uidValidity ? window.result.uidValidity : knownUIDValidity);
                    } catch (...) {
                        // This window is still handed over: the next catch-up continues after it.
                        readFailure = std::current_exception();
                    }
                }
                window.result.messages = enrichment.finish();
            }
            const bool goOn = onWindow(std::move(window.result));
            if (readFailure)
                std::rethrow_exception(readFailure);
            if (!goOn || !next)
                return;
            window = std::move(*next);
        }
    });
}

void NativeIMAPClient::appendToSentFolder(
    const MailAccount& account, std::string_view password, std::span<const std::uint8_t> rawRFC822) const
{
    if (rawRFC822.empty()) {
        return;
    }
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        session.appendMessage(session.resolveFolderName(MailMailboxKind::sent), rawRFC822);
    });
}

void NativeIMAPClient::updateFlags(const MailAccount& account, std::string_view password, MailMailboxKind mailbox,
    std::uint32_t uid, std::optional<bool> isRead, std::optional<bool> isStarred,
    const std::optional<std::string>& remoteFolderName) const
{
    if (uid == 0) {
        return;
    }
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        session.select(remoteFolderName ? *remoteFolderName : session.resolveFolderName(mailbox), false);
        const auto store = [&](bool add, std::string_view flag) {
            const auto reply = session.runCommand("UID STORE " + std::to_string(uid)
                + (add ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (") + std::string(flag) + ")");
            requireOK(reply, "UID STORE");
        };
        if (isRead) {
            store(*isRead, "\\Seen");
        }
        if (isStarred) {
            store(*isStarred, "\\Flagged");
        }
    });
}

void NativeIMAPClient::deleteOrArchive(const MailAccount& account, std::string_view password, MailMailboxKind mailbox,
    std::uint32_t uid, bool archive, const std::optional<std::string>& remoteFolderName) const
{
    if (uid == 0) {
        return;
    }
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        const auto capabilities = session.fetchCapabilities();
        const bool hasMove = hasCapability(capabilities, "MOVE");
        const bool hasUIDPlus = hasCapability(capabilities, "UIDPLUS");
        const std::string source = remoteFolderName ? *remoteFolderName : session.resolveFolderName(mailbox);
        session.select(source, false);
        const std::string target
            = session.resolveFolderName(archive ? MailMailboxKind::archive : MailMailboxKind::trash);
        const std::string uidText = std::to_string(uid);
        if (reruvaz::text::equalsIgnoringCase(target, source)) {
            if (archive) {
                return; // already archived
            }
            // Deleting from the trash removes the message for good, and only this one.
            requireOK(session.runCommand("UID STORE " + uidText + " +FLAGS.SILENT (\\Deleted)"), "UID STORE");
            expungeOnly(session, uid, hasUIDPlus);
            return;
        }
        const std::string wireTarget = IMAPSession::wireFolderName(target);
        if (hasMove) {
            // RFC 6851: one atomic step, nothing else in the folder is touched.
            requireOK(session.runCommand("UID MOVE " + uidText + " " + wireTarget), "UID MOVE");
            return;
        }
        // The message is flagged only once its copy is safe in the target.
        requireOK(session.runCommand("UID COPY " + uidText + " " + wireTarget), "UID COPY");
        requireOK(session.runCommand("UID STORE " + uidText + " +FLAGS.SILENT (\\Deleted)"), "UID STORE");
        expungeOnly(session, uid, hasUIDPlus);
    });
}

} // namespace zevezazi
