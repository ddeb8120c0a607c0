#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {
namespace {

// A 25 MB attachment is read once and encoded straight into the message, so composing it and
// dot-stuffing the result for the wire (as the SMTP client does) stays under four times its size.
TEST(MIMEComposerMemory, LargeAttachmentIsNotCopiedOverAndOver)
{
    if (reruvaz::test::builtWithSanitizers)
        GTEST_SKIP() << "memory budgets are not measurable under the sanitizers";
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
    if (!reruvaz::test::resetPeakResident())
        GTEST_SKIP() << "/proc/self/clear_refs cannot be written here";
    const double baselineMiB = reruvaz::test::residentMiB();
    ASSERT_GT(baselineMiB, 0);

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
    const double peakMiB = reruvaz::test::peakResidentMiB();
    EXPECT_GT(wireBytes, attachmentBytes * 4 / 3);
    const auto growthBytes = static_cast<std::uint64_t>((peakMiB - baselineMiB) * 1024 * 1024);
    RecordProperty("peakGrowthMB", std::to_string(growthBytes / (1024 * 1024)));
    EXPECT_LT(growthBytes, 4u * attachmentBytes) << "peak grew by " << growthBytes / (1024 * 1024) << " MB";
}

} // namespace
} // namespace zevezazi
