// libFuzzer entry for the store's loading of a damaged messages file and messages journal. A
// pristine file of a few messages and a journal of a few saves over it (each adding or changing
// one record, then room made ahead), as the store writes them, are damaged by the edits the input
// describes, written to a private folder and loaded. Besides crashes, sanitizer reports and memory
// blow-ups, a finding is:
// - an undamaged record of the file that did not load: every record whose text (from the line
//   break before it to the separator after it) no edit touched must load, when it lies before the
//   first edit or after the last one (between two edits, damage can be made to turn the records it
//   spans into the members of another one);
// - a record added by a journal entry that no edit touched that did not load, where the journal's
//   base entry is whole;
// - damage of the journal dropped without a notice, where no kill can have left it: damage before
//   an entry that no edit touched, or written bytes after zeros (after the room made ahead).
//
// The input is a list of edits of four bytes each: a position (two bytes, big-endian, taken
// modulo the text's length plus one), an operation (low two bits: 0 replace the byte, 1 insert a
// byte, 2 remove the byte, 3 cut the text there; the next bit: 0 the messages file, 1 the
// journal) and the byte to put in.
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Encoding/ContentDigest.h"
#include "ReruVaz/Logging/SystemJournal.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreChange.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"

namespace {

namespace fs = std::filesystem;
using zevezazi::MailMessage;
using zevezazi::MailStore;

constexpr int recordCount = 5;
constexpr std::size_t maxEdits = 16;
constexpr std::size_t journalRoomBytes = 64;

struct Fixture {
    fs::path folder;
    std::string pristine;
    std::vector<reruvaz::Uuid> ids;
    // Each record's text: from the line break before its "{" to the separator after its "}".
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // The journal's entries after its base entry (which names the file as written each run), and
    // the record each adds (none: it changes one of the file).
    std::vector<std::string> entries;
    std::vector<std::optional<reruvaz::Uuid>> added;
    std::unique_ptr<reruvaz::ZirnAppLogger> logger;
};

MailMessage fixtureMessage(int n)
{
    MailMessage message;
    message.id = reruvaz::Uuid::random();
    message.uid = static_cast<std::uint32_t>(n);
    message.remoteFolderName = "INBOX";
    message.from = zevezazi::MailAddress("Sender \"Quoted\"", "s@example.net");
    message.subject = "Sub/ject " + std::to_string(n) + " \xC5\x9F\xF0\x9F\x98\x80";
    message.plainTextBody = "Line one\r\n\tline two \\ \"x\"\n";
    message.htmlBody = "<p>" + std::to_string(n) + "</p>";
    message.date = reruvaz::TimePoint(std::chrono::seconds(1'773'480'000 + n));
    return message;
}

// The edits of the input for one of the two files (`target`), applied to `text`; `origin` gets,
// for each byte of the result, the byte of `text` it is (-1: put in or changed).
std::string applyEdits(
    const std::uint8_t* data, std::size_t size, int target, std::string text, std::vector<long>& origin)
{
    origin.resize(text.size());
    for (std::size_t i = 0; i < origin.size(); ++i)
        origin[i] = static_cast<long>(i);
    std::size_t edits = 0;
    for (std::size_t i = 0; i + 4 <= size && edits < maxEdits; i += 4, ++edits) {
        if (((data[i + 2] >> 2) & 1) != target)
            continue;
        const std::size_t at = ((std::size_t { data[i] } << 8) | data[i + 1]) % (text.size() + 1);
        const auto byte = static_cast<char>(data[i + 3]);
        switch (data[i + 2] & 3) {
        case 0:
            if (at < text.size() && text[at] != byte) {
                text[at] = byte;
                origin[at] = -1;
            }
            break;
        case 1:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
            origin.insert(origin.begin() + static_cast<std::ptrdiff_t>(at), -1);
            break;
        case 2:
            if (at < text.size()) {
                text.erase(at, 1);
                origin.erase(origin.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 3:
            text.resize(at);
            origin.resize(at);
            break;
        }
    }
    return text;
}

// For each byte of the pristine text (and one past its end), where it went in the damaged one (-1: gone).
std::vector<long> placesOf(const std::vector<long>& origin, std::size_t pristineSize)
{
    std::vector<long> where(pristineSize + 1, -1);
    for (std::size_t i = 0; i < origin.size(); ++i)
        if (origin[i] >= 0)
            where[static_cast<std::size_t>(origin[i])] = static_cast<long>(i);
    return where;
}

// Whether the pristine bytes from `from` to `to` are all there, one after the other.
bool untouched(const std::vector<long>& where, std::size_t from, std::size_t to)
{
    for (std::size_t k = from; k < to; ++k) {
        if (where[k] < 0 || (k > from && where[k] != where[k - 1] + 1))
            return false;
    }
    return true;
}

// A log that stays in the fuzz folder, small, and out of the system journal.
class NoMirror final : public reruvaz::LogMirror {
public:
    void send(reruvaz::ZirnLogLevel, std::string_view, std::string_view) noexcept override { }
};

// The private folder of one fuzzing run.
fs::path& runFolder()
{
    static fs::path folder;
    return folder;
}

Fixture makeFixture()
{
    Fixture fixture;
    char pattern[] = "/tmp/zevezazi-store-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        std::abort();
    // Removed when the run ends, after the fixture (and its logger) is gone; a crash leaves it,
    // with the damaged file of the input that crashed.
    runFolder() = made;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(runFolder(), ignored);
    });
    fixture.folder = fs::path(made) / "data";
    fixture.logger = std::make_unique<reruvaz::ZirnAppLogger>("Store Fuzz", fs::path(made) / "logs", 4096, 1,
        reruvaz::ZirnAppLogger::VersionProvider {}, reruvaz::Clock::system(), std::make_shared<NoMirror>());
    std::vector<MailMessage> messages;
    for (int n = 1; n <= recordCount; ++n) {
        MailMessage message = fixtureMessage(n);
        fixture.ids.push_back(message.id);
        messages.push_back(std::move(message));
    }
    // The saves after it: two messages added, one of the file starred, one more added.
    const auto addAt = [&](std::size_t index, int n) {
        zevezazi::MailStoreChange change;
        auto message = std::make_shared<const MailMessage>(fixtureMessage(n));
        fixture.added.push_back(message->id);
        change.puts.push_back({ index, std::move(message), false });
        return change;
    };
    std::vector<zevezazi::MailStoreChange> changes { addAt(recordCount, 6), addAt(recordCount + 1, 7) };
    {
        auto starred = messages[1];
        starred.isStarred = true;
        zevezazi::MailStoreChange change;
        change.puts.push_back({ 1, std::make_shared<const MailMessage>(std::move(starred)), true });
        changes.push_back(std::move(change));
        fixture.added.push_back(std::nullopt);
    }
    changes.push_back(addAt(recordCount + 2, 8));
    for (const auto& change : changes) {
        auto entry = zevezazi::MailStoreJournal::encodeEntry(change);
        if (!entry)
            std::abort();
        fixture.entries.push_back(std::move(*entry));
    }
    MailStore(fixture.folder, fixture.logger.get()).saveMessages(messages);
    std::ifstream in(fixture.folder / MailStore::messagesFileName, std::ios::binary);
    fixture.pristine.assign(std::istreambuf_iterator<char>(in), {});
    for (std::size_t at = fixture.pristine.find("\n  {"); at != std::string::npos;
         at = fixture.pristine.find("\n  {", at + 1)) {
        const std::size_t close = fixture.pristine.find("\n  }", at);
        fixture.spans.emplace_back(at, close + 5); // "\n  }" and the "," or "\n" after it
    }
    if (fixture.spans.size() != recordCount)
        std::abort();
    return fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture = makeFixture();

    std::vector<long> origin;
    const std::string text = applyEdits(data, size, 0, fixture.pristine, origin);
    const std::vector<long> where = placesOf(origin, fixture.pristine.size());

    fs::remove_all(fixture.folder);
    fs::create_directories(fixture.folder);
    {
        std::ofstream out(fixture.folder / MailStore::messagesFileName, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // The journal as the store wrote it over the file as written now: its base entry names it.
    std::string journal;
    {
        const int fd = ::open((fixture.folder / MailStore::messagesFileName).c_str(), O_RDONLY | O_CLOEXEC);
        auto identity = fd >= 0 ? zevezazi::MailStoreJournal::identify(fd) : std::nullopt;
        if (fd >= 0)
            ::close(fd);
        if (!identity)
            std::abort();
        reruvaz::ContentDigest digest;
        digest.update(text);
        identity->digest = digest.value();
        journal = zevezazi::MailStoreJournal::baseEntry(*identity);
    }
    // Each frame of the pristine journal: where it starts and ends.
    std::vector<std::pair<std::size_t, std::size_t>> frames { { 0, journal.size() } };
    for (const auto& entry : fixture.entries) {
        frames.emplace_back(journal.size(), journal.size() + entry.size());
        journal += entry;
    }
    journal.append(journalRoomBytes, '\0');
    std::vector<long> journalOrigin;
    const std::string damagedJournal = applyEdits(data, size, 1, journal, journalOrigin);
    const std::vector<long> journalWhere = placesOf(journalOrigin, journal.size());
    {
        std::ofstream out(fixture.folder / MailStore::messagesJournalFileName, std::ios::binary);
        out.write(damagedJournal.data(), static_cast<std::streamsize>(damagedJournal.size()));
    }

    MailStore store(fixture.folder, fixture.logger.get());
    const auto loaded = store.loadAll();
    std::set<reruvaz::Uuid> kept;
    for (const MailMessage& message : loaded.messages)
        kept.insert(message.id);

    // The stretch of the pristine text the edits lie in: a byte is disturbed when it is gone or
    // does not follow the byte before it any more (something was put in or taken out between).
    std::size_t firstEdit = fixture.pristine.size();
    std::size_t lastEdit = 0;
    for (std::size_t k = 0; k < fixture.pristine.size(); ++k) {
        const bool disturbed = where[k] < 0 || where[k] != (k == 0 ? 0 : where[k - 1] + 1);
        if (disturbed) {
            firstEdit = std::min(firstEdit, k);
            lastEdit = k + 1;
        }
    }
    for (std::size_t r = 0; r < fixture.spans.size(); ++r) {
        const auto [from, to] = fixture.spans[r];
        const bool outside = to <= firstEdit || from >= lastEdit;
        if (outside && untouched(where, from, to) && !kept.contains(fixture.ids[r]))
            std::abort(); // an undamaged record was lost
    }

    // The journal: every entry no edit touched applies while its base entry, which names the file
    // it was written over, is whole (without it, nothing shows that the journal belongs to the
    // file: it is kept aside, which the damage check below wants told); damage no kill leaves is
    // reported.
    const bool baseWhole = untouched(journalWhere, frames[0].first, frames[0].second);
    for (std::size_t e = 0; e < fixture.entries.size(); ++e) {
        const auto [from, to] = frames[e + 1];
        if (baseWhole && fixture.added[e] && untouched(journalWhere, from, to) && !kept.contains(*fixture.added[e]))
            std::abort(); // an undamaged entry was lost
    }
    if (damagedJournal == journal)
        return 0;
    std::size_t firstJournalEdit = journal.size();
    for (std::size_t k = 0; k <= journal.size(); ++k) {
        const bool disturbed = journalWhere[k] < 0 || journalWhere[k] != (k == 0 ? 0 : journalWhere[k - 1] + 1);
        if (disturbed && k < journal.size()) {
            firstJournalEdit = k;
            break;
        }
    }
    // Written bytes after zeros: in the damaged journal, past the last whole frame it keeps.
    std::size_t lastWholeEnd = 0;
    for (const auto& [from, to] : frames) {
        if (untouched(journalWhere, from, to))
            lastWholeEnd = static_cast<std::size_t>(journalWhere[to - 1] + 1);
    }
    bool bytesAfterZeros = false;
    bool zeroSeen = false;
    for (std::size_t i = lastWholeEnd; i < damagedJournal.size(); ++i) {
        if (damagedJournal[i] == '\0')
            zeroSeen = true;
        else if (zeroSeen)
            bytesAfterZeros = true;
    }
    bool wholeAfterDamage = false;
    for (const auto& [from, to] : frames)
        wholeAfterDamage = wholeAfterDamage || (from > firstJournalEdit && untouched(journalWhere, from, to));
    const bool told
        = std::any_of(loaded.notices.begin(), loaded.notices.end(), [](const zevezazi::MailStoreLoadNotice& notice) {
              return notice.fileName == MailStore::messagesJournalFileName;
          });
    if ((wholeAfterDamage || bytesAfterZeros) && !told)
        std::abort(); // damage dropped without a word
    return 0;
}
