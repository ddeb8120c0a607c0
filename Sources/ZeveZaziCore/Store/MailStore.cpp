#include "ZeveZaziCore/Store/MailStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Files/AtomicFileWriter.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Processes/ProcessEnd.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ZeveZaziCore/Store/MailStoreChange.h"
#include "ZeveZaziCore/Store/MailStoreCoding.h"
#include "ZeveZaziCore/Store/MailStoreCompaction.h"
#include "ZeveZaziCore/Store/MailStoreError.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Store/MailStoreMessageRecords.h"
#include "ZeveZaziCore/Store/MailStoreTextFile.h"
#include "ZeveZaziCore/Store/MailStoreWrittenMessages.h"

namespace zevezazi {

namespace {

using nlohmann::json;

constexpr std::size_t maxSkippedRecordsLogged = 10;
// Faster than any rewrite of the messages file writes its new file: its steps measured 150-200 MB/s
// on a desktop machine (each record copied from the old file or encoded, then digested and
// written). What a quit's fold takes for hopeless before its first step.
constexpr double fastestRewriteBytesPerSecond = 1024.0 * 1024.0 * 1024.0;

std::string count(std::size_t value) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(value)); }

// What a failed record decode may say in the log: the field the record reader named, never a
// value (a record can hold a message body or a token). The readers' errors are "<key>: <reason>",
// and only the key comes from our code.
std::string failedField(const std::exception& error)
{
    if (dynamic_cast<const MailDecodingError*>(&error) == nullptr)
        return {};
    const std::string_view text = error.what();
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 64)
        return {};
    return " (field \"" + std::string(text.substr(0, colon)) + "\")";
}

// A record written without "id" (or with null) gets one derived at reading.
bool lacksId(const json& element)
{
    if (!element.is_object())
        return false;
    const auto found = element.find("id");
    return found == element.end() || found->is_null();
}

// Reads one stored record of type T.
template <class T> struct RecordDecoder {
    const MailDecodingContext& context;
    T operator()(json& element) const { return T::fromJSON(element, context); }
};

} // namespace

MailStore::MailStore(
    std::optional<std::filesystem::path> baseDirectory, reruvaz::ZirnAppLogger* logger, const reruvaz::Clock& clock)
    : m_baseDirectory(baseDirectory ? std::move(*baseDirectory) : reruvaz::xdg::dataHome() / "Davovav" / "ZeveZazi")
    , m_attachmentsDirectory(m_baseDirectory / "attachments")
    , m_logger(logger)
    , m_clock(&clock)
    , m_sliceBuffers(std::make_unique<storecoding::SliceBuffers>())
    , m_journalFile(m_baseDirectory / messagesJournalFileName)
{
}

MailStore::~MailStore() = default;

std::filesystem::path MailStore::filePath(std::string_view fileName) const { return m_baseDirectory / fileName; }

MailStoreProtectedFile MailStore::protectedFile(
    std::string_view fileName, MailStoreProtectedFile::Reason reason, std::error_code error) const
{
    return { filePath(fileName), reason, error, fileName == messagesFileName || fileName == messagesJournalFileName };
}

reruvaz::ZirnAppLogger& MailStore::logger() const
{
    return m_logger ? *m_logger : reruvaz::ZirnAppLogger::shared("ZeveZazi");
}

void MailStore::setState(std::string_view fileName, FileState state)
{
    const std::lock_guard lock(m_stateLock);
    m_fileStates.insert_or_assign(std::string(fileName), std::move(state));
}

MailStore::FileState MailStore::state(std::string_view fileName) const
{
    const std::lock_guard lock(m_stateLock);
    const auto found = m_fileStates.find(fileName);
    return found == m_fileStates.end() ? FileState {} : found->second;
}

// ---- loading ----

std::optional<std::string> MailStore::readDocument(std::string_view fileName, std::size_t maxBytes)
{
    auto result = reruvaz::readFile(filePath(fileName), maxBytes);
    if (result) {
        setState(fileName, {});
        return std::move(result).value();
    }
    if (result.error() == std::errc::no_such_file_or_directory) {
        setState(fileName, {});
        return std::nullopt;
    }
    keepUnloaded(fileName, result.error());
    return std::nullopt;
}

void MailStore::keepUnloaded(std::string_view fileName, const std::error_code& error)
{
    if (error == std::errc::file_too_large) {
        // Kept in place, it would block every later save of the file for good; set aside, the
        // application carries on with the default and the file's content is still there.
        setAsideUndecodable(fileName, "larger than the " + count(maxOtherFileBytes >> 20) + " MiB it may have");
        return;
    }
    const auto reason = error.message();
    const auto kept = protectedFile(fileName, MailStoreProtectedFile::Reason::unreadable, error);
    setState(fileName, { FileCondition::keptUnloaded, std::string(fileName) + " could not be read: " + reason, kept });
    logger().warn("Could not read " + std::string(fileName) + " (" + reason
            + "); using the default for now. The file is left as it is and will not be overwritten.",
        mailStoreLogCategory);
    m_notices.push_back(
        { MailStoreLoadNotice::Kind::unreadable, std::string(fileName), 0, std::nullopt, reason, kept });
}

void MailStore::setAsideUndecodable(std::string_view fileName, std::string_view reason)
{
    const auto moved = reruvaz::moveAsideCorruptFile(filePath(fileName), m_clock->now());
    if (moved) {
        setState(fileName, {});
        logger().warn(std::string(fileName) + " could not be decoded (" + std::string(reason) + "); moved aside to "
                + moved->string() + " and using the default.",
            mailStoreLogCategory);
        m_notices.push_back(
            { MailStoreLoadNotice::Kind::setAside, std::string(fileName), 0, *moved, std::string(reason) });
        return;
    }
    const auto why = moved.error().message();
    const auto kept = protectedFile(fileName, MailStoreProtectedFile::Reason::notMovableAside, moved.error());
    setState(fileName,
        { FileCondition::keptUnloaded,
            std::string(fileName) + " could not be decoded and could not be moved aside: " + why, kept });
    logger().error(std::string(fileName) + " could not be decoded (" + std::string(reason)
            + ") and could not be moved aside (" + why + "); using the default, and the file will not be overwritten.",
        mailStoreLogCategory);
    m_notices.push_back({ MailStoreLoadNotice::Kind::unreadable, std::string(fileName), 0, std::nullopt,
        std::string(reason) + "; could not be moved aside: " + why, kept });
}

void MailStore::keepDamagedCopy(std::string_view fileName, std::size_t kept, std::string_view reason)
{
    keepCopyAside(fileName,
        { MailStoreLoadNotice::Kind::damaged, std::string(fileName), kept, std::nullopt, std::string(reason) },
        std::string(fileName) + " is damaged (" + std::string(reason) + "); loaded the " + count(kept)
            + " whole records around the damage");
}

void MailStore::keepCopyAside(std::string_view fileName, MailStoreLoadNotice notice, const std::string& found)
{
    // Kept now rather than when the file is next replaced, so the user can be told where it lies;
    // a hard link costs neither time nor room, and the file itself stays in place until a save
    // replaces it with the records that loaded. The journal is written in place (a checkpoint is
    // appended before it goes), which would change a link with it: it is copied.
    const auto copy
        = reruvaz::copyAsideCorruptFile(filePath(fileName), m_clock->now(), fileName == messagesJournalFileName);
    if (copy) {
        setState(fileName, {});
        notice.keptCopy = *copy;
        logger().warn(found + "; the file as it was is kept as " + copy->string() + ".", mailStoreLogCategory);
    } else {
        setState(fileName, { FileCondition::backupNeeded, {} });
        logger().warn(found + "; a copy of the file as it was could not be made (" + copy.error().message()
                + "); it is tried again before the file is next saved.",
            mailStoreLogCategory);
    }
    m_notices.push_back(std::move(notice));
}

bool MailStore::hasNotice(std::string_view fileName) const
{
    return std::any_of(m_notices.begin(), m_notices.end(),
        [&](const MailStoreLoadNotice& notice) { return notice.fileName == fileName; });
}

bool MailStore::parseDocument(std::string_view fileName, std::string&& text, bool wantArray, json& document)
{
    auto parsed = reruvaz::readJson(text);
    if (!parsed) {
        // Only the reason and the offset reach the log, never the file's content.
        std::string().swap(text);
        setAsideUndecodable(fileName, "malformed JSON: " + parsed.error().message());
        return false;
    }
    document = std::move(parsed).value();
    std::string().swap(text); // the document holds everything now; halve the peak for big files
    if (wantArray ? document.is_array() : document.is_object())
        return true;
    document = nullptr;
    setAsideUndecodable(fileName, wantArray ? "not a JSON array" : "not a JSON object");
    return false;
}

template <class T, class Read>
std::vector<T> MailStore::loadRecords(
    std::string_view fileName, std::vector<T> fallback, Read read, const std::function<void(std::vector<T>&)>& handOver)
{
    using Outcome = storecoding::ArrayReadResult::Outcome;
    std::vector<T> records;
    std::size_t kept = 0;
    std::size_t skipped = 0;
    std::size_t index = 0;
    const RecordAdder<T> add = [&](const std::function<T()>& decode) {
        try {
            records.push_back(decode());
            ++kept;
            if (handOver)
                handOver(records);
        } catch (const std::exception& error) {
            // A few lines say which records and fields failed; a file of thousands of bad
            // records must not flood the log, so the rest only count towards the summary.
            if (++skipped <= maxSkippedRecordsLogged)
                logger().warn("Skipped record " + count(index) + " of " + std::string(fileName)
                        + ": it could not be decoded" + failedField(error) + ".",
                    mailStoreLogCategory);
        }
        ++index;
    };
    const storecoding::ArrayReadResult result = read(add);
    switch (result.outcome) {
    case Outcome::read:
        break;
    case Outcome::missing:
        setState(fileName, {});
        return fallback;
    case Outcome::unreadable:
        keepUnloaded(fileName, result.error);
        return fallback;
    case Outcome::stopped:
        // The caller, who stopped it, keeps the file from being written.
        return records;
    }
    if (result.damagedSpots == 0 && skipped == 0) {
        setState(fileName, {});
        return records;
    }
    // Only the reasons and offsets reach the log, never the file's content.
    std::string reason;
    if (result.firstDamage) {
        reason = result.damagedSpots == 1
            ? "malformed JSON: " + result.firstDamage->message()
            : count(result.damagedSpots) + " damaged places, the first: " + result.firstDamage->message();
    }
    if (skipped > 0)
        reason
            += (reason.empty() ? "" : "; ") + count(skipped) + " of " + count(index) + " records could not be decoded";
    if (kept == 0) {
        setAsideUndecodable(fileName, reason);
        return fallback;
    }
    keepDamagedCopy(fileName, kept, reason);
    return records;
}

template <class T, class Decode>
std::vector<T> MailStore::loadList(
    std::string_view fileName, std::size_t maxBytes, std::vector<T> fallback, Decode decode)
{
    return loadRecords<T>(fileName, std::move(fallback), [&](const RecordAdder<T>& add) {
        return storecoding::readJsonArray(
            filePath(fileName), maxBytes, [&](json&& element) { add([&] { return decode(element); }); });
    });
}

std::optional<std::vector<MailMessage>> MailStore::loadMessages(const MailDecodingContext& context,
    const std::function<void(std::vector<MailMessage>&)>& handOver, const std::stop_token& stop)
{
    std::optional<MailStoreJournal::FileIdentity> loaded;
    std::optional<std::uint64_t> digest;
    // Entries of a journal may change any record read before. A journal that holds only the room
    // made ahead for the next saves (as every start after the first finds it) changes nothing, and
    // the records go as they are read; one of whole entries is read first, and each record goes
    // once what the entries leave before it is known (see MailStoreJournal::Ahead); any other
    // (damaged, of another file) waits for the whole file, as every record does then.
    std::error_code journalProbe;
    const bool hasJournal = (std::filesystem::exists(filePath(messagesJournalFileName), journalProbe) || journalProbe)
        && MailStoreJournal::wholeEnd(filePath(messagesJournalFileName)) > 0;
    using HandOver = std::function<void(std::vector<MailMessage>&)>;
    std::unique_ptr<MailStoreJournal::Ahead> ahead;
    std::vector<MailMessage> settled;
    std::size_t givenAhead = 0;
    const HandOver throughJournal = [&](std::vector<MailMessage>& records) {
        if (!ahead)
            return; // every record waits for the journal
        ahead->add(std::move(records.back()));
        records.pop_back();
        ahead->settle(settled);
        if (settled.empty())
            return;
        const std::size_t settledCount = settled.size();
        handOver(settled);
        if (settled.empty())
            givenAhead += settledCount;
    };
    bool stopped = false;
    auto messages = loadRecords<MailMessage>(
        messagesFileName, {},
        [&](const RecordAdder<MailMessage>& add) {
            MailStoreMessageRecords records(context, add);
            auto result = storecoding::readJsonArray(
                filePath(messagesFileName), std::numeric_limits<std::size_t>::max(), records,
                [&](int fd) {
                    records.keepFile(MailStoreTextFile::keep(fd));
                    loaded = MailStoreJournal::identify(fd);
                    if (hasJournal && handOver && loaded)
                        ahead = MailStoreJournal::readAhead(filePath(messagesJournalFileName), context, *loaded, stop);
                },
                &digest, stop);
            stopped = result.outcome == storecoding::ArrayReadResult::Outcome::stopped;
            return result;
        },
        hasJournal ? throughJournal : handOver);
    if (stopped) {
        // Written now, the file would hold only the part read, and a fold would put the journal's
        // changes over that part: both wait for a loading that reads the file whole.
        m_messagesFileBytes = 0;
        m_messagesIdentity.reset();
        m_journalBytes = 0;
        m_journalKnown = false;
        m_journalFile.close();
        m_journalledMessages.reset();
        setState(messagesFileName,
            { FileCondition::keptUnloaded,
                "the reading of " + std::string(messagesFileName) + " was stopped before its end",
                protectedFile(messagesFileName, MailStoreProtectedFile::Reason::readingStopped, {}) });
        logger().info("Stopped reading " + std::string(messagesFileName) + " before its end; neither it nor "
                + std::string(messagesJournalFileName) + " is written until the next start reads it whole.",
            mailStoreLogCategory);
        return std::nullopt;
    }
    if (loaded)
        loaded->digest = digest;
    m_messagesFileBytes = loaded ? loaded->size : 0;
    m_messagesIdentity = hasNotice(messagesFileName) ? std::nullopt : loaded;
    if (ahead)
        finishJournalAhead(*ahead, settled, givenAhead, loaded);
    else
        applyJournal(messages, context, loaded);
    checkJournalEnd(ahead ? givenAhead + settled.size() : messages.size());
    return ahead ? std::move(settled) : messages;
}

void MailStore::resetJournalState()
{
    m_journalBytes = 0;
    m_journalKnown = false;
    m_journalFile.close();
    m_journalledMessages.reset();
    setState(messagesJournalFileName, {});
}

void MailStore::finishJournalAhead(MailStoreJournal::Ahead& ahead, std::vector<MailMessage>& rest, std::size_t given,
    const std::optional<MailStoreJournal::FileIdentity>& loaded)
{
    resetJournalState();
    // A messages file left unread is left with its journal, as apply() leaves it; what was handed
    // on stays shown, as it does without a journal.
    if (state(messagesFileName).condition == FileCondition::keptUnloaded) {
        rest.clear();
        return;
    }
    const auto result = ahead.finish(rest, loaded);
    if (result.outcome == MailStoreJournal::ReadResult::Outcome::read) {
        noteJournalRead(result, given + rest.size());
        return;
    }
    // The file was told apart from the one the journal was written over only once read whole
    // (changed in place, its size and time kept, or damaged): the journal's changes went on with
    // the records handed over before. The list as loaded stands and is saved whole, which lets the
    // journal go as a rewrite lets it go (a checkpoint naming the new file, then its removal).
    // Until then it stays in place, a copy of it kept aside now so that the person is told where
    // it lies: moved aside before that save, a kill in between left the next start on the file
    // without the changes shown, and without a word. A kill there now finds it again and says so
    // again, naming the same copy. (Where its whole entries end is left unknown: that save reads
    // it. No save appends to it: the list as loaded is not taken as stored.)
    const std::string reason = foreignJournalReason(result.outcome);
    keepCopyAside(messagesJournalFileName,
        { MailStoreLoadNotice::Kind::setAside, std::string(messagesJournalFileName), given + rest.size(), std::nullopt,
            reason },
        std::string(messagesJournalFileName) + " was " + reason
            + "; its changes went on with the messages handed over before that could be told, and it stays in "
              "place until the list as loaded is saved whole");
}

void MailStore::applyJournal(std::vector<MailMessage>& messages, const MailDecodingContext& context,
    const std::optional<MailStoreJournal::FileIdentity>& loaded)
{
    resetJournalState();
    // A messages file left unread is left with its journal: neither is written until it is read.
    if (state(messagesFileName).condition == FileCondition::keptUnloaded)
        return;
    // Over a damaged messages file too: a journal is applied only over the file it was written over.
    const auto result = MailStoreJournal::apply(filePath(messagesJournalFileName), messages, context, loaded);
    using Outcome = MailStoreJournal::ReadResult::Outcome;
    switch (result.outcome) {
    case Outcome::missing:
        m_journalKnown = true;
        return;
    case Outcome::unreadable: {
        // Saving the messages whole would let the journal go with changes nobody has read.
        const auto reason = result.error.message();
        const auto kept
            = protectedFile(messagesJournalFileName, MailStoreProtectedFile::Reason::unreadable, result.error);
        setState(messagesFileName,
            { FileCondition::keptUnloaded, std::string(messagesJournalFileName) + " could not be read: " + reason,
                kept });
        logger().warn("Could not read " + std::string(messagesJournalFileName) + " (" + reason
                + "); the messages are loaded without the changes it holds, and neither it nor "
                + std::string(messagesFileName) + " will be overwritten.",
            mailStoreLogCategory);
        m_notices.push_back({ MailStoreLoadNotice::Kind::unreadable, std::string(messagesJournalFileName), 0,
            std::nullopt, reason, kept });
        return;
    }
    case Outcome::otherFile:
    case Outcome::unproven:
        setAsideForeignJournal(messages.size(), result.outcome);
        return;
    case Outcome::read:
        break;
    }
    noteJournalRead(result, messages.size());
}

void MailStore::noteJournalRead(const MailStoreJournal::ReadResult& result, std::size_t kept)
{
    m_journalKnown = true;
    m_journalBytes = result.wholeBytes;
    // The messages the damaged entries held may be lost: counted as kept are the messages loaded.
    if (result.damagedSpots > 0)
        keepDamagedCopy(messagesJournalFileName, kept,
            count(result.damagedSpots) + " damaged places, the first at byte " + count(result.firstDamage));
}

namespace {

// Only the same file in place counts, never a copy of the same content: a file written whole with
// what the one before held lets the journal go.
MailStoreJournal::FileIdentity withoutDigest(MailStoreJournal::FileIdentity identity)
{
    identity.digest.reset();
    return identity;
}

} // namespace

void MailStore::checkJournalEnd(std::size_t kept)
{
    m_notedJournalEnd.reset();
    if (!m_journalKnown || !m_messagesIdentity || hasNotice(messagesJournalFileName))
        return;
    // None noted (a store from before it was), or not one (a checkpoint's text is some hundred
    // bytes): nothing to compare with.
    const auto text = reruvaz::readFile(filePath(journalEndFileName), 4096);
    if (!text)
        return;
    const auto noted = MailStoreJournal::checkpointCovers(*text, withoutDigest(*m_messagesIdentity), false);
    if (!noted || *noted <= m_journalBytes)
        return;
    const std::string reason = "its whole entries end at byte " + count(static_cast<std::size_t>(m_journalBytes))
        + ", where they reached byte " + count(static_cast<std::size_t>(*noted)) + " over the same "
        + std::string(messagesFileName) + " when the sync marks were last saved";
    MailStoreLoadNotice notice { MailStoreLoadNotice::Kind::shortened, std::string(messagesJournalFileName), kept,
        std::nullopt, "cut short: " + reason };
    std::error_code probe;
    if (m_journalBytes > 0 || std::filesystem::exists(filePath(messagesJournalFileName), probe) || probe) {
        keepCopyAside(messagesJournalFileName, std::move(notice),
            std::string(messagesJournalFileName) + " is cut short (" + reason + "); loaded the " + count(kept)
                + " messages its whole entries give");
        return;
    }
    // Nothing left to keep a copy of.
    logger().warn(std::string(messagesJournalFileName) + " is gone (" + reason + "); loaded the " + count(kept)
            + " messages of " + std::string(messagesFileName) + ".",
        mailStoreLogCategory);
    notice.reason = "gone: " + reason;
    m_notices.push_back(std::move(notice));
}

void MailStore::noteJournalEnd()
{
    // Not known (a loading stopped, a file kept unloaded), what was noted stays: over the file it
    // names, the journal has only grown since.
    if (!m_journalKnown || !m_messagesIdentity)
        return;
    auto text = MailStoreJournal::checkpointText(m_journalBytes, withoutDigest(*m_messagesIdentity));
    if (text == m_notedJournalEnd)
        return;
    try {
        writeText(journalEndFileName, text);
        m_notedJournalEnd = std::move(text);
    } catch (const std::exception& error) {
        // The marks are saved all the same: a journal lost later goes unnoticed, as before.
        logger().warn(
            std::string("Could not note where ") + std::string(messagesJournalFileName) + " ends: " + error.what(),
            mailStoreLogCategory);
    }
}

std::string MailStore::foreignJournalReason(MailStoreJournal::ReadResult::Outcome outcome) const
{
    return outcome == MailStoreJournal::ReadResult::Outcome::otherFile
        ? "written over another version of " + std::string(messagesFileName)
        : m_messagesFileBytes > 0
        ? "damaged where it names the version of " + std::string(messagesFileName) + " it was written over"
        : "found without the " + std::string(messagesFileName) + " it was written over";
}

void MailStore::setAsideForeignJournal(std::size_t kept, MailStoreJournal::ReadResult::Outcome outcome)
{
    const std::string reason = foreignJournalReason(outcome);
    const auto moved = reruvaz::moveAsideCorruptFile(filePath(messagesJournalFileName), m_clock->now());
    if (!moved) {
        // Left in place it would be cut and appended to by the next save: neither is written.
        const auto why = moved.error().message();
        const auto kept
            = protectedFile(messagesJournalFileName, MailStoreProtectedFile::Reason::notMovableAside, moved.error());
        setState(messagesFileName,
            { FileCondition::keptUnloaded,
                std::string(messagesJournalFileName) + " was " + reason + " and could not be moved aside: " + why,
                kept });
        logger().error(std::string(messagesJournalFileName) + " was " + reason + " and could not be moved aside (" + why
                + "); it is not applied, and neither it nor " + std::string(messagesFileName) + " will be overwritten.",
            mailStoreLogCategory);
        m_notices.push_back({ MailStoreLoadNotice::Kind::unreadable, std::string(messagesJournalFileName), 0,
            std::nullopt, reason + "; could not be moved aside: " + why, kept });
        return;
    }
    m_journalKnown = true;
    m_journalBytes = 0;
    logger().warn(std::string(messagesJournalFileName) + " was " + reason + "; not applied, moved aside to "
            + moved->string() + ".",
        mailStoreLogCategory);
    m_notices.push_back(
        { MailStoreLoadNotice::Kind::setAside, std::string(messagesJournalFileName), kept, *moved, reason });
}

std::vector<SharedMailMessage> MailStore::shareLoadedMessages(std::vector<MailMessage>&& loaded)
{
    std::vector<SharedMailMessage> shared;
    shared.reserve(loaded.size());
    for (MailMessage& message : loaded)
        shared.push_back(std::make_shared<const MailMessage>(std::move(message)));
    loaded.clear();
    adoptLoadedMessages(shared);
    return shared;
}

void MailStore::adoptLoadedMessages(std::span<const SharedMailMessage> loaded)
{
    if (std::exchange(m_loadedTakeable, false))
        rememberStored(loaded);
}

MailSettings MailStore::loadSettings()
{
    auto text = readDocument(settingsFileName, maxOtherFileBytes);
    if (!text)
        return MailSettings {};
    json document;
    if (!parseDocument(settingsFileName, std::move(*text), false, document))
        return MailSettings {};
    try {
        return MailSettings::fromJSON(document, MailDecodingContext { m_clock, reruvaz::randomUuidSource() });
    } catch (const std::exception& error) {
        setAsideUndecodable(settingsFileName, "settings could not be decoded" + failedField(error));
        return MailSettings {};
    }
}

void MailStore::removeStaleTemporaryFiles()
{
    // Each is a whole copy of its file (a messages file can be many megabytes); only a save cut
    // off between creating and renaming it leaves one, and no save runs while the store loads.
    std::vector<std::string_view> names(dataFileNames.begin(), dataFileNames.end());
    names.push_back(syncStateFileName);
    names.push_back(writeBacksFileName);
    names.push_back(messagesJournalFileName);
    names.push_back(journalEndFileName);
    names.push_back(sentCopiesFileName);
    names.push_back(outboxCommitFileName);
    const auto removed = reruvaz::removeStaleTemporaryFiles(m_baseDirectory, names);
    if (!removed)
        logger().warn("Could not remove the temporary files of interrupted saves in the data folder ("
                + removed.error().message() + ").",
            mailStoreLogCategory);
    else if (*removed > 0)
        logger().info("Removed " + reruvaz::number::formatInteger(static_cast<std::int64_t>(*removed))
                + " temporary files left behind by interrupted saves.",
            mailStoreLogCategory);
}

MailPersistenceSnapshot MailStore::loadAll()
{
    MailPersistenceSnapshot snapshot = loadAllButMessages();
    MailMessagesLoad rest = loadMessages(std::move(snapshot.syncMarks), [&](std::vector<MailMessage>&& arrived) {
        if (snapshot.messages.empty()) {
            snapshot.messages = std::move(arrived);
        } else {
            // Each batch is three times all the ones before: when the list must grow, room for
            // the next batch too, so that most messages are moved once.
            const std::size_t needed = snapshot.messages.size() + arrived.size();
            if (needed > snapshot.messages.capacity())
                snapshot.messages.reserve(4 * needed);
            std::move(arrived.begin(), arrived.end(), std::back_inserter(snapshot.messages));
        }
    });
    snapshot.syncMarks = std::move(rest.syncMarks);
    snapshot.notices.insert(snapshot.notices.end(), rest.notices.begin(), rest.notices.end());
    // In the store's order, as if the messages file had been read second.
    const auto rank = [](const MailStoreLoadNotice& notice) {
        const auto found = std::find(dataFileNames.begin(), dataFileNames.end(), notice.fileName);
        return found - dataFileNames.begin();
    };
    std::stable_sort(snapshot.notices.begin(), snapshot.notices.end(),
        [&](const MailStoreLoadNotice& a, const MailStoreLoadNotice& b) { return rank(a) < rank(b); });
    return snapshot;
}

MailPersistenceSnapshot MailStore::loadAllButMessages()
{
    m_notices.clear();
    m_compaction.reset(); // before its temporary file is removed with the others
    m_hasStored = false;
    m_stored.clear();
    m_storedIds.clear();
    removeStaleTemporaryFiles();
    const MailDecodingContext context { m_clock, reruvaz::randomUuidSource() };
    constexpr auto maxBytes = maxOtherFileBytes;

    MailPersistenceSnapshot snapshot;
    bool accountIdsDerived = false;
    snapshot.accounts = loadList<MailAccount>(accountsFileName, maxBytes, {}, [&](json& element) {
        const bool derived = lacksId(element);
        auto account = MailAccount::fromJSON(element, context);
        accountIdsDerived = accountIdsDerived || derived;
        return account;
    });
    snapshot.drafts = loadList<MailDraft>(draftsFileName, maxBytes, {}, RecordDecoder<MailDraft> { context });
    snapshot.rules = loadList<MailRule>(rulesFileName, maxBytes, {}, RecordDecoder<MailRule> { context });
    snapshot.settings = loadSettings();
    // The starter sets speak the language of the settings as loaded; default settings follow
    // the current interface language, and so do settings stored as following the system.
    const auto language = snapshot.settings.language.resolvedLanguage();
    snapshot.labels = loadList<MailLabel>(
        labelsFileName, maxBytes, MailLabel::starterDefaults(language), RecordDecoder<MailLabel> { context });
    snapshot.templates = loadList<MailTemplate>(
        templatesFileName, maxBytes, MailTemplate::starterDefaults(language), RecordDecoder<MailTemplate> { context });
    snapshot.contacts = loadList<MailContact>(contactsFileName, maxBytes, {}, RecordDecoder<MailContact> { context });
    const auto texts = [&](std::string_view fileName) {
        return loadList<std::string>(fileName, maxBytes, {}, [](json& element) {
            if (!element.is_string())
                throw MailDecodingError("element", "expected a string");
            return std::move(element.get_ref<std::string&>());
        });
    };
    snapshot.vipEmails = texts(vipEmailsFileName);
    snapshot.blockedSenders = texts(blockedSendersFileName);
    snapshot.mutedThreadIDs = texts(mutedThreadsFileName);
    snapshot.scheduledDrafts
        = loadList<MailDraft>(scheduledDraftsFileName, maxBytes, {}, RecordDecoder<MailDraft> { context });
    snapshot.followUps = loadList<MailFollowUpReminder>(
        followUpsFileName, maxBytes, {}, RecordDecoder<MailFollowUpReminder> { context });
    // Only a missing file is derived (from the messages, by loadMessages); one that is there but
    // unreadable is kept and refused as any other file.
    std::error_code probe;
    m_syncMarksStored = std::filesystem::exists(filePath(syncStateFileName), probe) || probe;
    if (m_syncMarksStored)
        snapshot.syncMarks = loadList<MailFolderSyncMark>(
            syncStateFileName, maxBytes, {}, RecordDecoder<MailFolderSyncMark> { context });
    snapshot.pendingWriteBacks = loadList<MailPendingWriteBack>(
        writeBacksFileName, maxBytes, {}, RecordDecoder<MailPendingWriteBack> { context });
    snapshot.sentCopies
        = loadList<MailSentCopy>(sentCopiesFileName, maxBytes, {}, RecordDecoder<MailSentCopy> { context });
    m_outboxTexts = {};
    finishOutboxCommit(snapshot);

    if (accountIdsDerived) {
        try {
            saveAccounts(snapshot.accounts);
            logger().info("Stored the derived ids of accounts saved without one.", mailStoreLogCategory);
        } catch (const std::exception& error) {
            // The derived id depends only on the stored JSON, so the next loading finds it again.
            logger().warn(
                std::string("Could not store the derived account ids: ") + error.what(), mailStoreLogCategory);
        }
    }
    snapshot.notices = std::exchange(m_notices, {});
    return snapshot;
}

MailMessagesLoad MailStore::loadMessages(std::vector<MailFolderSyncMark> syncMarks,
    const std::function<void(std::vector<MailMessage>&&)>& arrived, const std::stop_token& stop)
{
    m_notices.clear();
    const MailDecodingContext context { m_clock, reruvaz::randomUuidSource() };
    std::error_code messagesProbe;
    const bool messagesFileThere = std::filesystem::exists(filePath(messagesFileName), messagesProbe) || messagesProbe;
    // The marks need only the lowest and highest UID of each folder: those messages' places are
    // kept, not the messages, which go to `arrived` as they are read.
    std::vector<MailMessage> folderEnds;
    const auto noteFolderEnds = [&](const MailMessage& message) {
        if (message.uid == 0 || !message.remoteFolderName)
            return;
        const auto sameFolder = [&](const MailMessage& end) {
            return end.accountID == message.accountID && end.remoteFolderName == message.remoteFolderName;
        };
        const auto found = std::find_if(folderEnds.begin(), folderEnds.end(), sameFolder);
        if (found == folderEnds.end()) {
            MailMessage end;
            end.accountID = message.accountID;
            end.remoteFolderName = message.remoteFolderName;
            end.uid = message.uid;
            folderEnds.push_back(end);
            folderEnds.push_back(std::move(end));
            return;
        }
        found->uid = std::min(found->uid, message.uid);
        std::next(found)->uid = std::max(std::next(found)->uid, message.uid);
    };
    // For each stored mark, how many of its folder's messages have a UID it covers (from its
    // lowest UID, or 1 when that is not known, up to its highest): fewer than when the server
    // was last asked for what is missing means stored mail was lost (a journal gone, or cut).
    std::vector<std::size_t> storedInRange(syncMarks.size(), 0);
    const auto countInRange = [&](const MailMessage& message) {
        if (message.uid == 0 || !message.remoteFolderName)
            return;
        for (std::size_t i = 0; i < syncMarks.size(); ++i) {
            const MailFolderSyncMark& mark = syncMarks[i];
            if (message.uid <= mark.highestUID && message.uid >= std::max<std::uint32_t>(mark.lowestUID, 1)
                && mark.accountID == message.accountID
                && MailFolderSyncMark::sameFolder(mark.folder, *message.remoteFolderName)) {
                ++storedInRange[i];
                return;
            }
        }
    };
    // A small batch first, so that the first mail shows at once, then each three times all the
    // ones before: a receiver that regroups everything it holds at each batch does at most a
    // third more work than grouping the whole mailbox once.
    std::size_t batchSize = 1'000;
    std::size_t handedOver = 0;
    const auto handOver = [&](std::vector<MailMessage>& records) {
        if (records.size() < batchSize)
            return;
        for (const MailMessage& message : records) {
            noteFolderEnds(message);
            countInRange(message);
        }
        handedOver += records.size();
        arrived(std::exchange(records, {}));
        batchSize = 3 * handedOver;
        // Room for the whole next batch at once: a record is over a kilobyte, and moving every one
        // again each time the batch doubles was most of the load (pages of a large store's last
        // batch that are never filled are never touched).
        records.reserve(batchSize);
    };
    std::optional<std::vector<MailMessage>> read = loadMessages(context, handOver, stop);
    if (!read) {
        // The marks settled against a part of the mail would ask for what is stored already, or
        // pass over what is missing: they stay as stored.
        m_loadedTakeable = false;
        return { std::move(syncMarks), std::exchange(m_notices, {}), true };
    }
    std::vector<MailMessage> last = std::move(*read);
    m_loadedTakeable = !hasNotice(messagesFileName) && !hasNotice(messagesJournalFileName)
        && state(messagesFileName).condition == FileCondition::writable;
    for (const MailMessage& message : last) {
        noteFolderEnds(message);
        countInRange(message);
    }
    if (!last.empty())
        arrived(std::move(last));
    // Only what is gone counts: an unreadable file is kept and its mail is still there. Damage in
    // the journal counts as in the file, and so does a journal found shortened: the entries it
    // cost may have held mail.
    const bool messagesLost
        = !messagesFileThere || std::any_of(m_notices.begin(), m_notices.end(), [](const MailStoreLoadNotice& notice) {
              return (notice.fileName == messagesFileName || notice.fileName == messagesJournalFileName)
                  && notice.kind != MailStoreLoadNotice::Kind::unreadable;
          });
    bool marksChanged = false;
    if (!m_syncMarksStored)
        syncMarks = deriveSyncMarks(folderEnds);
    else if (!messagesLost) {
        // What no notice can tell: a mark standing over mail that is not stored (the journal
        // removed beside an older messages file, as a copy of the .json files alone leaves it).
        for (std::size_t i = 0; i < syncMarks.size(); ++i) {
            MailFolderSyncMark& mark = syncMarks[i];
            if (mark.refetchMissing && mark.refetchMessageIDs.empty())
                continue;
            // A mark that never noted where its folder begins learns it from the lowest stored
            // UID (settleSyncMarks): counted from there.
            MailFolderSyncMark counted = mark;
            if (counted.lowestUID == 0) {
                const auto lowest = std::find_if(folderEnds.begin(), folderEnds.end(), [&](const MailMessage& end) {
                    return end.accountID == mark.accountID && end.remoteFolderName
                        && MailFolderSyncMark::sameFolder(*end.remoteFolderName, mark.folder);
                });
                counted.lowestUID = lowest == folderEnds.end() ? 0 : lowest->uid;
            }
            if (!counted.hasUnconfirmedGaps(storedInRange[i]))
                continue;
            logger().warn("The stored messages of a folder miss " + count(counted.missingUIDs(storedInRange[i]))
                    + " UIDs under its sync mark; the next sync fetches again what the server still holds.",
                mailStoreLogCategory);
            // The server's flags as last read stay: gaps no notice told of are mostly mail the
            // server expunged after the last check, and taking the server's flags would undo what
            // was changed here only (a star whose write-back failed) at such a start.
            mark.refetchMissing = true;
            mark.refetchMessageIDs.clear();
            marksChanged = true;
        }
    }
    // A journal left unread may hold flag changes that reached the server before it became
    // unreadable: the marks' record of the server's flags would keep them from coming back once
    // the person moved it away as told, so the next read takes the server's flags instead (a
    // change still stored for the server stands over them). Its mail is not lost: it is still there.
    const bool journalUnread = std::any_of(m_notices.begin(), m_notices.end(), [](const MailStoreLoadNotice& notice) {
        return notice.fileName == messagesJournalFileName && notice.kind == MailStoreLoadNotice::Kind::unreadable;
    });
    if (journalUnread && !messagesLost) {
        for (MailFolderSyncMark& mark : syncMarks) {
            if (mark.highestUID > 0 && !mark.takeServerFlags) {
                mark.forgetServerFlags();
                marksChanged = true;
            }
        }
    }
    if (settleSyncMarks(syncMarks, folderEnds, messagesLost) || marksChanged) {
        // At once: quitting before the first save must not lose what the marks now ask for.
        try {
            saveSyncMarks(syncMarks);
        } catch (const std::exception& error) {
            // Held in memory all the same; the next save of the marks tries again.
            logger().warn(std::string("Could not store the settled sync marks: ") + error.what(), mailStoreLogCategory);
        }
    }
    return { std::move(syncMarks), std::exchange(m_notices, {}) };
}

// ---- saving ----

void MailStore::keepOriginalAside(std::string_view fileName)
{
    const auto kept = reruvaz::copyAsideCorruptFile(filePath(fileName), m_clock->now());
    if (kept) {
        logger().info("Kept the original of " + std::string(fileName) + " as " + kept->filename().string()
                + " before replacing it.",
            mailStoreLogCategory);
        return;
    }
    if (kept.error() == std::errc::no_such_file_or_directory)
        return; // gone since loading: nothing left to keep
    throw MailStoreError::backupFailed(filePath(fileName), kept.error());
}

template <class Write> void MailStore::replaceFile(std::string_view fileName, Write&& write)
{
    createDataFolder();
    const auto path = filePath(fileName);
    const auto current = state(fileName);
    if (current.condition == FileCondition::keptUnloaded) {
        refuseKeptUnloaded(fileName);
    } else if (current.condition == FileCondition::backupNeeded) {
        keepOriginalAside(fileName);
        setState(fileName, {}); // kept once, even if the write below fails
    }
    // The new text goes into a temporary file as it is made; only the rename at the end replaces
    // the file, so a failure or a kill at any moment leaves the old version whole. An exception
    // from the encoding (a text that is not UTF-8) removes the temporary file on its way out.
    auto file = reruvaz::AtomicFileWriter::create(path);
    std::error_code error = file ? write(*file) : file.error();
    if (!error && fileName != messagesFileName && file->written() > maxOtherFileBytes)
        throw MailStoreError::tooLarge(fileName, file->written() >> 20, maxOtherFileBytes >> 20);
    if (!error)
        error = file->commit();
    if (error)
        throw std::filesystem::filesystem_error("Could not write " + std::string(fileName), path, error);
    setState(fileName, {});
}

void MailStore::refuseKeptUnloaded(std::string_view fileName) const
{
    const auto current = state(fileName);
    if (current.condition != FileCondition::keptUnloaded)
        return;
    struct stat info { };
    if (::lstat(filePath(fileName).c_str(), &info) == 0 || errno != ENOENT)
        throw MailStoreError::fileKeptUnloaded(current.protectedFile, current.reason);
    // Moved away or deleted by the user since: nothing there can be lost any more.
}

void MailStore::createDataFolder() const
{
    if (const auto error = reruvaz::createPrivateDirectory(m_baseDirectory))
        throw std::filesystem::filesystem_error("Could not create the data folder", m_baseDirectory, error);
}

void MailStore::writeDocument(std::string_view fileName, const json& document)
{
    writeText(fileName, reruvaz::writeJson(document, reruvaz::JsonStyle::pretty));
}

void MailStore::writeText(std::string_view fileName, std::string_view text)
{
    replaceFile(fileName, [&](reruvaz::AtomicFileWriter& file) { return file.write(text); });
}

namespace {

template <class T> void writeRecord(reruvaz::JsonPrettyWriter& writer, const T& record)
{
    writer.value(record.toJSON());
}

json sortedTexts(std::vector<std::string>&& texts)
{
    std::stable_sort(texts.begin(), texts.end());
    return json(std::move(texts));
}

} // namespace

template <class Records> void MailStore::writeRecords(std::string_view fileName, const Records& records)
{
    replaceFile(fileName, [&](reruvaz::AtomicFileWriter& file) {
        return storecoding::writeJsonArray(file, std::size(records),
            [&](reruvaz::JsonPrettyWriter& writer, std::size_t index) { writeRecord(writer, records[index]); });
    });
}

void MailStore::saveAccounts(const std::vector<MailAccount>& accounts) { writeRecords(accountsFileName, accounts); }

void MailStore::saveMessages(const std::vector<MailMessage>& messages)
{
    m_compaction.reset();
    std::uint64_t written = 0;
    replaceFile(messagesFileName, [&](reruvaz::AtomicFileWriter& file) {
        file.digestContent(); // named by the journal's checkpoints
        auto error = storecoding::writeJsonArray(
            file, messages.size(),
            [&](reruvaz::JsonPrettyWriter& writer, std::size_t index) { messages[index].writeJSON(writer); },
            storecoding::defaultEncoderThreads(), storecoding::defaultSliceElements, {}, m_sliceBuffers.get());
        if (!error)
            error = checkpointJournal(file);
        written = file.written();
        return error;
    });
    m_messagesFileBytes = written;
    m_messagesIdentity = m_pendingIdentity;
    dropJournal();
    m_hasStored = false;
    m_stored.clear();
    m_storedIds.clear();
}

void MailStore::saveSharedMessages(std::span<const SharedMailMessage> messages, RewriteStep rewriteStep)
{
    saveMessagesChange(messages, std::nullopt, rewriteStep);
}

void MailStore::saveSharedMessages(
    std::span<const SharedMailMessage> messages, std::span<const std::size_t> changedPlaces, RewriteStep rewriteStep)
{
    saveMessagesChange(messages, KnownPlaces { changedPlaces, false }, rewriteStep);
}

void MailStore::saveSharedMessagesWithout(
    std::span<const SharedMailMessage> messages, std::span<const std::size_t> removedPlaces, RewriteStep rewriteStep)
{
    saveMessagesChange(messages, KnownPlaces { removedPlaces, true }, rewriteStep);
}

void MailStore::saveMessagesChange(
    std::span<const SharedMailMessage> messages, const std::optional<KnownPlaces>& known, RewriteStep rewriteStep)
{
    if (m_hasStored && appendChange(messages, known, rewriteStep))
        return;
    m_compaction.reset();
    // A message the last save wrote as the very same object is copied from the file it wrote, byte
    // for byte its encoding: during a catch-up nearly every message of each save is such a one.
    const MailStoreWrittenMessages* earlier
        = m_writtenMessages && m_writtenMessages->isUnchanged() ? m_writtenMessages.get() : nullptr;
    // And one the journal holds, as the messages file would.
    const MailStoreWrittenMessages* journalled
        = m_journalledMessages && m_journalledMessages->isUnchanged() ? m_journalledMessages.get() : nullptr;
    std::vector<MailStoreWrittenMessages::Place> places(messages.size());
    reruvaz::UniqueFd written;
    std::uint64_t writtenBytes = 0;
    replaceFile(messagesFileName, [&](reruvaz::AtomicFileWriter& file) {
        file.digestContent(); // named by the journal's checkpoints
        auto error = storecoding::writeJsonArray(
            file, messages.size(),
            [&](reruvaz::JsonPrettyWriter& writer, std::size_t index) {
                if ((!earlier || !earlier->copy(messages[index], writer))
                    && (!journalled || !journalled->copy(messages[index], writer)))
                    messages[index]->writeJSON(writer);
            },
            storecoding::defaultEncoderThreads(), storecoding::defaultSliceElements,
            [&](std::size_t index, std::uint64_t offset, std::size_t length) {
                places[index] = { offset, length };
            },
            m_sliceBuffers.get());
        if (!error)
            error = checkpointJournal(file);
        if (!error)
            written = file.readingDescriptor();
        writtenBytes = file.written();
        return error;
    });
    m_messagesFileBytes = writtenBytes;
    m_messagesIdentity = m_pendingIdentity;
    dropJournal();
    rememberStored(messages);
    // A failed save leaves the texts of the earlier one usable: its file is kept as it was written.
    if (auto kept = MailStoreWrittenMessages::keep(std::move(written), messages, places))
        m_writtenMessages = std::move(kept);
}

bool MailStore::rememberStored(std::span<const SharedMailMessage> messages)
{
    m_storedIds.clear();
    m_storedIds.reserve(messages.size());
    for (const SharedMailMessage& message : messages)
        m_storedIds.push_back(message->id);
    std::sort(m_storedIds.begin(), m_storedIds.end());
    // Changes are applied by id: a list with an id twice is written whole every time.
    m_hasStored = std::adjacent_find(m_storedIds.begin(), m_storedIds.end()) == m_storedIds.end();
    if (m_hasStored)
        m_stored.assign(messages.begin(), messages.end());
    else {
        m_stored.clear();
        m_storedIds.clear();
    }
    return m_hasStored;
}

namespace {

// The stored ids after `change`: its removed ones gone, its added ones in.
void applyToIds(std::vector<reruvaz::Uuid>& ids, const MailStoreChange& change)
{
    std::vector<reruvaz::Uuid> removed = change.removed;
    std::vector<reruvaz::Uuid> added;
    for (const auto& put : change.puts) {
        if (!put.replaces)
            added.push_back(put.message->id);
    }
    if (removed.empty() && added.empty())
        return;
    std::sort(removed.begin(), removed.end());
    std::sort(added.begin(), added.end());
    std::vector<reruvaz::Uuid> kept;
    kept.reserve(ids.size());
    std::set_difference(ids.begin(), ids.end(), removed.begin(), removed.end(), std::back_inserter(kept));
    ids.clear();
    ids.reserve(kept.size() + added.size());
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(ids));
}

} // namespace

namespace {

// Notes where the save that appended at `at` to `file` put the texts of `change`'s records
// (`places`, one per put) in `journalled`: only for the very file the entries went into, and only
// while no entry went over the texts known (a journal cut short under the store is appended to
// where its whole entries end).
void keepJournalledTexts(std::shared_ptr<MailStoreWrittenMessages>& journalled, const MailStoreJournalFile& file,
    std::uint64_t at, const MailStoreChange& change, std::span<const MailStoreWrittenMessages::Place> places)
{
    auto journal = file.readingDescriptor();
    if (journalled && (!journal || at < journalled->end() || !journalled->reads(journal.get())))
        journalled.reset();
    if (!journalled && journal)
        journalled = MailStoreWrittenMessages::keepGrowing(std::move(journal));
    if (!journalled)
        return;
    std::vector<SharedMailMessage> records;
    records.reserve(change.puts.size());
    for (const auto& put : change.puts)
        records.push_back(put.message);
    journalled->add(records, places);
}

} // namespace

bool MailStore::appendChange(
    std::span<const SharedMailMessage> messages, const std::optional<KnownPlaces>& known, RewriteStep rewriteStep)
{
    if (state(messagesFileName).condition != FileCondition::writable || !isMessagesFileAsKnown())
        return false;
    // Past half the list, writing it whole costs less than twice what the journal would, and the
    // journal's records would be written again by the rewrite soon after. Below, an addition of
    // any size (an import) goes to the journal: a save writes what changed, not the mailbox.
    const std::size_t maxRecords = std::max<std::size_t>(64, messages.size() / 2);
    std::optional<MailStoreChange> change;
    if (known && known->removed)
        change = MailStoreChange::withoutPlaces(m_stored, messages, known->places);
    else if (known)
        change = MailStoreChange::atPlaces(m_stored, messages, known->places);
    const bool removedAtPlaces = known && known->removed && change;
    if (!change)
        change = MailStoreChange::between(m_stored, m_storedIds, messages, maxRecords);
    // A list sorted anew (an import into a list that was not in date order) moves every record:
    // its new order is written as ids, not as the records.
    if (!change)
        change = MailStoreChange::reordered(m_stored, m_storedIds, messages, maxRecords);
    if (!change || change->puts.size() + change->removed.size() > maxRecords)
        return false;
    if (change->empty())
        return true;
    const std::uint64_t at = journalEnd();
    // A sync's save folds a journal that has grown as large as the messages file at once (see
    // advanceCompaction): one that would grow it so far writes the file whole instead. That is the
    // same new file, with each new record encoded once and on every encoder, where appending and
    // then folding encoded the new records twice, the second time on one thread.
    if (rewriteStep == RewriteStep::betweenSaves
        && at + estimatedEntryBytes(*change, at) >= std::max(m_pace.minJournalBytes, m_messagesFileBytes))
        return false;
    createDataFolder();
    std::uint64_t appended = 0;
    std::vector<MailStoreWrittenMessages::Place> places(change->puts.size());
    auto error = m_journalFile.beginAppend(at);
    if (!error && at == 0) {
        // A new journal names the messages file its entries go over.
        const auto base = MailStoreJournal::baseEntry(*m_messagesIdentity);
        appended += base.size();
        error = m_journalFile.addEntry(base);
    }
    if (!error) {
        try {
            error = MailStoreJournal::encodeEntries(
                *change, m_pace.entryRecords,
                [&](std::string_view entry) {
                    appended += entry.size();
                    return m_journalFile.addEntry(entry);
                },
                m_sliceBuffers.get(),
                [&](std::size_t put, std::size_t offset, std::size_t length) {
                    places[put] = { at + appended + offset, length };
                });
        } catch (...) {
            // The entries written so far are cut away at the next append: the save failed.
            m_journalFile.close();
            throw;
        }
        if (error)
            m_journalFile.close();
        else
            error = m_journalFile.endAppend();
    }
    if (error) {
        logger().warn("Could not append to " + std::string(messagesJournalFileName) + " (" + error.message()
                + "); writing " + std::string(messagesFileName) + " whole instead.",
            mailStoreLogCategory);
        return false;
    }
    m_journalBytes = at + appended;
    m_journalKnown = true;
    keepJournalledTexts(m_journalledMessages, m_journalFile, at, *change, places);
    const bool reshaped = !change->removed.empty() || !change->order.empty()
        || std::any_of(change->puts.begin(), change->puts.end(), [](const auto& put) { return !put.replaces; });
    if (removedAtPlaces) {
        keepRemovalStoredAt(known->places, std::move(change->removed));
    } else if (reshaped) {
        if (change->puts.empty() && change->order.empty())
            keepRemovalStored(messages);
        else
            m_stored.assign(messages.begin(), messages.end());
        applyToIds(m_storedIds, *change);
    } else {
        for (const auto& put : change->puts)
            m_stored[put.index] = put.message;
    }
    advanceCompaction(appended, rewriteStep);
    return true;
}

void MailStore::keepRemovalStored(std::span<const SharedMailMessage> messages)
{
    // Records removed alone: `messages` is the stored list without them, in its order. Closed up
    // in one pass that moves the pointers it keeps, where a copy of the list would count a
    // reference in each of a million records scattered over the heap (some 50 ms).
    std::size_t kept = 0;
    for (std::size_t from = 0; from < m_stored.size(); ++from) {
        if (kept < messages.size() && m_stored[from].get() == messages[kept].get()) {
            if (kept != from)
                m_stored[kept] = std::move(m_stored[from]);
            ++kept;
        }
    }
    m_stored.resize(kept);
    if (kept != messages.size())
        m_stored.assign(messages.begin(), messages.end()); // not the list without them after all
}

void MailStore::keepRemovalStoredAt(std::span<const std::size_t> places, std::vector<reruvaz::Uuid> removed)
{
    // Closed up run by run past the first place, and the ids taken out where they stand in their
    // order: no record is read, and nothing is allocated the size of the list.
    const auto closeUp = [](auto& list, std::span<const std::size_t> at) {
        if (at.empty())
            return;
        auto to = list.begin() + static_cast<std::ptrdiff_t>(at.front());
        for (std::size_t k = 0; k < at.size(); ++k) {
            const auto from = list.begin() + static_cast<std::ptrdiff_t>(at[k] + 1);
            const auto end = k + 1 < at.size() ? list.begin() + static_cast<std::ptrdiff_t>(at[k + 1]) : list.end();
            to = std::move(from, end, to);
        }
        list.erase(to, list.end());
    };
    closeUp(m_stored, places);
    std::vector<std::size_t> idPlaces;
    idPlaces.reserve(removed.size());
    for (const reruvaz::Uuid& id : removed)
        idPlaces.push_back(static_cast<std::size_t>(
            std::lower_bound(m_storedIds.begin(), m_storedIds.end(), id) - m_storedIds.begin()));
    std::sort(idPlaces.begin(), idPlaces.end());
    closeUp(m_storedIds, idPlaces);
}

bool MailStore::isMessagesFileAsKnown() const
{
    // The journal holds changes to one version of the messages file: one that is gone, or that
    // another program replaced or changed since, is written whole instead.
    if (!m_messagesIdentity)
        return false;
    struct stat info { };
    if (::stat(filePath(messagesFileName).c_str(), &info) != 0)
        return false;
    return static_cast<std::uint64_t>(info.st_dev) == m_messagesIdentity->device
        && static_cast<std::uint64_t>(info.st_ino) == m_messagesIdentity->inode
        && static_cast<std::uint64_t>(info.st_size) == m_messagesIdentity->size
        && static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000u
            + static_cast<std::uint64_t>(info.st_mtim.tv_nsec)
        == m_messagesIdentity->modified;
}

std::uint64_t MailStore::journalEnd() const
{
    if (m_journalKnown)
        return m_journalBytes;
    // Never loaded: the journal may end in room made ahead, which the next entry goes over.
    return MailStoreJournal::wholeEnd(filePath(messagesJournalFileName));
}

std::error_code MailStore::checkpointJournal(const reruvaz::AtomicFileWriter& file)
{
    const auto fd = file.readingDescriptor();
    auto identity = fd ? MailStoreJournal::identify(fd.get()) : std::nullopt;
    if (identity)
        identity->digest = file.contentDigest();
    m_pendingIdentity = identity;
    std::error_code error;
    // Twice at most: a journal that another program removed or cut since it was read takes its
    // checkpoint where its whole entries end now (the new file holds every change either way),
    // instead of failing this save and every later one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            m_journalKnown = false;
        const std::uint64_t at = journalEnd();
        if (at == 0) {
            m_journalBytes = 0;
            m_journalKnown = true;
            return {};
        }
        if (!identity)
            return std::make_error_code(std::errc::io_error);
        const auto entry = MailStoreJournal::encodeCheckpoint(at, *identity);
        error = m_journalFile.append(at, entry);
        if (!error) {
            m_journalBytes = at + entry.size();
            m_journalKnown = true;
            return {};
        }
    }
    return error;
}

void MailStore::dropJournal()
{
    m_journalledMessages.reset();
    if (m_journalKnown && m_journalBytes == 0)
        return;
    m_journalFile.close();
    if (state(messagesJournalFileName).condition == FileCondition::backupNeeded) {
        try {
            keepOriginalAside(messagesJournalFileName);
            setState(messagesJournalFileName, {});
        } catch (const std::exception& error) {
            // Left in place: its checkpoint keeps it from being applied to the new file again.
            logger().warn(std::string("Kept ") + std::string(messagesJournalFileName) + ": " + error.what(),
                mailStoreLogCategory);
            return;
        }
    }
    if (const auto error = MailStoreJournal::keepOnly(filePath(messagesJournalFileName), 0, 0)) {
        logger().warn("Could not remove " + std::string(messagesJournalFileName) + " (" + error.message()
                + "); its checkpoint keeps it from being applied to the new " + std::string(messagesFileName) + ".",
            mailStoreLogCategory);
        return;
    }
    m_journalBytes = 0;
    m_journalKnown = true;
}

std::uint64_t MailStore::estimatedEntryBytes(const MailStoreChange& change, std::uint64_t journalBytes) const
{
    // The records stored so far, in the file and the journal, are what the change's records are
    // likely to weigh; an id removed or reordered is a line.
    constexpr std::uint64_t idBytes = 48;
    const std::uint64_t storedBytes = m_messagesFileBytes + journalBytes;
    const std::uint64_t perRecord = storedBytes / std::max<std::size_t>(m_stored.size(), 1);
    return change.puts.size() * perRecord + (change.removed.size() + change.order.size()) * idBytes;
}

bool MailStore::isCompactionDue() const
{
    const std::uint64_t due
        = std::max(m_pace.minJournalBytes, m_messagesFileBytes / std::max<std::uint64_t>(m_pace.fileShare, 1));
    return m_compaction || m_journalBytes > due;
}

void MailStore::advanceCompaction(std::uint64_t appendedBytes, RewriteStep rewriteStep)
{
    if (!isCompactionDue())
        return;
    // A step copies up to 64 MiB of the file, which a catch-up's save would wait for while its
    // change is stored already. A journal as large as the file is folded by the save even so: its
    // replay at the next start would cost more than the rewrite.
    if (rewriteStep == RewriteStep::betweenSaves
        && m_journalBytes < std::max(m_pace.minJournalBytes, m_messagesFileBytes))
        return;
    // The changes are in the journal already: a failed step only puts the rewrite off.
    // However much was appended, a save writes no more than maxStepBytes of the new file: the
    // rewrite of a large addition (an import) is spread over the saves after it, or done at quit.
    const std::uint64_t step = appendedBytes > m_pace.maxStepBytes / std::max<std::uint64_t>(m_pace.stepPerEntryByte, 1)
        ? m_pace.maxStepBytes
        : appendedBytes * m_pace.stepPerEntryByte;
    runCompaction(std::max(m_pace.minStepBytes, step), "it is tried again at a later save");
}

bool MailStore::runCompaction(
    std::uint64_t stepBytes, std::string_view otherwise, const std::stop_token& stop, bool quitting)
{
    try {
        if (!m_compaction)
            m_compaction = MailStoreCompaction::start(
                filePath(messagesFileName), m_stored, m_journalBytes, m_writtenMessages, m_journalledMessages);
        if (m_compaction->step(stepBytes, stop))
            completeCompaction(quitting, stop);
        return true;
    } catch (const std::exception& error) {
        m_compaction.reset();
        logger().warn("Rewriting " + std::string(messagesFileName) + " from " + std::string(messagesJournalFileName)
                + " failed (" + error.what() + "); " + std::string(otherwise) + ".",
            mailStoreLogCategory);
        return false;
    }
}

bool MailStore::hasJournalToFold() const
{
    return m_compaction
        || (m_hasStored && journalEnd() != 0 && state(messagesFileName).condition == FileCondition::writable
            && isMessagesFileAsKnown());
}

bool MailStore::foldMessagesUntil(std::chrono::steady_clock::time_point deadline)
{
    using Steady = std::chrono::steady_clock;
    // Small steps, so that the deadline is never passed by much.
    constexpr std::uint64_t stepBytes = std::uint64_t { 4 } << 20;
    // Twice at most: a rewrite under way covers the journal as it stood when it began, and a
    // second folds what was saved since.
    for (int rewrite = 0; rewrite < 2 && hasJournalToFold(); ++rewrite) {
        const auto started = Steady::now();
        const std::uint64_t startedAt = m_compaction ? m_compaction->fileBytes() : 0;
        for (;;) {
            bool inTime = Steady::now() < deadline;
            bool cannotEnd = false;
            const std::uint64_t written = m_compaction ? m_compaction->fileBytes() : 0;
            if (inTime && written < m_messagesFileBytes) {
                // The rest of the new file (about as large as the old one) must fit, at the pace of
                // the steps so far: else the time is better left to the quit. Before a step, even
                // at a pace no rewrite reaches: the first step of a rewrite that cannot end (its
                // list of the messages, its temporary file and 4 MiB of it) cost a quit 30 ms at
                // 100,000 messages and some 200 ms at a million, for nothing.
                const double pace = written > startedAt ? static_cast<double>(written - startedAt)
                        / std::chrono::duration<double>(Steady::now() - started).count()
                                                        : fastestRewriteBytesPerSecond;
                const double rest = static_cast<double>(m_messagesFileBytes - written) / pace;
                cannotEnd
                    = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(rest))
                    >= deadline;
                inTime = !cannotEnd;
            }
            if (!inTime) {
                const bool wasUnderWay = m_compaction != nullptr;
                // Its new file's name goes now, and its blocks after the program (freeing
                // gigabytes of them held the quit a second); its list on a worker: letting go of
                // a million references, scattered over the heap, held a quit a fifth of a second.
                if (m_compaction) {
                    reruvaz::processEnd::keepRemovedUntilEnd(m_compaction->abandon());
                    reruvaz::releaseInBackground(std::move(m_compaction));
                }
                logger().info("Left " + std::string(messagesJournalFileName) + " ("
                        + count(static_cast<std::size_t>(journalEnd() >> 20))
                        + " MiB) to be folded after the next start"
                        + (wasUnderWay || cannotEnd ? ": its rewrite could not end in the time a quit may take." : "."),
                    mailStoreLogCategory);
                return false;
            }
            if (!runCompaction(stepBytes, "the journal keeps every change", {}, true))
                return false;
            if (!m_compaction)
                break;
        }
    }
    return !hasJournalToFold();
}

void MailStore::completeCompaction(bool quitting, const std::stop_token& stop)
{
    auto compaction = std::move(m_compaction);
    const auto identity = compaction->identity();
    if (!identity)
        throw std::filesystem::filesystem_error("Could not check the new messages file", filePath(messagesFileName),
            std::make_error_code(std::errc::io_error));
    const std::uint64_t covered = compaction->journalBytes();
    const auto checkpoint = MailStoreJournal::encodeCheckpoint(covered, *identity);
    const std::uint64_t at = m_journalBytes;
    if (const auto error = m_journalFile.append(at, checkpoint))
        throw std::filesystem::filesystem_error(
            "Could not append to the journal", filePath(messagesJournalFileName), error);
    m_journalBytes = at + checkpoint.size();
    if (const auto error = compaction->commit())
        throw std::filesystem::filesystem_error(
            "Could not replace the messages file", filePath(messagesFileName), error);
    m_messagesFileBytes = compaction->fileBytes();
    m_messagesIdentity = identity;
    // The messages the rewrite encoded from the journal are copied from the new file from now on,
    // as the ones it copied were from the old one. Not for a quit, which saves nothing more: where
    // each of a million records stands is a table of some 80 MB, made on a thread that a busy
    // machine runs last.
    if (!quitting) {
        if (auto kept = compaction->written(stop))
            reruvaz::releaseInBackground(std::exchange(m_writtenMessages, std::move(kept)));
    }
    // Its list of a million references goes on a worker: letting go of them here held a quit that
    // came as the fold ended.
    reruvaz::releaseInBackground(std::move(compaction));
    // What was saved while the rewrite ran stays, without the checkpoint: it speaks of offsets of
    // this journal. (Its texts move with it, and are encoded again by the next rewrite.)
    m_journalFile.close();
    m_journalledMessages.reset();
    const auto base = MailStoreJournal::baseEntry(*identity);
    // A quit leaves a long tail saved meanwhile (an import) where it stands, behind the checkpoint
    // that keeps the entries before it from being applied again: the next start folds it.
    if (quitting && at - covered > m_pace.quitTailBytes) {
        logger().info("Left " + std::string(messagesJournalFileName) + " whole behind the checkpoint of the new "
                + std::string(messagesFileName) + " (" + count(static_cast<std::size_t>((at - covered) >> 10))
                + " KiB saved while it was written), to be folded after the next start.",
            mailStoreLogCategory);
        return;
    }
    if (const auto error = MailStoreJournal::keepOnly(filePath(messagesJournalFileName), covered, at, base)) {
        logger().warn("Could not shorten " + std::string(messagesJournalFileName) + " (" + error.message()
                + "); its checkpoint keeps its older entries from being applied again.",
            mailStoreLogCategory);
        return;
    }
    m_journalBytes = covered < at ? base.size() + at - covered : 0;
}

void MailStore::compactMessages()
{
    const auto rewrite = [this] {
        if (!m_compaction
            && (!m_hasStored || journalEnd() == 0 || state(messagesFileName).condition != FileCondition::writable
                || !isMessagesFileAsKnown()))
            return;
        runCompaction(std::numeric_limits<std::uint64_t>::max(), "the journal keeps every change");
    };
    // A rewrite under way covers the journal as it stood when it began (the writer leaves one so
    // when a flush or quitting interrupts it): what was saved since is still only in the journal,
    // and a second rewrite folds it in.
    const bool underWay = m_compaction != nullptr;
    rewrite();
    if (underWay)
        rewrite();
}

bool MailStore::continueCompaction(std::stop_token stop, RewriteStep rewriteStep)
{
    if (!m_hasStored || !m_journalKnown || !isCompactionDue()
        || state(messagesFileName).condition != FileCondition::writable || !isMessagesFileAsKnown())
        return false;
    // Between a sync's saves a rewrite begun now would be out of date at the next save, which
    // comes soon with more mail: it waits for the sync's end, unless the journal has grown as
    // large as the file, when the sync's save would begin it too.
    if (rewriteStep == RewriteStep::betweenSaves && !m_compaction
        && m_journalBytes < std::max(m_pace.minJournalBytes, m_messagesFileBytes))
        return false;
    runCompaction(
        std::max(m_pace.minStepBytes, m_pace.maxStepBytes), "it is tried again at a later save", std::move(stop));
    return m_compaction != nullptr;
}

void MailStore::prepareJournal()
{
    if (!m_hasStored || !m_journalKnown || state(messagesFileName).condition != FileCondition::writable
        || !isMessagesFileAsKnown())
        return;
    if (const auto error = m_journalFile.makeRoom(m_journalBytes)) {
        logger().warn("Could not make room ahead in " + std::string(messagesJournalFileName) + " (" + error.message()
                + "); the next save makes its own.",
            mailStoreLogCategory);
    }
    // Its texts are still the ones written: the room is zeros after them.
    if (m_journalledMessages)
        m_journalledMessages->noteWritten();
}

void MailStore::saveDrafts(const std::vector<MailDraft>& drafts)
{
    m_outboxTexts[0].reset();
    writeRecords(draftsFileName, drafts);
}

void MailStore::saveRules(const std::vector<MailRule>& rules) { writeRecords(rulesFileName, rules); }

void MailStore::saveSettings(const MailSettings& settings) { writeDocument(settingsFileName, settings.toJSON()); }

void MailStore::saveLabels(const std::vector<MailLabel>& labels) { writeRecords(labelsFileName, labels); }

void MailStore::saveTemplates(const std::vector<MailTemplate>& templates)
{
    writeRecords(templatesFileName, templates);
}

void MailStore::saveContacts(const std::vector<MailContact>& contacts) { writeRecords(contactsFileName, contacts); }

void MailStore::saveVIPEmails(std::vector<std::string> emails)
{
    writeDocument(vipEmailsFileName, sortedTexts(std::move(emails)));
}

void MailStore::saveBlockedSenders(std::vector<std::string> senders)
{
    writeDocument(blockedSendersFileName, sortedTexts(std::move(senders)));
}

void MailStore::saveMutedThreadIDs(std::vector<std::string> threadIDs)
{
    writeDocument(mutedThreadsFileName, sortedTexts(std::move(threadIDs)));
}

void MailStore::saveScheduledDrafts(const std::vector<MailDraft>& drafts)
{
    m_outboxTexts[1].reset();
    writeRecords(scheduledDraftsFileName, drafts);
}

void MailStore::saveFollowUps(const std::vector<MailFollowUpReminder>& followUps)
{
    writeRecords(followUpsFileName, followUps);
}

void MailStore::saveSyncMarks(const std::vector<MailFolderSyncMark>& marks)
{
    // First: a mark saved must never know of server flags that a journal longer than noted holds.
    noteJournalEnd();
    writeRecords(syncStateFileName, marks);
}

void MailStore::savePendingWriteBacks(const std::vector<MailPendingWriteBack>& changes)
{
    writeRecords(writeBacksFileName, changes);
}

void MailStore::savePendingWriteBacks(const MailPendingWriteBackList& changes)
{
    writeRecords(writeBacksFileName, changes);
}

std::vector<MailFolderSyncMark> MailStore::deriveSyncMarks(const std::vector<MailMessage>& messages)
{
    std::vector<MailFolderSyncMark> marks;
    for (const MailMessage& message : messages) {
        if (message.uid == 0 || !message.remoteFolderName)
            continue;
        const auto found = std::find_if(marks.begin(), marks.end(), [&](const MailFolderSyncMark& mark) {
            return mark.accountID == message.accountID
                && MailFolderSyncMark::sameFolder(mark.folder, *message.remoteFolderName);
        });
        if (found == marks.end())
            marks.push_back({ message.accountID, MailFolderSyncMark::canonicalFolder(*message.remoteFolderName),
                std::nullopt, message.uid, message.uid, false });
        else {
            found->highestUID = std::max(found->highestUID, message.uid);
            found->lowestUID = std::min(found->lowestUID, message.uid);
        }
    }
    return marks;
}

bool MailStore::settleSyncMarks(
    std::vector<MailFolderSyncMark>& marks, const std::vector<MailMessage>& messages, bool messagesLost)
{
    bool changed = false;
    for (MailFolderSyncMark& mark : marks) {
        if (messagesLost) {
            // Every message not stored, also where only some Message-IDs were to come again. The
            // lost entries may also have held flag changes already written to the server, which
            // the marks' record of the server's flags would keep from coming back.
            if (mark.highestUID > 0
                && (!mark.refetchMissing || !mark.refetchMessageIDs.empty() || !mark.takeServerFlags)) {
                mark.refetchMissing = true;
                mark.refetchMessageIDs.clear();
                mark.forgetServerFlags();
                changed = true;
            }
            continue;
        }
        if (mark.lowestUID != 0 || mark.refetchMissing)
            continue;
        std::uint32_t lowest = 0;
        for (const MailMessage& message : messages) {
            if (message.uid != 0 && message.accountID == mark.accountID && message.remoteFolderName
                && MailFolderSyncMark::sameFolder(*message.remoteFolderName, mark.folder)
                && (lowest == 0 || message.uid < lowest))
                lowest = message.uid;
        }
        if (lowest != 0) {
            mark.lowestUID = lowest;
            changed = true;
        }
    }
    return changed;
}

void MailStore::saveAll(const MailPersistenceSnapshot& snapshot)
{
    std::exception_ptr first;
    const auto attempt = [&](auto&& save) {
        try {
            save();
        } catch (...) {
            // Kept, not swallowed: the first failure is thrown once every file has been tried.
            if (!first)
                first = std::current_exception();
        }
    };
    attempt([&] { saveAccounts(snapshot.accounts); });
    attempt([&] { saveMessages(snapshot.messages); });
    attempt([&] { saveOutbox(snapshot.drafts, snapshot.scheduledDrafts, snapshot.sentCopies); });
    attempt([&] { saveRules(snapshot.rules); });
    attempt([&] { saveSettings(snapshot.settings); });
    attempt([&] { saveLabels(snapshot.labels); });
    attempt([&] { saveTemplates(snapshot.templates); });
    attempt([&] { saveContacts(snapshot.contacts); });
    attempt([&] { saveVIPEmails(snapshot.vipEmails); });
    attempt([&] { saveBlockedSenders(snapshot.blockedSenders); });
    attempt([&] { saveMutedThreadIDs(snapshot.mutedThreadIDs); });
    attempt([&] { saveFollowUps(snapshot.followUps); });
    attempt([&] { saveSyncMarks(snapshot.syncMarks); });
    attempt([&] { savePendingWriteBacks(snapshot.pendingWriteBacks); });
    if (first)
        std::rethrow_exception(first);
}

} // namespace zevezazi
