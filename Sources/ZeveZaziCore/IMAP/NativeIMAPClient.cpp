#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/IMAP/IMAPCommandText.h"
#include "ZeveZaziCore/IMAP/IMAPCopyUID.h"
#include "ZeveZaziCore/IMAP/IMAPFetchAhead.h"
#include "ZeveZaziCore/IMAP/IMAPFolderWindows.h"
#include "ZeveZaziCore/IMAP/IMAPMessageLookUp.h"
#include "ZeveZaziCore/IMAP/IMAPRenumberedHeaders.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/IMAP/IMAPUIDSearch.h"
#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"
#include "ZeveZaziCore/IMAP/ParallelEnrichment.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi {

namespace {

// A Message-ID as a quoted string of a SEARCH (RFC 3501, section 9); none for a byte a quoted
// string cannot hold, which a literal would need.
std::optional<std::string> quotedSearchText(std::string_view text)
{
    if (std::any_of(text.begin(), text.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E; }))
        return std::nullopt;
    return imapcommand::quoteIMAPString(text);
}

// The UIDs from…through of the messages with one of `messageIDs` (HEADER search, RFC 3501,
// section 6.4.4, a substring match: a wider match costs only a fetch that is passed over).
// None when an ID cannot be searched for or the server refuses the search.
std::optional<std::vector<std::uint32_t>> uidsWithMessageIDs(
    IMAPSession& session, std::uint32_t from, std::uint32_t through, const std::vector<std::string>& messageIDs)
{
    std::vector<std::uint32_t> found;
    for (const std::string& id : messageIDs) {
        const auto quoted = quotedSearchText(id);
        if (!quoted || id.empty())
            return std::nullopt;
        try {
            const auto uids = session.uidSearchCriteria(
                "UID " + std::to_string(from) + ":" + std::to_string(through) + " HEADER Message-ID " + *quoted);
            found.insert(found.end(), uids.begin(), uids.end());
        } catch (const MailNetworkError& error) {
            // A server that refuses the search (its reply read whole, so the session is in step)
            // leaves the plain search of every message not stored.
            if (error.errorCase() != MailNetworkError::Case::protocolError)
                throw;
            return std::nullopt;
        }
    }
    return found;
}

bool hasCapability(const std::vector<std::string>& capabilities, std::string_view name)
{
    return std::any_of(capabilities.begin(), capabilities.end(),
        [&](const std::string& c) { return imapText::equalsIgnoringAsciiCase(c, name); });
}

// What a conversation asks the server once and reuses for every step: its capabilities and its
// folder list.
class ConversationFacts {
public:
    explicit ConversationFacts(IMAPSession& session)
        : m_session(session)
    {
    }

    const std::vector<std::string>& capabilities()
    {
        if (!m_capabilities)
            m_capabilities = m_session.fetchCapabilities();
        return *m_capabilities;
    }

    // None when the server refused LIST.
    const std::optional<std::vector<IMAPMailbox>>& listed()
    {
        if (!std::exchange(m_listAsked, true))
            m_listed = m_session.listMailboxEntriesUnlessRefused();
        return m_listed;
    }

    std::string folderOf(MailMailboxKind kind)
    {
        const auto& folders = listed();
        return IMAPSession::chooseFolder(kind, folders ? *folders : std::vector<IMAPMailbox> {});
    }

private:
    IMAPSession& m_session;
    std::optional<std::vector<std::string>> m_capabilities;
    bool m_listAsked = false;
    std::optional<std::vector<IMAPMailbox>> m_listed;
};

// EXAMINE and UID SEARCH (in chunks in a large folder, compact where the server offers ESEARCH).
// With `refetch` (see IMAPFolderMark), the search starts at its UID and leaves out the UIDs the
// caller holds.
imapWindows::OpenedFolder openFolder(IMAPSession& session, ConversationFacts& facts, std::string_view remoteFolderName,
    std::optional<std::uint32_t> sinceUID, std::optional<std::uint32_t> knownUIDValidity,
    const IMAPFolderMark* refetch = nullptr)
{
    imapWindows::OpenedFolder opened;
    const auto folder = session.select(remoteFolderName, true);
    opened.uidValidity = folder.uidValidity;
    opened.uidValidityChanged = knownUIDValidity && folder.uidValidity && *knownUIDValidity != *folder.uidValidity;
    // After a UIDVALIDITY change the old UIDs name other messages (RFC 3501, section 2.3.1.1).
    opened.since = opened.uidValidityChanged ? std::nullopt : sinceUID;
    if (opened.since == 0u) {
        opened.since.reset();
    }
    // Nothing held can be missing from a folder that was made again: it is read as new.
    const bool refetching = refetch && refetch->refetchFromUID && opened.since;
    const std::uint32_t from = refetching ? std::max<std::uint32_t>(*refetch->refetchFromUID, 1) : 0;
    std::optional<std::vector<std::uint32_t>> withIDs;
    try {
        if (refetching && !refetch->refetchMessageIDs.empty() && from <= *opened.since)
            withIDs = uidsWithMessageIDs(session, from, *opened.since, refetch->refetchMessageIDs);
        opened.uids
            = searchUIDsAbove(session, refetching && !withIDs ? std::optional<std::uint32_t>(from - 1) : opened.since,
                folder, [&] { return hasCapability(facts.capabilities(), "ESEARCH"); });
    } catch (const MailNetworkError& error) {
        throw error.atStep(MailNetworkError::Step::openingFolder);
    }
    if (withIDs) {
        const auto& held = refetch->storedUIDs;
        std::erase_if(opened.uids, [&](std::uint32_t uid) { return uid <= *opened.since; });
        for (const std::uint32_t uid : *withIDs) {
            if (uid >= from && uid <= *opened.since && !std::binary_search(held.begin(), held.end(), uid))
                opened.uids.push_back(uid);
        }
        std::sort(opened.uids.begin(), opened.uids.end());
    } else if (refetching) {
        const auto& held = refetch->storedUIDs;
        std::erase_if(opened.uids, [&](std::uint32_t uid) {
            return uid < from || (uid <= *opened.since && std::binary_search(held.begin(), held.end(), uid));
        });
    } else if (opened.since) {
        // "n:*" always includes the highest UID, even one below n.
        std::erase_if(opened.uids, [&](std::uint32_t uid) { return uid <= *opened.since; });
    }
    opened.uids.erase(std::unique(opened.uids.begin(), opened.uids.end()), opened.uids.end());
    return opened;
}

// Fetched batches in the works at once (being enriched, or waiting for an earlier one to be
// handed over): enough to keep the workers and the reading busy together.
constexpr std::size_t batchesInFlight = 4;
// And at most this many of their message bytes, counted as the sizes the server announced; a
// batch larger than that alone still goes, so no message ever blocks a folder.
constexpr std::uint64_t bytesInFlight = 2 * kIMAPFetchBatchBytes;

// Reads the windows' messages batch by batch and hands each window over, newest date first (in
// UID order among equal dates), as soon as its last batch is enriched. The enrichment's workers
// serve the whole walk: while they work on the batches read so far (at most batchesInFlight and
// bytesInFlight of them), the next one is read. `onWindow` returns false to stop. A failed read
// ends the walk after the windows completed before it were handed over; a failed enrichment ends
// it after the windows before that batch's window.
void readWindows(IMAPSession& session, std::vector<imapWindows::WindowPlan>& windows, const MailAccount& account,
    std::string_view remoteFolderName, MailMailboxKind mappedMailbox,
    const std::optional<std::filesystem::path>& attachmentsDirectory,
    const std::function<bool(IMAPFetchResult&&)>& onWindow)
{
    std::size_t messageCount = 0;
    for (auto& window : windows) {
        window.result.folder = std::string(remoteFolderName);
        for (const auto& batch : window.batches)
            messageCount += batch.uids.size();
    }
    ParallelEnrichment enrichment({ .accountID = account.id,
                                      .mailbox = mappedMailbox,
                                      .attachmentsDirectory = attachmentsDirectory,
                                      .remoteFolderName = std::string(remoteFolderName),
                                      .now = reruvaz::Clock::system().now() },
        ParallelEnrichment::suggestedThreadCount(messageCount));
    // The batches handed to the enrichment and not yet taken back, oldest first; a window without
    // a batch takes its turn here too.
    struct Pending {
        std::size_t window;
        bool lastOfWindow;
        bool hasBatch;
        std::uint64_t bytes;
    };
    std::deque<Pending> pending;
    std::uint64_t pendingBytes = 0;
    std::vector<MailMessage> gathered;
    // Takes back the oldest pending batch, waiting for it with `wait`, and hands its window over
    // when that was its last batch. None when it is not done yet; else false when the walk is to stop.
    const auto takeOldest = [&](bool wait) -> std::optional<bool> {
        const Pending front = pending.front();
        if (front.hasBatch) {
            auto messages = enrichment.takeBatch(wait);
            if (!messages)
                return std::nullopt;
            std::move(messages->begin(), messages->end(), std::back_inserter(gathered));
        }
        pending.pop_front();
        pendingBytes -= front.bytes;
        if (!front.lastOfWindow)
            return true;
        std::stable_sort(gathered.begin(), gathered.end(),
            [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
        // Handed over from a local, so that the window's messages are let go once `onWindow`
        // returns whether or not it took them: kept in `windows`, every window read so far
        // stayed in memory until the walk ended, and the next windows were read into fresh pages.
        IMAPFetchResult result = std::move(windows[front.window].result);
        windows[front.window].result = {};
        result.messages = std::exchange(gathered, {});
        return onWindow(std::move(result));
    };
    // Hands over what is done; false when the walk is to stop.
    const auto takeDone = [&]() {
        while (!pending.empty()) {
            const auto taken = takeOldest(false);
            if (!taken)
                return true;
            if (!*taken)
                return false;
        }
        return true;
    };
    IMAPFetchAhead fetches(session, windows);
    // A failure of the conversation while a window is planned or read.
    const auto failed = [] {
        try {
            throw;
        } catch (const MailNetworkError& error) {
            return std::make_exception_ptr(error.atStep(MailNetworkError::Step::downloadingMessages));
        } catch (...) {
            return std::current_exception();
        }
    };
    for (std::size_t index = 0; index < windows.size(); ++index) {
        auto& window = windows[index];
        std::exception_ptr failure;
        try {
            fetches.planWindow(index);
        } catch (...) {
            failure = failed();
        }
        if (!failure && window.batches.empty()) {
            pending.push_back({ index, true, false, 0 });
            if (!takeDone())
                return;
            continue;
        }
        for (std::size_t b = 0; !failure && b < window.batches.size(); ++b) {
            const imapWindows::Batch& batch = window.batches[b];
            // Room for this batch first: the oldest ones are waited for while too many are in the works.
            while (
                !pending.empty() && (pending.size() >= batchesInFlight || pendingBytes + batch.bytes > bytesInFlight)) {
                if (!*takeOldest(true))
                    return;
            }
            std::vector<IMAPFetchedItem> items;
            try {
                items = fetches.takeBatch(index, b);
            } catch (...) {
                failure = failed();
                break;
            }
            std::vector<ParallelEnrichment::Message> messages;
            messages.reserve(items.size());
            for (auto& item : items)
                messages.push_back({ std::move(item.rawRFC822Data), item.uid, item.isSeen, item.isFlagged });
            enrichment.add(std::move(messages));
            enrichment.endBatch();
            pending.push_back({ index, b + 1 == window.batches.size(), true, batch.bytes });
            pendingBytes += batch.bytes;
            if (!takeDone())
                return;
        }
        if (failure) {
            // The windows already complete are still handed over: the next sync continues after
            // them. The window that failed is read again then.
            while (!pending.empty() && pending.front().window != index) {
                if (!*takeOldest(true))
                    break;
            }
            std::rethrow_exception(failure);
        }
    }
    while (!pending.empty()) {
        if (!*takeOldest(true))
            return;
    }
}

// The catch-up of one folder on a session that is logged in: opened and searched once, then
// every window above the mark, sized a range at a time.
void catchUpOnSession(IMAPSession& session, ConversationFacts& facts, const MailAccount& account,
    std::string_view folder, MailMailboxKind mappedMailbox, std::int64_t limit, const IMAPFolderMark& mark,
    const std::optional<std::filesystem::path>& attachmentsDirectory,
    const std::function<bool(IMAPFetchResult&&)>& onWindow, const IMAPRenumberedRecords& onRenumbered)
{
    const auto opened = openFolder(session, facts, folder, mark.sinceUID, mark.uidValidity, &mark);
    auto windows = imapWindows::planWindows(opened, limit, true);
    // The first window after a UIDVALIDITY change is the newest `limit` messages; the older ones
    // are told by their header fields only, before that window lands and settles the folder.
    const auto newest = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    if (opened.uidValidityChanged && onRenumbered && opened.uids.size() > newest) {
        const std::span<const std::uint32_t> older(opened.uids.data(), opened.uids.size() - newest);
        readRenumberedHeaders(session, older, reruvaz::Clock::system().now(),
            [&](std::vector<MailMessage>&& records) { onRenumbered(folder, std::move(records)); });
    }
    readWindows(session, windows, account, folder, mappedMailbox, attachmentsDirectory, onWindow);
}

void requireOK(const IMAPResponsePacket& reply, std::string_view command)
{
    if (!IMAPSession::isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError(
            "IMAP " + std::string(command) + " failed: " + imapText::withoutTag(reply.statusLine))
            .atStep(MailNetworkError::Step::updatingMessage);
    }
}

// Removes the messages `uids` (rising, `uidSet` as sent), already flagged \Deleted, from the
// selected folder without touching any other message. With UIDPLUS that is UID EXPUNGE (RFC 4315); without it a plain
// EXPUNGE would also remove every other \Deleted message, so it runs only when the server shows no other one, and the
// message otherwise stays flagged (hidden by most clients, removed by the next expunge the user makes). Like the
// expunge itself, the outcome is not reported.
void expungeOnly(IMAPSession& session, std::span<const std::uint32_t> uids, const std::string& uidSet, bool hasUIDPlus)
{
    if (hasUIDPlus) {
        session.runCommand("UID EXPUNGE " + uidSet);
        return;
    }
    const auto reply = session.runCommand("UID SEARCH DELETED");
    if (!IMAPSession::isOK(reply.statusLine)) {
        return;
    }
    const auto deleted = IMAPSession::parseSearchResponses(reply);
    if (std::all_of(deleted.begin(), deleted.end(),
            [&](std::uint32_t other) { return std::binary_search(uids.begin(), uids.end(), other); })) {
        session.runCommand("EXPUNGE");
    }
}

// The prefix of the personal namespace (RFC 2342, section 5), "INBOX." on Courier; none when the
// server does not answer NAMESPACE or names no personal namespace.
std::optional<std::string> personalNamespacePrefix(IMAPSession& session)
{
    const auto reply = session.runCommand("NAMESPACE");
    if (!IMAPSession::isOK(reply.statusLine)) {
        return std::nullopt;
    }
    constexpr std::string_view opening = "* NAMESPACE ((\"";
    for (const std::string& line : reply.untaggedLines) {
        if (!imapText::startsWithIgnoringCase(line, opening)) {
            continue;
        }
        std::string prefix;
        for (std::size_t i = opening.size(); i < line.size(); ++i) {
            if (line[i] == '"') {
                return prefix;
            }
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
            }
            prefix += line[i];
        }
    }
    return std::nullopt;
}

// Courier and Cyrus store and move nothing into a folder that does not exist (NO [TRYCREATE],
// RFC 3501 section 6.3.11), and a new account there often has no Sent, Archive or Trash folder
// yet: one not among `listed` is made first, and counts as listed from then on. Courier makes
// folders only below its personal namespace ("INBOX."), which the list of an account without a
// folder of its own does not show: refused at the top level, the folder is made there. Returns
// the folder to use; a refused CREATE is left to the command after it to report.
std::string createUnlessListed(IMAPSession& session, std::vector<IMAPMailbox>& listed, const std::string& folder)
{
    const auto isListed = [&](const std::string& name) {
        return std::any_of(listed.begin(), listed.end(), [&](const IMAPMailbox& m) { return m.name == name; });
    };
    if (isListed(folder)) {
        return folder;
    }
    std::string made = folder;
    const std::string refusal = session.runCommand("CREATE " + session.wireFolderName(folder)).statusLine;
    // A folder the list did not show (a LIST refused, or one hidden from it) may be there all the
    // same: the server says so (RFC 5530), and that folder is the one to use.
    const bool alreadyThere = reruvaz::text::uppercased(refusal).find("[ALREADYEXISTS]") != std::string::npos;
    if (!IMAPSession::isOK(refusal) && !alreadyThere) {
        const auto prefix = personalNamespacePrefix(session);
        if (prefix && !prefix->empty() && !folder.starts_with(*prefix)) {
            made = *prefix + folder;
            if (isListed(made)) {
                return made;
            }
            session.runCommand("CREATE " + session.wireFolderName(made));
        }
    }
    listed.push_back({ made, {} });
    return made;
}

// The write-back of one conversation. What the server said once serves every message: its
// capabilities, its folder list and the folder selected with its UIDVALIDITY.
bool couldNotOpenFolder(const MailNetworkError& error);

class WriteBackSession {
public:
    explicit WriteBackSession(IMAPSession& session)
        : m_session(session)
    {
    }

    // What an earlier round over the same conversation left: the capabilities it read and the
    // folder it left open. A folder stays what it was while it is open: a server that deletes it
    // or changes its UIDVALIDITY meanwhile ends the conversation (RFC 3501, section 2.3.1.1).
    struct Kept {
        std::optional<std::vector<std::string>> capabilities;
        std::optional<std::string> selected;
        std::optional<std::uint32_t> selectedValidity;
    };
    WriteBackSession(IMAPSession& session, Kept kept)
        : m_session(session)
        , m_capabilities(std::move(kept.capabilities))
        , m_selected(std::move(kept.selected))
        , m_selectedValidity(kept.selectedValidity)
    {
    }
    Kept kept() const { return { m_capabilities, m_selected, m_selectedValidity }; }

    void updateFlags(const IMAPMessageLocation& message, std::optional<bool> isRead, std::optional<bool> isStarred)
    {
        const std::string folder = sourceOf(message);
        const std::uint32_t uids[] = { message.uid };
        if (isRead) {
            storeFlag(folder, message.uidValidity, uids, *isRead, "\\Seen");
        }
        if (isStarred) {
            storeFlag(folder, message.uidValidity, uids, *isStarred, "\\Flagged");
        }
    }

    // The folder the message lies in: the one it came from, else the one serving its mailbox.
    std::string sourceOf(const IMAPMessageLocation& message)
    {
        return message.remoteFolderName ? *message.remoteFolderName : folderOf(message.mailbox);
    }

    // Sets (`add`) or clears `flag` on the messages `uids` (rising) of `folder`, a few thousand a
    // command.
    void storeFlag(const std::string& folder, std::uint32_t uidValidity, std::span<const std::uint32_t> uids, bool add,
        std::string_view flag)
    {
        selectUnchanged(folder, uidValidity);
        eachUIDSet(uids, [&](std::span<const std::uint32_t>, const std::string& uidSet, std::size_t) {
            const auto reply = m_session.runCommand(
                "UID STORE " + uidSet + (add ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (") + std::string(flag) + ")");
            requireOK(reply, "UID STORE");
        });
    }

    // Moves the message to the folder of `destination` (the archive, the trash or the inbox). One
    // already there stays; one already in the trash stays too, or with `expungeInTrash` is removed
    // for good, alone. Returns where a moved message lies now; none when it was not moved.
    std::optional<IMAPMovedMessage> moveTo(
        const IMAPMessageLocation& message, MailMailboxKind destination, bool expungeInTrash)
    {
        const std::uint32_t uids[] = { message.uid };
        readCapabilities(); // asked before the folders, as a conversation always asked them
        auto moved = moveAll(sourceOf(message), message.uidValidity, uids, destination, expungeInTrash);
        if (moved.empty())
            return std::nullopt;
        return std::move(moved.front());
    }

    // The same for the messages `uids` (rising) of `source`, a few thousand a command. Returns
    // where each lies now (`index` into `uids`), none when they were not moved.
    std::vector<IMAPMovedMessage> moveAll(const std::string& source, std::uint32_t uidValidity,
        std::span<const std::uint32_t> uids, MailMailboxKind destination, bool expungeInTrash)
    {
        readCapabilities();
        const bool hasMove = hasCapability(*m_capabilities, "MOVE");
        const bool hasUIDPlus = hasCapability(*m_capabilities, "UIDPLUS");
        selectUnchanged(source, uidValidity);
        std::string target = folderOf(destination);
        std::vector<IMAPMovedMessage> moved;
        if (reruvaz::text::equalsIgnoringCase(target, source)) {
            if (destination != MailMailboxKind::trash || !expungeInTrash) {
                return moved; // already there
            }
            // Deleting from the trash removes the messages for good, and only these.
            eachUIDSet(uids, [&](std::span<const std::uint32_t> slice, const std::string& uidSet, std::size_t) {
                requireOK(m_session.runCommand("UID STORE " + uidSet + " +FLAGS.SILENT (\\Deleted)"), "UID STORE");
                expungeOnly(m_session, slice, uidSet, hasUIDPlus);
            });
            return moved;
        }
        if (destination != MailMailboxKind::inbox) {
            target = createUnlessListed(m_session, *m_listed, target);
        }
        const std::string wireTarget = m_session.wireFolderName(target);
        eachUIDSet(uids, [&](std::span<const std::uint32_t> slice, const std::string& uidSet, std::size_t from) {
            std::optional<reruvaz::Result<IMAPCopyUID, IMAPCopyUIDError>> copyUID;
            if (hasMove) {
                // RFC 6851: one atomic step, nothing else in the folder is touched.
                const auto reply = m_session.runCommand("UID MOVE " + uidSet + " " + wireTarget);
                requireOK(reply, "UID MOVE");
                copyUID = hasUIDPlus ? findCopyUID(reply) : std::nullopt;
            } else {
                // The messages are flagged only once their copies are safe in the target.
                const auto copied = m_session.runCommand("UID COPY " + uidSet + " " + wireTarget);
                requireOK(copied, "UID COPY");
                requireOK(m_session.runCommand("UID STORE " + uidSet + " +FLAGS.SILENT (\\Deleted)"), "UID STORE");
                expungeOnly(m_session, slice, uidSet, hasUIDPlus);
                copyUID = hasUIDPlus ? findCopyUID(copied) : std::nullopt;
            }
            for (std::size_t i = 0; i < slice.size(); ++i) {
                moved.push_back(movedTo(target, slice[i], copyUID));
                moved.back().index = from + i;
            }
        });
        return moved;
    }

    // ---- the steps of writeBackInOrder ----

    bool isInStep() const { return m_session.isInStep(); }

    // The folder that serves a mailbox kind on this server.
    std::string folderOfKind(MailMailboxKind kind)
    {
        readCapabilities(); // asked before the folders, as a conversation always asked them
        return folderOf(kind);
    }

    bool offers(std::string_view capability)
    {
        readCapabilities();
        return hasCapability(*m_capabilities, capability);
    }

    // The folder a move to `destination` goes to, made first when the server does not list it.
    // unsafeInput (nothing sent) when its name cannot go into a command.
    std::string destinationOf(MailMailboxKind destination)
    {
        readCapabilities();
        std::string target = folderOf(destination);
        if (destination != MailMailboxKind::inbox)
            target = createUnlessListed(m_session, *m_listed, target);
        static_cast<void>(m_session.wireFolderName(target));
        return target;
    }

    // Sets (`add`) or clears `flag` on `uids` (rising) of the folder open now; the answer of the
    // first command the server refused (those before it were carried out).
    std::optional<IMAPRefusal> storeFlags(std::span<const std::uint32_t> uids, bool add, std::string_view flag)
    {
        std::optional<IMAPRefusal> refusal;
        eachUIDSet(uids, [&](std::span<const std::uint32_t>, const std::string& uidSet, std::size_t) {
            if (refusal)
                return;
            const auto reply = m_session.runCommand(
                "UID STORE " + uidSet + (add ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (") + std::string(flag) + ")");
            if (!IMAPSession::isOK(reply.statusLine))
                refusal = classifyRefusal(reply.statusLine);
        });
        return refusal;
    }

    // The flags the folder open now gives `uids` (rising), by UID: an OK to a STORE is no proof,
    // since a UID that is gone is answered OK as well. A UID the answer leaves out is not there.
    std::map<std::uint32_t, IMAPMessageFlags> flagsOf(std::span<const std::uint32_t> uids)
    {
        std::map<std::uint32_t, IMAPMessageFlags> found;
        eachUIDSet(uids, [&](std::span<const std::uint32_t> slice, const std::string& uidSet, std::size_t) {
            const auto reply = m_session.runCommand("UID FETCH " + uidSet + " (FLAGS)");
            requireOK(reply, "UID FETCH");
            const auto flags = parseFlagsResponses(reply);
            if (!flags)
                throw MailNetworkError::protocolError("The server's answer to UID FETCH (FLAGS) is out of grammar")
                    .atStep(MailNetworkError::Step::updatingMessage);
            for (const IMAPMessageFlags& message : *flags) {
                // Another program's change of another message may come along unasked.
                if (std::binary_search(slice.begin(), slice.end(), message.uid))
                    found[message.uid] = message;
            }
        });
        return found;
    }

    // The kind of mailbox `folder` serves, where it is the inbox, the archive or the trash.
    std::optional<MailMailboxKind> kindOf(const std::string& folder)
    {
        for (const MailMailboxKind kind :
            { MailMailboxKind::inbox, MailMailboxKind::archive, MailMailboxKind::trash }) {
            if (reruvaz::text::equalsIgnoringCase(folderOf(kind), folder))
                return kind;
        }
        return std::nullopt;
    }

    // What a look-up of one message across folders came to.
    struct Found {
        std::optional<IMAPMovedMessage> place;
        // A folder holds more than one message that could be it, or it cannot be looked for (no
        // Message-ID to search by, a search refused): nothing is taken.
        bool cannotTell = false;
        // Of those: more than one message that could be it.
        bool several = false;
    };

    // What each of `wanted` comes to in `folder`, in one look-up for them all (see
    // lookUpMessages); none when the folder is not there or the server would not open it.
    std::optional<std::vector<Found>> lookIn(const std::string& folder, std::span<const IMAPWantedMessage> wanted)
    {
        std::optional<std::uint32_t> validity;
        try {
            validity = open(folder);
        } catch (const MailNetworkError& error) {
            if (!couldNotOpenFolder(error) || !m_session.isInStep())
                throw;
            return std::nullopt;
        }
        if (!validity)
            return std::nullopt;
        std::vector<Found> results(wanted.size());
        const std::vector<IMAPLookUp> lookUps = lookUpMessages(m_session, wanted);
        for (std::size_t index = 0; index < wanted.size(); ++index) {
            const IMAPLookUp& lookUp = lookUps[index];
            if (lookUp.couldNotLook || lookUp.copies.size() > 1) {
                results[index].cannotTell = true;
                results[index].several = lookUp.copies.size() > 1;
            } else if (lookUp.copies.size() == 1) {
                IMAPMovedMessage found;
                found.folder = folder;
                found.uid = lookUp.copies.front().uid;
                found.uidValidity = *validity;
                found.mailbox = kindOf(folder);
                results[index].place = std::move(found);
            }
        }
        return results;
    }

    // A message looked for across folders: in `folders` first, in their order.
    struct Sought {
        IMAPWantedMessage wanted;
        std::vector<std::string> folders;
    };

    // Where each of `sought` lies: the first of its folders that holds it, taken only when it is
    // that message (see lookUpMessages); else, with `elsewhereToo`, the one of the inbox, the
    // archive and the trash that holds it, where no other of them holds one that could be it.
    // Those that look in one folder at the same step are looked for together, one search for
    // them all. Leaves the folder it looked in last open.
    std::vector<Found> findAll(std::vector<Sought> sought, bool elsewhereToo)
    {
        std::vector<Found> results(sought.size());
        std::vector<bool> settled(sought.size(), false);
        std::vector<std::vector<std::string>> looked(sought.size());
        // The folders given, where a message found is taken at once.
        std::vector<std::size_t> given(sought.size());
        for (std::size_t index = 0; index < sought.size(); ++index) {
            given[index] = sought[index].folders.size();
            // Nothing to look for it by: not found, rather than any message taken for it.
            settled[index] = sought[index].wanted.messageID.empty() && !sought[index].wanted.fingerprint;
            if (elsewhereToo) {
                for (const MailMailboxKind kind :
                    { MailMailboxKind::inbox, MailMailboxKind::archive, MailMailboxKind::trash })
                    sought[index].folders.push_back(folderOf(kind));
            }
        }
        const auto sameFolder = [](const std::string& folder) {
            return [&folder](const auto& other) { return reruvaz::text::equalsIgnoringCase(other, folder); };
        };
        for (std::size_t step = 0;; ++step) {
            // The folders of this step, each with the messages that look in it now.
            std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
            bool goesOn = false;
            for (std::size_t index = 0; index < sought.size(); ++index) {
                if (settled[index] || step >= sought[index].folders.size())
                    continue;
                goesOn = true;
                const std::string& folder = sought[index].folders[step];
                if (std::any_of(looked[index].begin(), looked[index].end(), sameFolder(folder)))
                    continue;
                looked[index].push_back(folder);
                auto group = std::find_if(groups.begin(), groups.end(),
                    [&](const auto& entry) { return reruvaz::text::equalsIgnoringCase(entry.first, folder); });
                if (group == groups.end())
                    group = groups.insert(groups.end(), { folder, {} });
                group->second.push_back(index);
            }
            if (!goesOn)
                return results;
            for (const auto& [folder, indexes] : groups) {
                std::vector<IMAPWantedMessage> wanted;
                for (const std::size_t index : indexes)
                    wanted.push_back(sought[index].wanted);
                auto there = lookIn(folder, wanted);
                if (!there)
                    continue; // not there, or refused: looked for elsewhere
                for (std::size_t n = 0; n < indexes.size(); ++n) {
                    Found& here = (*there)[n];
                    Found& result = results[indexes[n]];
                    if (here.several) {
                        // Several that could be it: nothing is taken.
                        result = std::move(here);
                        settled[indexes[n]] = true;
                    } else if (here.cannotTell) {
                        // It may lie there as well.
                        result.place.reset();
                        result.cannotTell = true;
                    } else if (here.place && result.place) {
                        // One in each of two folders: nothing is taken.
                        result.place.reset();
                        result.cannotTell = true;
                        result.several = true;
                        settled[indexes[n]] = true;
                    } else if (here.place) {
                        // Not where it could not be looked for: it may lie there as well.
                        if (!result.cannotTell)
                            result.place = std::move(here.place);
                        // Found elsewhere, the other folders are looked in all the same: a
                        // look-alike there is another message it cannot be told from.
                        settled[indexes[n]] = result.cannotTell || step < given[indexes[n]];
                    }
                }
            }
        }
    }

    // Where the message with exactly `messageID` (and `fingerprint`, when known) lies (see findAll).
    Found find(const std::string& messageID, const std::optional<IMAPMessageFingerprint>& fingerprint,
        std::vector<std::string> folders, bool elsewhereToo)
    {
        std::vector<Sought> sought;
        sought.push_back({ { messageID, fingerprint }, std::move(folders) });
        return std::move(findAll(std::move(sought), elsewhereToo).front());
    }

    // What a move of messages of one folder came to.
    struct MoveOutcome {
        // The first command the server refused; those before it were carried out.
        std::optional<IMAPRefusal> refusal;
        // Those moved (`index` into the UIDs given), with their UID there where the server said
        // or where their copy was found.
        std::vector<IMAPMovedMessage> moved;
        // Those whose UID no longer names a message in the source: moved by an earlier
        // conversation whose answer was lost, or by another program. Not moved now.
        std::vector<std::size_t> missing;
    };

    // Moves `uids` (rising) of `source` (UIDVALIDITY `uidValidity`) to `target`: UID MOVE, else
    // UID COPY with \Deleted and an expunge of those alone once the copy is safe. Each message is
    // read back first: a UID that names nothing is not sent (a move of it is answered OK, RFC
    // 3501, section 6.4.8), and what tells its copy apart (Message-ID, size, internal date) is
    // read while it is still here. A move that may have been carried out already
    // (`mayHaveBeenSent`) on a server without MOVE first looks for each message's copy in the
    // target: one that is that message is taken as moved and its original removed, so that the
    // message is never copied twice; an original is never removed without its copy.
    // The indexes of `uids` (rising) the folder no longer holds; a UID 0 (a message known to lie
    // there under a UID not known) counts as held.
    std::vector<std::size_t> missingFrom(
        const std::string& folder, std::uint32_t uidValidity, std::span<const std::uint32_t> uids)
    {
        std::vector<std::uint32_t> known;
        for (const std::uint32_t uid : uids) {
            if (uid != 0)
                known.push_back(uid);
        }
        std::vector<std::size_t> missing;
        if (known.empty())
            return missing;
        selectUnchanged(folder, uidValidity);
        std::unordered_set<std::uint32_t> present;
        for (const IMAPMessageCopy& copy : readMessageCopies(m_session, known))
            present.insert(copy.uid);
        for (std::size_t index = 0; index < uids.size(); ++index) {
            if (uids[index] != 0 && !present.contains(uids[index]))
                missing.push_back(index);
        }
        return missing;
    }

    MoveOutcome moveFrom(const std::string& source, std::uint32_t uidValidity, std::span<const std::uint32_t> uids,
        const std::string& target, bool mayHaveBeenSent)
    {
        MoveOutcome outcome;
        const bool hasMove = offers("MOVE");
        const bool hasUIDPlus = offers("UIDPLUS");
        const std::string wireTarget = m_session.wireFolderName(target);
        selectUnchanged(source, uidValidity);
        std::map<std::uint32_t, IMAPMessageCopy> present;
        for (IMAPMessageCopy& copy : readMessageCopies(m_session, uids))
            present.emplace(copy.uid, std::move(copy));
        std::vector<std::size_t> sending;
        for (std::size_t index = 0; index < uids.size(); ++index)
            (present.contains(uids[index]) ? sending : outcome.missing).push_back(index);
        const auto wantedOf = [&](std::span<const std::size_t> indexes) {
            std::vector<IMAPWantedMessage> wanted;
            for (const std::size_t index : indexes) {
                const IMAPMessageCopy& copy = present.at(uids[index]);
                wanted.push_back({ copy.messageID, copy.fingerprint });
            }
            return wanted;
        };
        const auto targetValidity = [&]() -> std::uint32_t { return open(target).value_or(0); };
        if (!hasMove && mayHaveBeenSent && !sending.empty()) {
            // A change that reached an original after an earlier conversation copied it (a read
            // mark) is carried over to a copy taken for it.
            std::vector<std::uint32_t> originals;
            for (const std::size_t index : sending)
                originals.push_back(uids[index]);
            const std::map<std::uint32_t, IMAPMessageFlags> originalFlags = flagsOf(originals);
            const std::uint32_t validity = targetValidity();
            const std::vector<IMAPLookUp> copies = lookUpMessages(m_session, wantedOf(sending));
            std::vector<std::size_t> left;
            std::vector<std::uint32_t> adopted;
            for (std::size_t at = 0; at < sending.size(); ++at) {
                // The same Message-ID, size and internal date: a copy an earlier conversation
                // made. Several: the earliest is taken, the others are left as they are.
                if (validity == 0 || copies[at].copies.empty()) {
                    left.push_back(sending[at]);
                    continue;
                }
                IMAPMovedMessage moved;
                moved.index = sending[at];
                moved.folder = target;
                moved.uid = copies[at].copies.front().uid;
                moved.uidValidity = validity;
                outcome.moved.push_back(std::move(moved));
                adopted.push_back(uids[sending[at]]);
            }
            sending = std::move(left);
            if (validity != 0)
                takeOverFlags(outcome.moved, uids, originalFlags);
            selectUnchanged(source, uidValidity);
            if (!adopted.empty()) {
                std::sort(adopted.begin(), adopted.end());
                eachUIDSet(adopted, [&](std::span<const std::uint32_t> slice, const std::string& uidSet, std::size_t) {
                    requireOK(m_session.runCommand("UID STORE " + uidSet + " +FLAGS.SILENT (\\Deleted)"), "UID STORE");
                    expungeOnly(m_session, slice, uidSet, hasUIDPlus);
                });
            }
        }
        std::vector<std::uint32_t> sent;
        for (const std::size_t index : sending)
            sent.push_back(uids[index]);
        std::vector<std::size_t> unnamed;
        eachUIDSet(sent, [&](std::span<const std::uint32_t> slice, const std::string& uidSet, std::size_t from) {
            if (outcome.refusal)
                return;
            std::optional<reruvaz::Result<IMAPCopyUID, IMAPCopyUIDError>> copyUID;
            if (hasMove) {
                const auto reply = m_session.runCommand("UID MOVE " + uidSet + " " + wireTarget);
                if (!IMAPSession::isOK(reply.statusLine)) {
                    outcome.refusal = classifyRefusal(reply.statusLine);
                    return;
                }
                copyUID = hasUIDPlus ? findCopyUID(reply) : std::nullopt;
            } else {
                const auto copied = m_session.runCommand("UID COPY " + uidSet + " " + wireTarget);
                if (!IMAPSession::isOK(copied.statusLine)) {
                    outcome.refusal = classifyRefusal(copied.statusLine);
                    return;
                }
                requireOK(m_session.runCommand("UID STORE " + uidSet + " +FLAGS.SILENT (\\Deleted)"), "UID STORE");
                expungeOnly(m_session, slice, uidSet, hasUIDPlus);
                copyUID = hasUIDPlus ? findCopyUID(copied) : std::nullopt;
            }
            for (std::size_t i = 0; i < slice.size(); ++i) {
                const std::size_t index = sending[from + i];
                IMAPMovedMessage moved = movedTo(target, slice[i], copyUID);
                moved.index = index;
                if (moved.uid)
                    outcome.moved.push_back(std::move(moved));
                else
                    unnamed.push_back(index);
            }
        });
        if (!unnamed.empty()) {
            // Moved, and the answer named no UID (a server without UIDPLUS): its copy is the one
            // with its Message-ID, size and internal date; where that cannot be told, its folder
            // alone is known.
            const std::uint32_t validity = targetValidity();
            const std::vector<IMAPLookUp> copies = lookUpMessages(m_session, wantedOf(unnamed));
            for (std::size_t at = 0; at < unnamed.size(); ++at) {
                IMAPMovedMessage moved;
                moved.index = unnamed[at];
                moved.folder = target;
                if (validity != 0 && copies[at].copies.size() == 1) {
                    moved.uid = copies[at].copies.front().uid;
                    moved.uidValidity = validity;
                }
                outcome.moved.push_back(std::move(moved));
            }
        }
        return outcome;
    }

private:
    // Gives each of `moved` (copies in the folder open now, of `uids` at their index) the read
    // and star its original has (`originals`, by UID), where they differ.
    void takeOverFlags(const std::vector<IMAPMovedMessage>& moved, std::span<const std::uint32_t> uids,
        const std::map<std::uint32_t, IMAPMessageFlags>& originals)
    {
        std::vector<std::uint32_t> copies;
        for (const IMAPMovedMessage& copy : moved)
            copies.push_back(*copy.uid);
        std::sort(copies.begin(), copies.end());
        const std::map<std::uint32_t, IMAPMessageFlags> now = flagsOf(copies);
        // By flag and whether it is set: the copies that need it so.
        std::map<std::pair<std::string_view, bool>, std::vector<std::uint32_t>> stores;
        for (const IMAPMovedMessage& copy : moved) {
            const auto original = originals.find(uids[copy.index]);
            const auto there = now.find(*copy.uid);
            if (original == originals.end() || there == now.end())
                continue;
            if (original->second.isSeen != there->second.isSeen)
                stores[{ "\\Seen", original->second.isSeen }].push_back(*copy.uid);
            if (original->second.isFlagged != there->second.isFlagged)
                stores[{ "\\Flagged", original->second.isFlagged }].push_back(*copy.uid);
        }
        for (auto& [what, copyUIDs] : stores) {
            std::sort(copyUIDs.begin(), copyUIDs.end());
            // Refused: the copy keeps its own, and the move goes on.
            static_cast<void>(storeFlags(copyUIDs, what.second, what.first));
        }
    }

    void readCapabilities()
    {
        if (!m_capabilities) {
            m_capabilities = m_session.fetchCapabilities();
        }
    }

    // A UID MOVE's COPYUID names every message it moved, and a reply is read only up to
    // kIMAPMaxCopyUIDs; a STORE's line stays short of a server's limit (Dovecot's is 64 KiB).
    static constexpr std::size_t uidsPerCommand = 2'000;

    // Runs `command` for each slice of `uids` (rising) that one command names, with its set.
    template <class Command> static void eachUIDSet(std::span<const std::uint32_t> uids, Command&& command)
    {
        for (std::size_t from = 0; from < uids.size(); from += uidsPerCommand) {
            const auto slice = uids.subspan(from, std::min(uidsPerCommand, uids.size() - from));
            command(slice, uidRangeSets(slice, uidsPerCommand).front(), from);
        }
    }

    // The message `uid` now in `folder`, with the UID the server's COPYUID gave it there. A
    // COPYUID that is malformed, too large or silent about this message gives no UID: a guessed
    // one could name another message.
    static IMAPMovedMessage movedTo(const std::string& folder, std::uint32_t uid,
        const std::optional<reruvaz::Result<IMAPCopyUID, IMAPCopyUIDError>>& copyUID)
    {
        IMAPMovedMessage moved;
        moved.folder = folder;
        if (copyUID && copyUID->ok()) {
            if (const auto destination = (*copyUID)->destinationOf(uid)) {
                moved.uid = *destination;
                moved.uidValidity = (*copyUID)->uidValidity;
            }
        }
        return moved;
    }

    // The folder of a mailbox kind, from one LIST for the whole conversation.
    std::string folderOf(MailMailboxKind kind)
    {
        if (kind == MailMailboxKind::inbox) {
            return "INBOX";
        }
        if (!m_listed)
            m_listed = m_session.listMailboxEntriesUnlessRefused().value_or(std::vector<IMAPMailbox> {});
        return IMAPSession::chooseFolder(kind, *m_listed);
    }

    // SELECT (once per folder), refused with folderChanged unless the folder still has the
    // UIDVALIDITY the caller's UID was read under: after a folder was deleted and made again,
    // the same UID may name another message, which must not be changed or removed in its place
    // (RFC 3501, section 2.3.1.1).
public:
    void selectUnchanged(const std::string& folder, std::uint32_t uidValidity)
    {
        open(folder);
        if (!m_selectedValidity || *m_selectedValidity != uidValidity) {
            throw MailNetworkError::folderChanged("the folder " + folder + " was replaced on the server (UIDVALIDITY "
                + (m_selectedValidity ? std::to_string(*m_selectedValidity) : std::string("not reported"))
                + ", the message was read under " + std::to_string(uidValidity) + "), so the message is not changed")
                .atStep(MailNetworkError::Step::updatingMessage);
        }
    }

private:
    // SELECT (once while it stays open); the folder's UIDVALIDITY, none when the server did not say.
    std::optional<std::uint32_t> open(const std::string& folder)
    {
        if (m_selected != folder) {
            m_selected.reset();
            const auto selected = m_session.select(folder, false);
            m_selected = folder;
            m_selectedValidity = selected.uidValidity;
        }
        return m_selectedValidity;
    }

    IMAPSession& m_session;
    std::optional<std::vector<std::string>> m_capabilities;
    std::optional<std::vector<IMAPMailbox>> m_listed;
    std::optional<std::string> m_selected;
    std::optional<std::uint32_t> m_selectedValidity;
};

// Whether a failure concerns one message only (the server refused it, or its folder), so that
// the next message of the conversation can still be tried.
bool concernsOneMessage(const MailNetworkError& error)
{
    return error.errorCase() == MailNetworkError::Case::protocolError
        || error.errorCase() == MailNetworkError::Case::folderChanged;
}

// Runs `change` for every message with a UID, one after the other; see updateFlagsOfMessages.
void writeBackEach(std::span<const IMAPMessageLocation> messages, WriteBackSession& writeBack,
    const std::function<void(WriteBackSession&, const IMAPMessageLocation&)>& change)
{
    std::optional<MailNetworkError> firstFailure;
    for (const auto& message : messages) {
        if (message.uid == 0) {
            continue;
        }
        try {
            change(writeBack, message);
        } catch (const MailNetworkError& error) {
            if (!concernsOneMessage(error)) {
                throw;
            }
            if (!firstFailure) {
                firstFailure = error;
            }
        }
    }
    if (firstFailure) {
        throw *firstFailure;
    }
}

bool anyWithUID(std::span<const IMAPMessageLocation> messages)
{
    return std::any_of(messages.begin(), messages.end(), [](const IMAPMessageLocation& m) { return m.uid != 0; });
}

// The catch-up of the folder that serves `mailbox` on this server; returns that folder.
std::string catchUpMailboxOnSession(IMAPSession& session, ConversationFacts& facts, const MailAccount& account,
    MailMailboxKind mailbox, std::int64_t limit, const std::optional<std::filesystem::path>& attachmentsDirectory,
    const std::function<IMAPFolderMark(std::string_view folder)>& markOf,
    const std::function<bool(IMAPFetchResult&&)>& onWindow, const IMAPRenumberedRecords& onRenumbered = {})
{
    const std::string folder = facts.folderOf(mailbox);
    catchUpOnSession(
        session, facts, account, folder, mailbox, limit, markOf(folder), attachmentsDirectory, onWindow, onRenumbered);
    return folder;
}

// The folders and the stored flags of the folder of each mailbox kind; see
// discoverMailboxesAndReadStoredFlags.
IMAPFoldersAndStoredFlags readStoredFlagsOnSession(IMAPSession& session, ConversationFacts& facts,
    std::span<const MailMailboxKind> mailboxes, const IMAPStoredFlagsRequestOf& requestOf)
{
    IMAPFoldersAndStoredFlags found;
    const auto& capabilities = facts.capabilities();
    // QRESYNC implies CONDSTORE (RFC 7162, section 3.2.3).
    const bool condStore = hasCapability(capabilities, "CONDSTORE") || hasCapability(capabilities, "QRESYNC");
    const bool esearch = hasCapability(capabilities, "ESEARCH");
    if (const auto& listed = facts.listed()) {
        for (const IMAPMailbox& mailbox : *listed)
            found.folders.push_back(mailbox.name);
        if (found.folders.empty())
            found.folders.emplace_back("INBOX");
        found.wireNames = IMAPSession::wireNamesOf(*listed);
    }
    for (const MailMailboxKind mailbox : mailboxes) {
        const auto request = requestOf(facts.folderOf(mailbox));
        if (!request)
            continue;
        try {
            IMAPStoredFlags flags = readStoredFlags(session, *request, condStore);
            // Still open under the stored UIDVALIDITY: which of the stored UIDs it lost.
            if (!flags.uidValidityChanged)
                flags.vanished = readVanishedUIDs(session, *request, esearch);
            found.flags.push_back(std::move(flags));
        } catch (const MailNetworkError& error) {
            // This folder only: refused, out of grammar, or a name that cannot be sent. A reply
            // given up half read ends the conversation.
            if ((error.errorCase() != MailNetworkError::Case::protocolError
                    && error.errorCase() != MailNetworkError::Case::unsafeInput)
                || !session.isInStep())
                throw;
        }
    }
    return found;
}

// The folders as IMAPSession::listMailboxes names them, with the names they were listed under.
IMAPFolderList listFolders(IMAPSession& session)
{
    const auto listed = session.listMailboxEntries();
    IMAPFolderList folders { {}, IMAPSession::wireNamesOf(listed) };
    for (const IMAPMailbox& mailbox : listed)
        folders.names.push_back(mailbox.name);
    if (folders.names.empty())
        folders.names.emplace_back("INBOX");
    return folders;
}

// A folder the server would not open (refused, missing) or whose name cannot be sent: its reply
// was read whole or nothing was sent, so the conversation can go on.
bool couldNotOpenFolder(const MailNetworkError& error)
{
    return error.step() == MailNetworkError::Step::openingFolder
        && (error.errorCase() == MailNetworkError::Case::protocolError
            || error.errorCase() == MailNetworkError::Case::unsafeInput);
}

// See NativeIMAPClient::writeBackChanges. Only the server's word settles a change: the tagged
// OK of its command and, for flags, the message's flags read back; a message its UID no longer
// names is looked for by its Message-ID. A NO or BAD to a change's own command is its refusal.
// Anything else (the line cut, a BYE, a reply out of grammar or past a bound) ends the walk,
// and every change not told done or refused has an unknown outcome.
void writeBackInOrder(
    WriteBackSession& writeBack, std::span<const IMAPWriteBackChange> changes, const IMAPWriteBackReport& report)
{
    // Where the moves of this conversation put a message (UID 0: where its UID is unknown), so
    // that a star set right after trashing reaches the message in the trash.
    using Place = std::tuple<std::string, std::uint32_t, std::uint32_t>; // folder, UIDVALIDITY, UID
    std::map<Place, Place> movedTo;
    const auto follow = [&](IMAPMessageLocation location) {
        Place place { writeBack.sourceOf(location), location.uidValidity, location.uid };
        // Each step is a later move of this conversation, at most one per message given.
        for (std::size_t step = 0; std::get<2>(place) != 0 && step <= movedTo.size(); ++step) {
            const auto found = movedTo.find(place);
            if (found == movedTo.end())
                break;
            place = found->second;
        }
        std::tie(*location.remoteFolderName, location.uidValidity, location.uid) = std::move(place);
        return location;
    };
    std::vector<bool> refused(changes.size(), false);
    // A message of the change was found in another place, or cannot be told apart there yet: the
    // change goes again in the next round, so it is not done.
    std::vector<bool> unsettled(changes.size(), false);
    const auto refuse = [&](std::size_t change, const IMAPRefusal& refusal) {
        if (refused[change])
            return;
        refused[change] = true;
        if (report.refused)
            report.refused(change, refusal);
    };
    const auto wait = [&](std::size_t change, const IMAPMessageLocation& at, std::string_view why) {
        unsettled[change] = true;
        if (report.waiting)
            report.waiting(change,
                "the message " + (at.messageIDHeader.empty() ? std::string("without a Message-ID") : at.messageIDHeader)
                    + " " + std::string(why) + "; its change waits");
    };
    const auto lost = [&](std::size_t change, const IMAPMessageLocation& at) {
        report.dropped(change,
            "the message " + (at.messageIDHeader.empty() ? std::string("without a Message-ID") : at.messageIDHeader)
                + " is no longer in " + at.remoteFolderName.value_or("its folder")
                + " nor found elsewhere on the server");
    };
    // The messages without a place (UID 0), found again all together before the changes go: one
    // search a folder for them all, not one each. Keyed by the folder they were known in and
    // their Message-ID.
    std::map<std::pair<std::string, std::string>, WriteBackSession::Found> unplaced;
    {
        std::vector<WriteBackSession::Sought> sought;
        std::vector<std::pair<std::string, std::string>> keys;
        for (const IMAPWriteBackChange& change : changes) {
            for (const IMAPMessageLocation& message : change.messages) {
                if (message.uid != 0 || message.messageIDHeader.empty())
                    continue;
                std::pair<std::string, std::string> key { writeBack.sourceOf(message), message.messageIDHeader };
                // Known to lie in the folder its move takes it to: nothing to look for.
                if (change.destination
                    && reruvaz::text::equalsIgnoringCase(writeBack.folderOfKind(*change.destination), key.first))
                    continue;
                if (unplaced.try_emplace(key).second) {
                    sought.push_back({ { message.messageIDHeader, std::nullopt }, { key.first } });
                    keys.push_back(std::move(key));
                }
            }
        }
        if (!sought.empty()) {
            auto found = writeBack.findAll(std::move(sought), true);
            for (std::size_t index = 0; index < keys.size(); ++index)
                unplaced[keys[index]] = std::move(found[index]);
        }
    }
    // Where a message lies now that its place does not name it. The later changes of this
    // conversation follow it there.
    const auto findAgain = [&](const IMAPMessageLocation& at) {
        if (at.uid == 0 && at.remoteFolderName) {
            if (const auto known = unplaced.find({ *at.remoteFolderName, at.messageIDHeader }); known != unplaced.end())
                return known->second;
        }
        std::vector<std::string> first;
        if (at.remoteFolderName)
            first.push_back(*at.remoteFolderName);
        auto found = writeBack.find(at.messageIDHeader, std::nullopt, std::move(first), true);
        if (found.place && at.remoteFolderName && found.place->folder == *at.remoteFolderName
            && found.place->uidValidity == at.uidValidity && found.place->uid == at.uid)
            found.place.reset();
        if (found.place && at.uid != 0 && at.remoteFolderName)
            movedTo[{ *at.remoteFolderName, at.uidValidity, at.uid }]
                = { found.place->folder, found.place->uidValidity, *found.place->uid };
        return found;
    };
    const auto tellFound = [&](std::size_t change, std::size_t given, IMAPMovedMessage found) {
        found.index = given;
        report.moved(change, found);
    };
    // A message its place does not name any more (`at`, of the change at `change`, given at
    // `given`): told where it lies now, and the change goes there next; or it waits while it
    // cannot be told apart; or it is gone.
    const auto relocate = [&](std::size_t change, std::size_t given, const IMAPMessageLocation& at) {
        const auto found = findAgain(at);
        if (found.place) {
            tellFound(change, given, *found.place);
            const IMAPWriteBackChange& asked = changes[change];
            // A change that only asked where its message lies is done; any other goes there next.
            if (asked.isRead || asked.isStarred || asked.destination)
                unsettled[change] = true;
        } else if (found.cannotTell) {
            wait(change, at, "cannot be told apart from another on the server");
        } else {
            lost(change, at);
        }
    };
    // A folder the server would not open concerns only its part; one replaced (another
    // UIDVALIDITY) has its messages found again by what they are.
    const auto isFolderOnly = [&](const MailNetworkError& error) {
        return error.errorCase() == MailNetworkError::Case::folderChanged
            || (couldNotOpenFolder(error) && writeBack.isInStep());
    };
    // The change with its messages where the changes before it put them, and the index each has
    // in the change as given; those without a place (UID 0) are found again first.
    struct Followed {
        IMAPWriteBackChange change;
        std::vector<std::size_t> given;
    };
    const auto followAll = [&](std::size_t index) {
        Followed followed { changes[index], {} };
        std::vector<IMAPMessageLocation> messages = std::move(followed.change.messages);
        followed.change.messages.clear();
        for (std::size_t at = 0; at < messages.size(); ++at) {
            IMAPMessageLocation& message = messages[at];
            if (!message.remoteFolderName)
                message.remoteFolderName = writeBack.sourceOf(message);
            IMAPMessageLocation now = follow(std::move(message));
            // Known to lie in the folder a move takes it to: already there.
            const bool there = now.uid == 0 && changes[index].destination
                && reruvaz::text::equalsIgnoringCase(
                    writeBack.folderOfKind(*changes[index].destination), *now.remoteFolderName);
            if (now.uid != 0 || there) {
                followed.change.messages.push_back(std::move(now));
                followed.given.push_back(at);
            } else if (now.messageIDHeader.empty()) {
                wait(index, now, "lies where its UID is not known and has no Message-ID to find it by");
            } else {
                relocate(index, at, now);
            }
        }
        return followed;
    };
    const auto isFlagChange = [](const IMAPWriteBackChange& change) { return !change.destination; };
    for (std::size_t first = 0; first < changes.size();) {
        if (isFlagChange(changes[first])) {
            std::size_t end = first;
            std::vector<IMAPWriteBackChange> run;
            // Who carries each message of the run: the change and the index there.
            struct Carrier {
                std::size_t change = 0;
                std::size_t given = 0;
                IMAPMessageLocation at;
            };
            std::map<Place, std::vector<Carrier>> carriers;
            for (; end < changes.size() && isFlagChange(changes[end]); ++end) {
                Followed followed = followAll(end);
                for (std::size_t i = 0; i < followed.change.messages.size(); ++i) {
                    const IMAPMessageLocation& at = followed.change.messages[i];
                    carriers[{ *at.remoteFolderName, at.uidValidity, at.uid }].push_back(
                        { end, followed.given[i], at });
                }
                run.push_back(std::move(followed.change));
            }
            // The messages of `uids` in the store's folder, whose UIDs name nothing there now.
            const auto relocateAll = [&](const IMAPFlagStore& store, std::span<const std::uint32_t> uids) {
                for (const std::uint32_t uid : uids) {
                    const std::vector<Carrier>& of = carriers[{ store.folder, store.uidValidity, uid }];
                    if (of.empty())
                        continue;
                    // The same message, looked for once: told to each change that carries it.
                    const auto found = findAgain(of.front().at);
                    for (const Carrier& carrier : of) {
                        if (found.place) {
                            tellFound(carrier.change, carrier.given, *found.place);
                            unsettled[carrier.change] = true;
                        } else if (found.cannotTell) {
                            wait(carrier.change, carrier.at, "cannot be told apart from another on the server");
                        } else {
                            lost(carrier.change, carrier.at);
                        }
                    }
                }
            };
            for (IMAPFlagStore& store : planFlagStores(run)) {
                for (std::size_t& change : store.changes)
                    change += first;
                const std::string flag = store.seen ? "\\Seen" : "\\Flagged";
                try {
                    writeBack.selectUnchanged(store.folder, store.uidValidity);
                    if (const auto refusal = writeBack.storeFlags(store.uids, store.add, flag)) {
                        for (const std::size_t change : store.changes)
                            refuse(change, *refusal);
                        continue;
                    }
                    const auto flags = writeBack.flagsOf(store.uids);
                    std::vector<std::uint32_t> gone;
                    for (const std::uint32_t uid : store.uids) {
                        const auto found = flags.find(uid);
                        if (found == flags.end()) {
                            gone.push_back(uid);
                            continue;
                        }
                        const bool has = store.seen ? found->second.isSeen : found->second.isFlagged;
                        if (has != store.add) {
                            // Taken and not kept (a server that keeps no such flag): sent again it
                            // would be taken and not kept again.
                            for (const std::size_t change : store.changes)
                                report.dropped(change,
                                    "the server did not keep " + flag + " of the message " + std::to_string(uid)
                                        + " in " + store.folder);
                        }
                    }
                    relocateAll(store, gone);
                } catch (const MailNetworkError& error) {
                    if (!isFolderOnly(error))
                        throw;
                    if (error.errorCase() == MailNetworkError::Case::folderChanged) {
                        // Recreated: its UIDs name other messages now; ours are found again.
                        relocateAll(store, store.uids);
                    } else {
                        for (const std::size_t change : store.changes)
                            report.dropped(change, error.what());
                    }
                }
            }
            for (; first < end; ++first) {
                if (!refused[first] && !unsettled[first])
                    report.done(first);
            }
            continue;
        }
        const Followed followed = followAll(first);
        const IMAPWriteBackChange& change = followed.change;
        const std::vector<std::size_t>& given = followed.given;
        std::string target;
        try {
            target = writeBack.destinationOf(*change.destination);
        } catch (const MailNetworkError& error) {
            // A folder name no command can carry: this move only; the changes after it go on.
            if (error.errorCase() != MailNetworkError::Case::unsafeInput)
                throw;
            report.dropped(first, std::string("the destination folder's name cannot be sent: ") + error.what());
            report.done(first);
            ++first;
            continue;
        }
        // The messages of each folder they are taken from, by rising UID, with their indexes.
        std::vector<std::pair<IMAPMessageLocation, std::vector<std::pair<std::uint32_t, std::size_t>>>> folders;
        for (std::size_t index = 0; index < change.messages.size(); ++index) {
            const IMAPMessageLocation& message = change.messages[index];
            auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto& entry) {
                return entry.first.remoteFolderName == message.remoteFolderName
                    && entry.first.uidValidity == message.uidValidity;
            });
            if (folder == folders.end())
                folder = folders.insert(folders.end(), { message, {} });
            folder->second.emplace_back(message.uid, index);
        }
        for (auto& folder : folders) {
            // Named, not bound: the look-up below captures them.
            const IMAPMessageLocation& source = folder.first;
            auto& messages = folder.second;
            std::sort(messages.begin(), messages.end());
            messages.erase(std::unique(messages.begin(), messages.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                messages.end());
            // The only "already there": the server's last word put it in the target.
            const bool alreadyThere = reruvaz::text::equalsIgnoringCase(target, *source.remoteFolderName);
            std::vector<std::uint32_t> uids;
            for (const auto& [uid, index] : messages)
                uids.push_back(uid);
            // The messages not where their places say: in the target only when their copies are
            // found there (a move whose answer was lost, a bulk move cut between its commands),
            // all in one look-up; else wherever each lies now.
            const auto resolve = [&](const std::vector<std::size_t>& ats) {
                if (ats.empty())
                    return;
                std::vector<IMAPWantedMessage> wanted;
                for (const std::size_t at : ats)
                    wanted.push_back({ change.messages[messages[at].second].messageIDHeader, std::nullopt });
                const auto inTarget = writeBack.lookIn(target, wanted);
                for (std::size_t n = 0; n < ats.size(); ++n) {
                    const std::size_t at = ats[n];
                    const IMAPMessageLocation& there = change.messages[messages[at].second];
                    const std::size_t index = given[messages[at].second];
                    const bool lookable = !there.messageIDHeader.empty();
                    const auto* found = inTarget && lookable ? &(*inTarget)[n] : nullptr;
                    if (found && found->place) {
                        movedTo[{ *source.remoteFolderName, source.uidValidity, uids[at] }]
                            = { found->place->folder, found->place->uidValidity, found->place->uid.value_or(0) };
                        tellFound(first, index, *found->place);
                    } else if (found && found->cannotTell) {
                        wait(first, there, "cannot be told apart from another in " + target);
                    } else {
                        relocate(first, index, there);
                    }
                }
            };
            try {
                if (alreadyThere) {
                    // Unless a move whose answer was lost took it on since: read back, and
                    // those gone are found again.
                    resolve(writeBack.missingFrom(*source.remoteFolderName, source.uidValidity, uids));
                    continue;
                }
                auto outcome = writeBack.moveFrom(
                    *source.remoteFolderName, source.uidValidity, uids, target, change.mayHaveBeenSent);
                for (IMAPMovedMessage& moved : outcome.moved) {
                    const std::uint32_t uid = uids[moved.index];
                    movedTo[{ *source.remoteFolderName, source.uidValidity, uid }]
                        = { moved.folder, moved.uidValidity, moved.uid.value_or(0) };
                    moved.mailbox = change.destination;
                    // Told as the message the caller gave (its index there), wherever it was followed from.
                    moved.index = given[messages[moved.index].second];
                    report.moved(first, moved);
                }
                resolve(outcome.missing);
                if (outcome.refusal)
                    refuse(first, *outcome.refusal);
            } catch (const MailNetworkError& error) {
                if (!isFolderOnly(error))
                    throw;
                if (error.errorCase() == MailNetworkError::Case::folderChanged) {
                    // Recreated: its UIDs name other messages now; ours are found again.
                    std::vector<std::size_t> all(messages.size());
                    std::iota(all.begin(), all.end(), std::size_t { 0 });
                    resolve(all);
                } else {
                    report.dropped(first, error.what());
                }
            }
        }
        if (!refused[first] && !unsettled[first])
            report.done(first);
        ++first;
    }
}

} // namespace

NativeIMAPClient::NativeIMAPClient(double timeoutSeconds, StreamOpener openStream)
    : m_timeoutSeconds(timeoutSeconds)
    , m_openStream(std::move(openStream))
{
}

namespace {

// The server as errors name it.
std::string serverOf(const MailAccount& account)
{
    return reruvaz::text::trimWhitespaceAndNewlines(account.imapHost) + ":" + std::to_string(account.imapPort);
}

// Readies a new conversation with the account's server before it connects and logs in.
void prepareSession(MailNetworkTransport& transport, IMAPSession& session, const MailAccount& account,
    const NativeIMAPClient::StreamOpener& openStream, std::optional<std::chrono::steady_clock::time_point> endBy)
{
    transport.endBy(endBy);
    if (openStream)
        transport.adoptStream(openStream(account));
    session.useWireNames(account.customIMAPFolderWireNames);
}

} // namespace

void NativeIMAPClient::withSession(const MailAccount& account, std::string_view password,
    const std::function<void(IMAPSession&, const std::string& greeting)>& work,
    std::optional<std::chrono::steady_clock::time_point> endBy) const
{
    // The transport closes when it goes out of scope, on every way out.
    MailNetworkTransport transport(m_timeoutSeconds);
    IMAPSession session(transport);
    prepareSession(transport, session, account, m_openStream, endBy);
    try {
        const std::string greeting = session.connectAndLogin(account, password);
        work(session, greeting);
    } catch (const MailNetworkError& error) {
        throw error.withServer(serverOf(account));
    }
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
        IMAPFolderList mailboxes;
        withSession(account, password, [&](IMAPSession& session, const std::string& greeting) {
            banner = greeting;
            // After the login, so that what the server offers to authenticated users shows.
            capabilities = session.fetchCapabilities();
            mailboxes = listFolders(session);
        });
        result.success = true;
        result.banner = std::move(banner);
        result.capabilities = std::move(capabilities);
        result.mailboxes = std::move(mailboxes.names);
        result.mailboxWireNames = std::move(mailboxes.wireNames);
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

IMAPFolderList NativeIMAPClient::discoverMailboxes(const MailAccount& account, std::string_view password) const
{
    IMAPFolderList folders;
    withSession(account, password, [&](IMAPSession& session, const std::string&) { folders = listFolders(session); });
    return folders;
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
    ConversationFacts facts(session);
    const auto opened = openFolder(session, facts, remoteFolderName, sinceUID, knownUIDValidity);
    auto windows = imapWindows::planWindows(opened, limit, false);
    IMAPFetchResult result;
    readWindows(session, windows, account, remoteFolderName, mappedMailbox, attachmentsDirectory,
        [&](IMAPFetchResult&& window) {
            result = std::move(window);
            return false;
        });
    return result;
}

void NativeIMAPClient::catchUpFolderMessages(const MailAccount& account, std::string_view password,
    std::string_view remoteFolderName, MailMailboxKind mappedMailbox, std::int64_t limit,
    std::optional<std::uint32_t> sinceUID, const std::optional<std::filesystem::path>& attachmentsDirectory,
    std::optional<std::uint32_t> knownUIDValidity, const std::function<bool(IMAPFetchResult&&)>& onWindow) const
{
    catchUpFolderMessages(account, password, remoteFolderName, mappedMailbox, limit,
        IMAPFolderMark { sinceUID, knownUIDValidity, std::nullopt, {} }, attachmentsDirectory, onWindow);
}

void NativeIMAPClient::catchUpFolderMessages(const MailAccount& account, std::string_view password,
    std::string_view remoteFolderName, MailMailboxKind mappedMailbox, std::int64_t limit, const IMAPFolderMark& mark,
    const std::optional<std::filesystem::path>& attachmentsDirectory,
    const std::function<bool(IMAPFetchResult&&)>& onWindow, const IMAPRenumberedRecords& onRenumbered) const
{
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        ConversationFacts facts(session);
        catchUpOnSession(session, facts, account, remoteFolderName, mappedMailbox, limit, mark, attachmentsDirectory,
            onWindow, onRenumbered);
    });
}

void NativeIMAPClient::catchUpMailboxMessages(const MailAccount& account, std::string_view password,
    MailMailboxKind mailbox, std::int64_t limit, const std::optional<std::filesystem::path>& attachmentsDirectory,
    const std::function<IMAPFolderMark(std::string_view folder)>& markOf,
    const std::function<bool(IMAPFetchResult&&)>& onWindow) const
{
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        ConversationFacts facts(session);
        catchUpMailboxOnSession(session, facts, account, mailbox, limit, attachmentsDirectory, markOf, onWindow);
    });
}

IMAPFoldersAndStoredFlags NativeIMAPClient::discoverMailboxesAndReadStoredFlags(const MailAccount& account,
    std::string_view password, std::span<const MailMailboxKind> mailboxes,
    const IMAPStoredFlagsRequestOf& requestOf) const
{
    IMAPFoldersAndStoredFlags found;
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        ConversationFacts facts(session);
        found = readStoredFlagsOnSession(session, facts, mailboxes, requestOf);
    });
    return found;
}

void NativeIMAPClient::syncAccount(
    const MailAccount& account, std::string_view password, const IMAPAccountSyncSteps& steps) const
{
    const auto readFlags = [&](IMAPSession& session, ConversationFacts& facts) {
        if (!steps.writeBackFirst.empty()) {
            WriteBackSession writeBack(session);
            writeBackInOrder(writeBack, steps.writeBackFirst, steps.writeBackReport);
        }
        if (steps.readStoredFlags) {
            steps.readStoredFlags(
                [&](std::span<const MailMailboxKind> mailboxes, const IMAPStoredFlagsRequestOf& requestOf) {
                    return readStoredFlagsOnSession(session, facts, mailboxes, requestOf);
                });
        }
    };
    bool flagsOnTheirOwn = false;
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        ConversationFacts facts(session);
        const std::string inbox = IMAPSession::chooseFolder(MailMailboxKind::inbox, {});
        catchUpOnSession(session, facts, account, inbox, MailMailboxKind::inbox, steps.inboxLimit, steps.markOf(inbox),
            steps.attachmentsDirectory, steps.onWindow, steps.onRenumbered);
        if (steps.onCaughtUp)
            steps.onCaughtUp(inbox);
        try {
            const std::string sent = catchUpMailboxOnSession(session, facts, account, MailMailboxKind::sent,
                steps.sentLimit, steps.attachmentsDirectory, steps.markOf, steps.onWindow, steps.onRenumbered);
            if (steps.onCaughtUp)
                steps.onCaughtUp(sent);
        } catch (const MailNetworkError& error) {
            // Counted as empty, as it always was. A folder that would not open leaves the
            // conversation in step; any other failure (a fetch refused, one sent ahead still
            // answering, a reply past a bound) ends it, and the flags are read in a conversation
            // of their own: left out, every change made elsewhere would wait for a Sent folder
            // the server may never serve.
            if (!couldNotOpenFolder(error) || !session.isInStep()) {
                flagsOnTheirOwn = true;
                return;
            }
        } catch (const std::exception&) {
            // The enrichment of a Sent message failed: as above.
            flagsOnTheirOwn = true;
            return;
        }
        readFlags(session, facts);
    });
    if (flagsOnTheirOwn && steps.readStoredFlags) {
        withSession(account, password, [&](IMAPSession& session, const std::string&) {
            ConversationFacts facts(session);
            readFlags(session, facts);
        });
    }
}

bool NativeIMAPClient::appendToSentFolder(const MailAccount& account, std::string_view password,
    std::span<const std::uint8_t> rawRFC822, const std::optional<std::string>& lookFor) const
{
    if (rawRFC822.empty()) {
        return false;
    }
    bool appended = false;
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        const auto listed = session.listMailboxEntriesUnlessRefused();
        std::string folder
            = IMAPSession::chooseFolder(MailMailboxKind::sent, listed.value_or(std::vector<IMAPMailbox> {}));
        // A folder made just now holds nothing to look for.
        bool mayHoldIt = !listed;
        if (auto folders = listed) {
            mayHoldIt = std::any_of(
                folders->begin(), folders->end(), [&](const IMAPMailbox& mailbox) { return mailbox.name == folder; });
            folder = createUnlessListed(session, *folders, folder);
        }
        if (lookFor && mayHoldIt) {
            session.select(folder, true);
            // Only a copy that is this message counts: its Message-ID read back equal (a HEADER
            // search matches a part of one) and its size the bytes appended.
            const IMAPLookUp found = lookUpMessage(session, *lookFor, std::nullopt);
            if (std::any_of(found.copies.begin(), found.copies.end(),
                    [&](const IMAPMessageCopy& copy) { return copy.fingerprint.size == rawRFC822.size(); })) {
                return;
            }
        }
        session.appendMessage(folder, rawRFC822);
        appended = true;
    });
    return appended;
}

void NativeIMAPClient::updateFlags(const MailAccount& account, std::string_view password, MailMailboxKind mailbox,
    std::uint32_t uid, std::uint32_t uidValidity, std::optional<bool> isRead, std::optional<bool> isStarred,
    const std::optional<std::string>& remoteFolderName) const
{
    if (uid == 0) {
        return;
    }
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        WriteBackSession(session).updateFlags({ mailbox, uid, uidValidity, remoteFolderName }, isRead, isStarred);
    });
}

void NativeIMAPClient::deleteOrArchive(const MailAccount& account, std::string_view password, MailMailboxKind mailbox,
    std::uint32_t uid, std::uint32_t uidValidity, bool archive,
    const std::optional<std::string>& remoteFolderName) const
{
    if (uid == 0) {
        return;
    }
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        WriteBackSession(session).moveTo({ mailbox, uid, uidValidity, remoteFolderName },
            archive ? MailMailboxKind::archive : MailMailboxKind::trash, true);
    });
}

void NativeIMAPClient::updateFlagsOfMessages(const MailAccount& account, std::string_view password,
    std::span<const IMAPMessageLocation> messages, std::optional<bool> isRead, std::optional<bool> isStarred) const
{
    if (!anyWithUID(messages)) {
        return;
    }
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        WriteBackSession writeBack(session);
        writeBackEach(messages, writeBack, [&](WriteBackSession& s, const IMAPMessageLocation& message) {
            s.updateFlags(message, isRead, isStarred);
        });
    });
}

struct IMAPKeptSession::State {
    explicit State(double timeoutSeconds)
        : transport(timeoutSeconds)
        , session(transport)
    {
    }

    MailNetworkTransport transport;
    IMAPSession session;
    // Whom it was opened for: the server, its security, the user, and a digest of the password
    // (a password changed here logs in anew, and is not kept in the clear for the while).
    std::string opener;
    // What the last round left (see WriteBackSession::Kept).
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::string> selected;
    std::optional<std::uint32_t> selectedValidity;
    std::chrono::steady_clock::time_point lastUsed;
};

IMAPKeptSession::IMAPKeptSession() = default;

IMAPKeptSession::~IMAPKeptSession() = default;

bool IMAPKeptSession::isOpen() const { return m_state != nullptr; }

std::optional<std::chrono::steady_clock::time_point> IMAPKeptSession::lastUsed() const
{
    return m_state ? std::optional(m_state->lastUsed) : std::nullopt;
}

void IMAPKeptSession::close() noexcept
{
    if (!m_state)
        return;
    try {
        m_state->transport.endBy(std::chrono::steady_clock::now() + std::chrono::seconds(3));
        m_state->session.runCommand("LOGOUT");
    } catch (...) {
        // Closed all the same: a server that drops the line at LOGOUT changes nothing.
    }
    m_state.reset();
}

namespace {

std::string keptSessionOpener(const MailAccount& account, std::string_view password)
{
    const std::string digest = reruvaz::ZirnChecksum::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    return reruvaz::text::trimWhitespaceAndNewlines(account.imapHost) + "\n" + std::to_string(account.imapPort) + "\n"
        + std::to_string(static_cast<int>(account.imapTLSMode)) + "\n" + account.username + "\n" + account.emailAddress
        + "\n" + std::to_string(static_cast<int>(account.authMethod)) + "\n" + digest;
}

} // namespace

void NativeIMAPClient::writeBackChanges(const MailAccount& account, std::string_view password,
    std::span<const IMAPWriteBackChange> changes, const IMAPWriteBackReport& report,
    std::optional<std::chrono::steady_clock::time_point> endBy, IMAPKeptSession* kept) const
{
    // A message without a UID is found by its Message-ID; one with neither waits, told so.
    const auto namesAMessage = [](const IMAPWriteBackChange& change) { return !change.messages.empty(); };
    if (std::none_of(changes.begin(), changes.end(), namesAMessage)) {
        for (std::size_t index = 0; index < changes.size(); ++index)
            report.done(index);
        return;
    }
    if (!kept) {
        withSession(
            account, password,
            [&](IMAPSession& session, const std::string&) {
                WriteBackSession writeBack(session);
                writeBackInOrder(writeBack, changes, report);
            },
            endBy);
        return;
    }
    const std::string opener = keptSessionOpener(account, password);
    if (kept->m_state && kept->m_state->opener != opener)
        kept->close();
    if (kept->m_state) {
        // A conversation the server ended meanwhile (its idle time-out, a restart) answers
        // nothing: a new one takes its place before any change is sent over it.
        try {
            kept->m_state->transport.endBy(endBy);
            requireOK(kept->m_state->session.runCommand("NOOP"), "NOOP");
        } catch (const MailNetworkError&) {
            kept->m_state.reset(); // closed without LOGOUT with its transport
        }
    }
    if (!kept->m_state) {
        auto state = std::make_unique<IMAPKeptSession::State>(m_timeoutSeconds);
        prepareSession(state->transport, state->session, account, m_openStream, endBy);
        try {
            state->session.connectAndLogin(account, password);
        } catch (const MailNetworkError& error) {
            throw error.withServer(serverOf(account));
        }
        state->opener = opener;
        kept->m_state = std::move(state);
    }
    IMAPKeptSession::State& state = *kept->m_state;
    try {
        WriteBackSession writeBack(
            state.session, WriteBackSession::Kept { state.capabilities, state.selected, state.selectedValidity });
        writeBackInOrder(writeBack, changes, report);
        WriteBackSession::Kept left = writeBack.kept();
        state.capabilities = std::move(left.capabilities);
        state.selected = std::move(left.selected);
        state.selectedValidity = left.selectedValidity;
    } catch (const MailNetworkError& error) {
        // Out of step or cut: what the conversation still holds cannot be trusted.
        kept->m_state.reset();
        throw error.withServer(serverOf(account));
    } catch (...) {
        kept->m_state.reset();
        throw;
    }
    state.transport.endBy(std::nullopt);
    state.lastUsed = std::chrono::steady_clock::now();
}

void NativeIMAPClient::moveMessagesAway(const MailAccount& account, std::string_view password,
    std::span<const IMAPMessageLocation> messages, bool archive,
    const std::function<void(const IMAPMovedMessage&)>& onMoved) const
{
    moveMessagesTo(account, password, messages, archive ? MailMailboxKind::archive : MailMailboxKind::trash, onMoved);
}

void NativeIMAPClient::moveMessagesTo(const MailAccount& account, std::string_view password,
    std::span<const IMAPMessageLocation> messages, MailMailboxKind destination,
    const std::function<void(const IMAPMovedMessage&)>& onMoved) const
{
    if (!anyWithUID(messages)) {
        return;
    }
    withSession(account, password, [&](IMAPSession& session, const std::string&) {
        WriteBackSession writeBack(session);
        writeBackEach(messages, writeBack, [&](WriteBackSession& s, const IMAPMessageLocation& message) {
            auto moved = s.moveTo(message, destination, false);
            if (moved && onMoved) {
                moved->index = static_cast<std::size_t>(&message - messages.data());
                onMoved(*moved);
            }
        });
    });
}

} // namespace zevezazi
