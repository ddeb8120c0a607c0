#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldAuthResults.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"
#include "ZeveZaziCore/Triage/SmartTriageClassification.h"
#include "ZeveZaziCore/Triage/SmartTriageCodes.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi::MIMEParserEngine {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t fileNameDigestDigits = 10;
constexpr std::int64_t checksumChunkBytes = 1 << 20;

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// Whether the regular file at `path` holds exactly the bytes with this digest. The size is
// compared first so that a mismatch rarely costs a full read.
bool fileHoldsDigest(const fs::path& path, std::size_t byteCount, std::string_view sha256)
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status))
        return false;
    const auto size = fs::file_size(path, error);
    if (error || size != byteCount)
        return false;
    try {
        return reruvaz::ZirnChecksum::sha256(path, checksumChunkBytes) == sha256;
    } catch (const std::exception&) {
        return false;
    }
}

// A name the folder may hold: the parser's cleaning already keeps separators out, but a name
// that could leave the folder must never reach the file system from a mail.
bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

enum class Placement { reused, written, unusable };

Placement placeFile(const fs::path& path, std::span<const std::uint8_t> bytes, std::string_view sha256)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)))
        return fileHoldsDigest(path, bytes.size(), sha256) ? Placement::reused : Placement::unusable;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return reruvaz::writeFileAtomically(path, content) ? Placement::unusable : Placement::written;
}

// The attachment files being placed right now, by their short path. Messages enriched at the same
// time may carry attachments of the same name: they take turns, so that the second sees the
// first one's file exactly as it would one message after the other (reused when the bytes are the
// same, written beside it under the full digest when not) and never replaces it with other bytes.
class PlacementTurns {
public:
    class Turn {
    public:
        Turn(PlacementTurns& turns, std::string key)
            : m_turns(turns)
            , m_key(std::move(key))
        {
            std::unique_lock lock(m_turns.m_mutex);
            m_turns.m_released.wait(lock, [&] { return !m_turns.m_busy.contains(m_key); });
            m_turns.m_busy.insert(m_key);
        }
        ~Turn()
        {
            {
                const std::lock_guard lock(m_turns.m_mutex);
                m_turns.m_busy.erase(m_key);
            }
            m_turns.m_released.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        PlacementTurns& m_turns;
        std::string m_key;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::string> m_busy;
};

PlacementTurns& placementTurns()
{
    static PlacementTurns turns;
    return turns;
}

} // namespace

std::string makeRawSourcePreview(std::string_view raw)
{
    std::size_t cut = std::min(raw.size(), rawSourcePreviewByteLimit);
    if (cut < raw.size()) {
        // The first byte left out continues a character that began at most three bytes earlier;
        // a longer run of continuation bytes is not UTF-8, and the whole preview is then read as
        // ISO 8859-1 anyway.
        std::size_t back = 0;
        while (back < 3 && cut - back > 0 && isContinuationByte(raw[cut - back]))
            ++back;
        if (back > 0 && cut - back > 0 && (static_cast<unsigned char>(raw[cut - back]) & 0xC0U) == 0xC0U)
            cut -= back;
    }
    return decodeUnlabelledBytes(raw.substr(0, cut));
}

std::string attachmentFileName(std::string_view sha256, std::string_view filename)
{
    std::string name(sha256.substr(0, fileNameDigestDigits));
    name += '_';
    name += filename;
    return name;
}

std::optional<fs::path> saveAttachmentFile(
    const fs::path& directory, std::span<const std::uint8_t> bytes, std::string_view sha256, std::string_view filename)
{
    const std::string shortName = attachmentFileName(sha256, filename);
    if (!isPlainFileName(filename) || !isPlainFileName(shortName))
        return std::nullopt;
    const fs::path shortPath = directory / shortName;
    const PlacementTurns::Turn turn(placementTurns(), shortPath.lexically_normal().string());
    switch (placeFile(shortPath, bytes, sha256)) {
    case Placement::reused:
    case Placement::written:
        return shortPath;
    case Placement::unusable:
        break;
    }
    // Either the write failed or the short name belongs to other bytes. The full digest cannot be
    // collided, so a file under it with other bytes means tampering: then nothing is pointed at.
    // 64 digits, "_" and at most 160 characters of name stay below the 255-byte name limit.
    const fs::path fullPath = directory / (std::string(sha256) + "_" + std::string(filename));
    std::error_code error;
    if (!fs::exists(fs::symlink_status(shortPath, error)))
        return std::nullopt; // the short name was free and still could not be written
    switch (placeFile(fullPath, bytes, sha256)) {
    case Placement::reused:
    case Placement::written:
        return fullPath;
    case Placement::unusable:
        break;
    }
    return std::nullopt;
}

MailMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<fs::path>& attachmentsDirectory,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    ParsedMIMEMessage parsed = parse(from, now);
    const std::string_view rawText(reinterpret_cast<const char*>(from.data()), from.size());

    MailMessage message;
    message.id = newID();
    message.rawSourcePreview = makeRawSourcePreview(rawText);

    // The folder is made only when there is something to put in it; a failure shows up as the
    // write failing below.
    bool directoryReady = false;
    if (attachmentsDirectory && !parsed.attachments.empty())
        directoryReady = !reruvaz::createPrivateDirectory(*attachmentsDirectory);
    message.attachments.reserve(parsed.attachments.size());
    for (const auto& attachment : parsed.attachments) {
        std::optional<std::string> localPath;
        if (directoryReady) {
            if (auto path
                = saveAttachmentFile(*attachmentsDirectory, attachment.data, attachment.sha256, attachment.filename))
                localPath = path->string();
        }
        message.attachments.emplace_back(newID(), attachment.filename, attachment.mimeType,
            static_cast<std::int64_t>(attachment.data.size()), attachment.sha256, std::move(localPath));
    }

    // Only the topmost fields count: those below the receiving server's may be the sender's own.
    const MailAuthBadge badge
        = PrivacyShieldEngine::parseAuthenticationResults(std::span<const std::string>(parsed.authenticationResults));
    std::optional<std::string_view> html;
    if (parsed.htmlBody)
        html = *parsed.htmlBody;
    message.privacyReport = PrivacyShieldEngine::analyzeAndSanitize(html, true, false, badge).report;
    message.extractedOTP = SmartTriageEngine::extractOTP(parsed.subject, parsed.plainTextBody);
    message.extractedInvoice
        = SmartTriageEngine::extractInvoice(parsed.subject, parsed.plainTextBody, parsed.from, parsed.date);
    message.snippet = MailMessage::makeSnippet(parsed.plainTextBody, MailMessage::snippetLength);

    message.accountID = accountID;
    message.uid = uid;
    message.messageIDHeader = std::move(parsed.messageIDHeader);
    message.inReplyTo = std::move(parsed.inReplyTo);
    message.references = std::move(parsed.references);
    message.mailbox = mailbox;
    message.from = std::move(parsed.from);
    message.to = std::move(parsed.to);
    message.cc = std::move(parsed.cc);
    message.replyTo = std::move(parsed.replyTo);
    message.subject = std::move(parsed.subject);
    message.date = parsed.date;
    message.plainTextBody = std::move(parsed.plainTextBody);
    message.htmlBody = std::move(parsed.htmlBody);
    message.isRead = isRead;
    message.isStarred = isStarred;
    message.listUnsubscribeURL = std::move(parsed.listUnsubscribeURL);
    message.listUnsubscribeMailto = std::move(parsed.listUnsubscribeMailto);
    message.remoteFolderName = remoteFolderName;

    message.category = SmartTriageEngine::classify(message, parsed.headers);
    message.threadID = SmartTriageEngine::computeThreadID(message);
    return message;
}

MailMessage buildEnrichedMessage(std::string_view from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<fs::path>& attachmentsDirectory,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(from.data()), from.size());
    return buildEnrichedMessage(
        bytes, accountID, uid, mailbox, isRead, isStarred, attachmentsDirectory, remoteFolderName, now, newID);
}

// ---- ParallelEnrichment ----

struct ParallelEnrichment::State {
    struct Job {
        std::span<const std::uint8_t> bytes;
        std::uint32_t uid = 0;
        bool isRead = false;
        bool isStarred = false;
        std::optional<MailMessage> message;
    };

    Settings settings;
    std::size_t threadCount = 1;
    std::mutex mutex;
    std::condition_variable changed;
    // Jobs never move once added: workers fill them in place while more are added.
    std::deque<Job> jobs;
    std::size_t nextJob = 0; // the first job no worker has taken
    std::size_t doneJobs = 0;
    bool closing = false; // no more jobs will come
    bool cancelled = false; // stop without finishing the queue
    std::exception_ptr failure;
    std::vector<std::thread> workers;

    void enrich(Job& job) const
    {
        job.message = buildEnrichedMessage(job.bytes, settings.accountID, job.uid, settings.mailbox, job.isRead,
            job.isStarred, settings.attachmentsDirectory, settings.remoteFolderName, settings.now, settings.newID);
    }

    void work()
    {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return cancelled || closing || nextJob < jobs.size(); });
            if (cancelled || nextJob >= jobs.size()) {
                if (cancelled || closing)
                    return;
                continue;
            }
            Job& job = jobs[nextJob++];
            const bool skip = failure != nullptr;
            lock.unlock();
            std::exception_ptr error;
            if (!skip) {
                try {
                    enrich(job);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            if (error && !failure)
                failure = error;
            ++doneJobs;
            changed.notify_all();
        }
    }

    void stopWorkers()
    {
        for (auto& worker : workers) {
            if (worker.joinable())
                worker.join();
        }
        workers.clear();
    }
};

std::size_t ParallelEnrichment::suggestedThreadCount(std::size_t messageCount)
{
    // Below a handful of messages per thread the threads cost more than they save.
    constexpr std::size_t messagesPerThread = 4;
    // The processors this process may run on (taskset, container limits), not all the machine has.
    std::size_t hardware = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        hardware = std::max(static_cast<std::size_t>(CPU_COUNT(&allowed)), std::size_t { 1 });
    const std::size_t wanted = std::max<std::size_t>(messageCount / messagesPerThread, 1);
    return std::min({ wanted, hardware, maximumThreads });
}

ParallelEnrichment::ParallelEnrichment(Settings settings, std::size_t threadCount)
    : m_state(std::make_unique<State>())
{
    m_state->settings = std::move(settings);
    if (threadCount == 0)
        threadCount = suggestedThreadCount(std::numeric_limits<std::size_t>::max());
    m_state->threadCount = std::min(threadCount, maximumThreads);
    if (m_state->threadCount > 1) {
        // A caller's id source (a counter in tests, say) need not be safe to call from several
        // threads at once: the workers take their ids one at a time.
        m_state->settings.newID = [source = std::move(m_state->settings.newID), lock = std::make_shared<std::mutex>()] {
            const std::lock_guard guard(*lock);
            return source();
        };
        m_state->workers.reserve(m_state->threadCount);
        try {
            for (std::size_t i = 0; i < m_state->threadCount; ++i)
                m_state->workers.emplace_back([state = m_state.get()] { state->work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those started do the work; with none it runs in finish().
        }
    }
}

ParallelEnrichment::~ParallelEnrichment()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->cancelled = true;
    }
    m_state->changed.notify_all();
    m_state->stopWorkers();
}

void ParallelEnrichment::add(std::span<const std::uint8_t> bytes, std::uint32_t uid, bool isRead, bool isStarred)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(State::Job { bytes, uid, isRead, isStarred, std::nullopt });
    }
    m_state->changed.notify_one();
}

std::vector<MailMessage> ParallelEnrichment::finish()
{
    State& state = *m_state;
    if (state.workers.empty()) {
        for (auto& job : state.jobs)
            state.enrich(job);
    } else {
        {
            std::unique_lock lock(state.mutex);
            state.closing = true;
            state.changed.notify_all();
            state.changed.wait(lock, [&] { return state.doneJobs == state.jobs.size(); });
        }
        state.stopWorkers();
        if (state.failure)
            std::rethrow_exception(state.failure);
    }
    std::vector<MailMessage> messages;
    messages.reserve(state.jobs.size());
    for (auto& job : state.jobs)
        messages.push_back(std::move(*job.message));
    state.jobs.clear();
    return messages;
}

} // namespace zevezazi::MIMEParserEngine
