#pragma once

// Mail for the IMAP benchmarks, and mbsync (isync) as the yardstick they are measured against.
//
//     const auto raw = reruvaz::test::benchMessage(7);           // the same bytes in every run
//     server.writeMaildirMessages("Bench", { raw });
//     const auto run = reruvaz::test::pullWithMbsync(work, server, false, "Bench");
//
// The messages are deterministic (a 64-bit LCG seeded by the index): Turkish and English words,
// plain text, HTML newsletters with tracking links and pixels, and every thirteenth message an
// invoice with a binary PDF of 100 to 250 KiB in base64.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessResult.h"

namespace reruvaz::test {

class DovecotServer;
class TempDir;

// A small deterministic generator (64-bit LCG, high bits), so every run fills the same folder.
struct BenchRandom {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }
};

// `count` words of the benchmark vocabulary, separated by blanks.
std::string benchSentence(BenchRandom& random, int count);
// The header block of message `index` (From, To, Subject, a date in November 2026, Message-ID
// "<bench-<index>@example.test>", MIME-Version, Content-Type), without the blank line.
std::string benchHeaders(int index, std::string_view from, std::string_view subject, std::string_view contentType);
// Message `index`: mostly plain or HTML text of a few KiB; every thirteenth carries a binary
// attachment of 100 to 250 KiB (base64 in 76-character lines).
std::string benchMessage(int index);
inline bool benchMessageHasAttachment(int index) { return index % 13 == 0; }

// Runs a tool and throws std::runtime_error with its output when it fails.
ZirnProcessResult runBenchTool(const std::filesystem::path& tool, const std::vector<std::string>& arguments);
// Regular files below `folder` (0 when it does not exist).
std::size_t countFiles(const std::filesystem::path& folder);

struct MbsyncRun {
    double seconds = 0;
    std::size_t files = 0; // message files in the local folder afterwards
};

// mbsync pulling `folder` of the server's primary user into a local Maildir under `work`, with
// "FSync no" or with its default (every message file synced). The Maildir and mbsync's state are
// named after the folder and the mode, so a second call with the same ones is mbsync's next run.
MbsyncRun pullWithMbsync(TempDir& work, const DovecotServer& server, bool fsync, std::string_view folder);

} // namespace reruvaz::test
