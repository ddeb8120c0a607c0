#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "Support/TempDir.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Services/MIMEComposer.h"

namespace zevezazi {
namespace {

// A value in kB from /proc/self/status ("VmRSS", "VmHWM").
std::optional<std::uint64_t> statusKilobytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":"))
            return std::stoull(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// Linux: writing "5" to clear_refs starts the peak resident size (VmHWM) afresh.
bool resetPeakResidentSize()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// A 25 MB attachment is read once and encoded straight into the message, so composing it and
// dot-stuffing the result for the wire (as the SMTP client does) stays under four times its size.
TEST(MIMEComposerMemory, LargeAttachmentIsNotCopiedOverAndOver)
{
    constexpr std::size_t attachmentBytes = 25u * 1024u * 1024u;
    const reruvaz::test::TempDir dir;
    const auto path = dir.path() / "video.mp4";
    {
        // Written in small pieces: one 25 MB buffer freed here would leave the allocator holding
        // on to memory that the measurement below would then blame on the composer.
        std::ofstream file(path, std::ios::binary);
        std::string piece(64 * 1024, '\0');
        std::uint32_t state = 12345;
        for (std::size_t written = 0; written < attachmentBytes; written += piece.size()) {
            for (auto& byte : piece) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<char>(state >> 24);
            }
            file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    if (!resetPeakResidentSize())
        GTEST_SKIP() << "/proc/self/clear_refs cannot be written here";
    const auto baseline = statusKilobytes("VmRSS");
    ASSERT_TRUE(baseline.has_value());

    MailDraft draft;
    draft.to = "a@example.com";
    draft.subject = "Video";
    draft.attachmentPaths = { path.string() };
    std::size_t wireBytes = 0;
    {
        const auto composed = MIMEComposer::compose(draft, MailAddress("", "me@example.com"), {});
        const std::string wire = MIMEComposer::dotStuff(
            std::string_view(reinterpret_cast<const char*>(composed.rawData.data()), composed.rawData.size()));
        wireBytes = wire.size();
    }
    const auto peak = statusKilobytes("VmHWM");
    ASSERT_TRUE(peak.has_value());
    EXPECT_GT(wireBytes, attachmentBytes * 4 / 3);
    const std::uint64_t growthBytes = (*peak - *baseline) * 1024u;
    RecordProperty("peakGrowthMB", std::to_string(growthBytes / (1024 * 1024)));
    EXPECT_LT(growthBytes, 4u * attachmentBytes) << "peak grew by " << growthBytes / (1024 * 1024) << " MB";
}

} // namespace
} // namespace zevezazi
