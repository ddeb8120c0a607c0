#include "Support/BenchMail.h"

#include <chrono>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/DovecotServer.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

namespace fs = std::filesystem;

namespace {

std::string decimal(std::int64_t value) { return reruvaz::number::formatInteger(value); }

const std::vector<std::string_view> words { "meeting", "invoice", "toplantı", "rapor", "schedule", "delivery", "kargo",
    "update", "proje", "review", "sipariş", "budget", "release", "teşekkürler", "notes", "ticket" };

} // namespace

std::string benchSentence(BenchRandom& random, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += words[random.below(static_cast<std::uint32_t>(words.size()))];
    }
    return text;
}

std::string benchHeaders(int index, std::string_view from, std::string_view subject, std::string_view contentType)
{
    const int day = 1 + index % 28;
    return "From: " + std::string(from) + "\r\nTo: Bench <bench@example.test>\r\nSubject: " + std::string(subject)
        + "\r\nDate: " + decimal(day) + " Nov 2026 " + (index % 24 < 10 ? "0" : "") + decimal(index % 24) + ":"
        + (index % 60 < 10 ? "0" : "") + decimal(index % 60) + ":00 +0300\r\nMessage-ID: <bench-" + decimal(index)
        + "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: " + std::string(contentType) + "\r\n";
}

std::string benchMessage(int index)
{
    BenchRandom random { 0x5EED0000ULL + static_cast<std::uint64_t>(index) };
    const auto subject = "Bench " + decimal(index) + " " + benchSentence(random, 4);
    if (benchMessageHasAttachment(index)) {
        std::string message = benchHeaders(index, "Billing <billing@shop.example.test>", subject,
                                  "multipart/mixed; boundary=\"bench-boundary\"")
            + "\r\n--bench-boundary\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nFaturanız ektedir. "
            + benchSentence(random, 40) + "\r\n--bench-boundary\r\nContent-Type: application/pdf; name=\"invoice-"
            + decimal(index)
            + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"invoice-"
            + decimal(index) + ".pdf\"\r\n\r\n";
        std::string binary = "%PDF-1.4\n";
        const std::size_t size = 100 * 1024 + random.below(150 * 1024);
        while (binary.size() < size)
            binary += static_cast<char>(random.next() & 0xFF);
        const auto encoded = reruvaz::base64::encoded(binary);
        for (std::size_t at = 0; at < encoded.size(); at += 76)
            message += encoded.substr(at, 76) + "\r\n";
        return message + "--bench-boundary--\r\n";
    }
    const int paragraphs = 6 + static_cast<int>(random.below(30));
    if (index % 3 == 0) {
        std::string message = benchHeaders(index, "News <news@list.example.test>", subject, "text/html; charset=utf-8")
            + "List-Unsubscribe: <https://list.example.test/u?id=" + decimal(index) + ">\r\n\r\n<html><body>";
        for (int i = 0; i < paragraphs; ++i) {
            message += "<p>" + benchSentence(random, 14)
                + " <a href=\"https://list.example.test/r?utm_source=mail&id=" + decimal(i) + "\">more</a></p>\r\n";
        }
        return message + "<img src=\"https://t.example.test/p.gif\" width=\"1\" height=\"1\"></body></html>\r\n";
    }
    std::string message
        = benchHeaders(index, "Ayşe Yılmaz <ayse@example.test>", subject, "text/plain; charset=utf-8") + "\r\n";
    for (int i = 0; i < paragraphs; ++i)
        message += benchSentence(random, 12) + "\r\n" + benchSentence(random, 10) + "\r\n\r\n";
    return message;
}

ZirnProcessResult runBenchTool(const fs::path& tool, const std::vector<std::string>& arguments)
{
    auto result = ZirnProcessRunner::run(tool, arguments, { .captureFullStdout = true });
    if (result.signalled || result.exitCode != 0)
        throw std::runtime_error(tool.string() + " failed: " + result.stdoutString() + result.stderrString());
    return result;
}

std::size_t countFiles(const fs::path& folder)
{
    std::size_t count = 0;
    if (!fs::exists(folder))
        return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

namespace {

fs::path writeMbsyncConfig(TempDir& work, const DovecotServer& server, std::string_view name, const fs::path& local,
    bool fsync, std::string_view folder)
{
    return work.write(std::string(name),
        std::string(fsync ? "" : "FSync no\n\n") + "IMAPAccount bench\nHost 127.0.0.1\nPort "
            + decimal(server.plainPort()) + "\nUser " + server.username() + "\nPass " + server.password()
            + "\nSSLType None\nAuthMechs LOGIN\n\n" + "IMAPStore bench-remote\nAccount bench\n\n"
            + "MaildirStore bench-local\nPath " + local.string() + "/\nInbox " + local.string()
            + "/INBOX\nSubFolders Verbatim\n\n" + "Channel bench\nFar :bench-remote:" + std::string(folder)
            + "\nNear :bench-local:" + std::string(folder) + "\nCreate Near\nSync Pull\nExpunge None\nSyncState *\n");
}

} // namespace

MbsyncRun pullWithMbsync(TempDir& work, const DovecotServer& server, bool fsync, std::string_view folder)
{
    const std::string name = std::string(fsync ? "mbsync-default-" : "mbsync-nofsync-") + std::string(folder);
    const auto local = work.path() / name;
    fs::create_directories(local);
    const auto config = writeMbsyncConfig(work, server, name + "rc", local, fsync, folder);
    const auto started = std::chrono::steady_clock::now();
    runBenchTool("/usr/bin/mbsync", { "-q", "-c", config.string(), "bench" });
    MbsyncRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.files = countFiles(local / folder / "cur") + countFiles(local / folder / "new");
    return run;
}

} // namespace reruvaz::test
