// libFuzzer entry for the store's loading of a damaged messages file. A pristine file of a few
// messages, as the store writes it, is damaged by the edits the input describes, written to a
// private folder and loaded. Besides crashes, sanitizer reports and memory blow-ups, a finding is
// an undamaged record that did not load: every record whose text (from the line break before it
// to the separator after it) no edit touched must load, when it lies before the first edit or
// after the last one (between two edits, damage can be made to turn the records it spans into
// the members of another one).
//
// The input is a list of edits of four bytes each: a position (two bytes, big-endian, taken
// modulo the text's length plus one), an operation (low two bits: 0 replace the byte, 1 insert a
// byte, 2 remove the byte, 3 cut the text there) and the byte to put in.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Logging/SystemJournal.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace {

namespace fs = std::filesystem;
using zevezazi::MailMessage;
using zevezazi::MailStore;

constexpr int recordCount = 5;
constexpr std::size_t maxEdits = 16;

struct Fixture {
    fs::path folder;
    std::string pristine;
    std::vector<reruvaz::Uuid> ids;
    // Each record's text: from the line break before its "{" to the separator after its "}".
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::unique_ptr<reruvaz::ZirnAppLogger> logger;
};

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
        MailMessage message;
        message.id = reruvaz::Uuid::random();
        message.uid = static_cast<std::uint32_t>(n);
        message.remoteFolderName = "INBOX";
        message.from = zevezazi::MailAddress("Sender \"Quoted\"", "s@example.net");
        message.subject = "Sub/ject " + std::to_string(n) + " \xC5\x9F\xF0\x9F\x98\x80";
        message.plainTextBody = "Line one\r\n\tline two \\ \"x\"\n";
        message.htmlBody = "<p>" + std::to_string(n) + "</p>";
        message.date = reruvaz::TimePoint(std::chrono::seconds(1'773'480'000 + n));
        fixture.ids.push_back(message.id);
        messages.push_back(std::move(message));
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

    // The damaged text, and for each of its bytes the byte of the pristine text it is (-1: put in).
    std::string text = fixture.pristine;
    std::vector<long> origin(text.size());
    for (std::size_t i = 0; i < origin.size(); ++i)
        origin[i] = static_cast<long>(i);
    std::size_t edits = 0;
    for (std::size_t i = 0; i + 4 <= size && edits < maxEdits; i += 4, ++edits) {
        const std::size_t at = ((std::size_t { data[i] } << 8) | data[i + 1]) % (text.size() + 1);
        const auto byte = static_cast<char>(data[i + 3]);
        switch (data[i + 2] & 3) {
        case 0:
            if (at < text.size()) {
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

    // Where each pristine byte went, and the stretch of the pristine text the edits lie in.
    std::vector<long> where(fixture.pristine.size() + 1, -1);
    for (std::size_t i = 0; i < origin.size(); ++i)
        if (origin[i] >= 0)
            where[static_cast<std::size_t>(origin[i])] = static_cast<long>(i);
    const auto untouched = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            if (where[k] < 0 || (k > from && where[k] != where[k - 1] + 1))
                return false;
        }
        return true;
    };

    fs::remove_all(fixture.folder);
    fs::create_directories(fixture.folder);
    {
        std::ofstream out(fixture.folder / MailStore::messagesFileName, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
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
        if (outside && untouched(from, to) && !kept.contains(fixture.ids[r]))
            std::abort(); // an undamaged record was lost
    }
    return 0;
}
