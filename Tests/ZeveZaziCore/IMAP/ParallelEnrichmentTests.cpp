#include "ZeveZaziCore/IMAP/ParallelEnrichment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/TempDir.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

using namespace zevezazi;
namespace fs = std::filesystem;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;

namespace {

const reruvaz::TimePoint parseTime
    = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 14 } + std::chrono::hours { 9 };

const reruvaz::Uuid accountID = reruvaz::Uuid::random();

constexpr std::string_view withAttachments = "From: Acme <docs@acme.example>\r\n"
                                             "Subject: Your documents\r\n"
                                             "Date: Tue, 10 Mar 2026 08:30:00 +0000\r\n"
                                             "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
                                             "\r\n"
                                             "--b\r\n"
                                             "Content-Type: text/plain\r\n"
                                             "\r\n"
                                             "Attached.\r\n"
                                             "--b\r\n"
                                             "Content-Type: application/pdf; name=\"terms.pdf\"\r\n"
                                             "Content-Transfer-Encoding: base64\r\n"
                                             "\r\n"
                                             "JVBERi0xLjQK\r\n"
                                             "--b\r\n"
                                             "Content-Type: text/plain; name=\"notes.txt\"\r\n"
                                             "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                                             "\r\n"
                                             "hello notes\r\n"
                                             "--b--\r\n";

// A mixed folder: mails sharing the same two attachments (so that several workers place
// the same files at once), invoices, newsletters, Turkish text and one message without a Date.
std::vector<std::string> mixedFolder(int count)
{
    std::vector<std::string> messages;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            messages.emplace_back(withAttachments);
            break;
        case 1:
            messages.push_back("From: Billing <billing@shop.example>\r\nSubject: Invoice #INV-2026-" + n
                + "\r\nDate: Wed, 11 Mar 2026 10:" + std::to_string(10 + i % 50)
                + ":00 +0100\r\n\r\nYour invoice total is $" + n + ",50. Thank you.\r\n");
            break;
        case 2:
            messages.push_back("From: News <news@list.example>\r\nSubject: Weekly " + n
                + "\r\nDate: Thu, 12 Mar 2026 07:00:00 +0000\r\nList-Unsubscribe: <https://list.example/u?id=" + n
                + ">\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Read <a "
                  "href=\"https://list.example/r?utm_source=x\">"
                  "more</a></p><img src=\"https://t.list.example/p.gif\" width=\"1\" height=\"1\">\r\n");
            break;
        case 3:
            messages.push_back("From: =?UTF-8?B?QXnFn2U=?= <ayse@example.org>\r\nSubject: Fatura " + n
                + " hk.\r\nDate: Fri, 13 Mar 2026 09:00:00 +0300\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                  "Sipariş no: TR-"
                + n + "\r\nToplam tutar 1.234,56 TL\r\n");
            break;
        default:
            // Without a Date: it takes `now`, and with the others its order among equal dates shows.
            messages.push_back(
                "From: a" + n + "@example.org\r\nSubject: Note " + n + "\r\n\r\nplain text " + n + "\r\n");
            break;
        }
    }
    return messages;
}

// The message with the parts that differ by design between two runs cleared: the fresh ids, and
// the attachments folder each run wrote into (only the file name stays).
MailMessage comparable(MailMessage message)
{
    message.id = reruvaz::Uuid();
    for (auto& attachment : message.attachments) {
        attachment.id = reruvaz::Uuid();
        if (attachment.localPath)
            attachment.localPath = fs::path(*attachment.localPath).filename().string();
    }
    return message;
}

std::vector<std::string> folderListing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string() + " " + readAll(entry.path()).substr(0, 16));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ParallelEnrichment, ParallelEnrichmentGivesTheSequentialResult)
{
    const auto raw = mixedFolder(120);
    TempDir temp;
    const fs::path sequentialFolder = temp.path() / "sequential";
    std::vector<MailMessage> sequential;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto enriched = MIMEParserEngine::buildEnrichedMessage(raw[i], accountID, static_cast<std::uint32_t>(i + 1),
            MailMailboxKind::inbox, i % 2 == 0, i % 3 == 0, std::string("INBOX"), parseTime);
        MailAttachmentFiles::writeAttachmentFiles(sequentialFolder, enriched.message, enriched.attachmentContents);
        sequential.push_back(std::move(enriched.message));
    }

    struct Case {
        std::string_view name;
        std::size_t threads;
    };
    for (const Case& c : { Case { "one thread, on the caller's", 1 }, Case { "two workers", 2 },
             Case { "the most workers", ParallelEnrichment::maximumThreads } }) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / ("parallel-" + std::to_string(c.threads));
        ParallelEnrichment enrichment({ .accountID = accountID,
                                          .mailbox = MailMailboxKind::inbox,
                                          .attachmentsDirectory = folder,
                                          .remoteFolderName = std::string("INBOX"),
                                          .now = parseTime },
            c.threads);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(raw[i].data()), raw[i].size());
            enrichment.add(bytes, static_cast<std::uint32_t>(i + 1), i % 2 == 0, i % 3 == 0);
        }
        const auto parallel = enrichment.finish();
        ASSERT_EQ(parallel.size(), sequential.size());
        std::set<reruvaz::Uuid> ids;
        for (std::size_t i = 0; i < parallel.size(); ++i) {
            EXPECT_EQ(comparable(parallel[i]), comparable(sequential[i])) << "message " << i;
            ids.insert(parallel[i].id);
        }
        EXPECT_EQ(ids.size(), parallel.size()) << "every message has an id of its own";
        // The same files, each written once under its short name, and no temporary file left.
        EXPECT_EQ(folderListing(folder), folderListing(sequentialFolder));
    }
}

TEST(ParallelEnrichment, ParallelEnrichmentPassesOnAFailureAndStopsOnDestruction)
{
    const auto raw = mixedFolder(40);
    int calls = 0;
    std::mutex mutex;
    ParallelEnrichment failing({ .accountID = accountID,
                                   .now = parseTime,
                                   .newID =
                                       [&] {
                                           const std::lock_guard lock(mutex);
                                           // From then on: a message whose reading fails is kept
                                           // as a note, which needs ids too.
                                           if (++calls >= 30)
                                               throw std::runtime_error("no more ids");
                                           return reruvaz::Uuid::random();
                                       } },
        4);
    for (const auto& message : raw)
        failing.add(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), 1, false, false);
    EXPECT_THROW(failing.finish(), std::runtime_error);

    // Dropped before finish (the fetch failed half-way): the workers stop without a result.
    ParallelEnrichment dropped({ .accountID = accountID, .now = parseTime }, 4);
    for (const auto& message : raw)
        dropped.add(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), 1, false, false);
}

// A catch-up keeps its workers for many fetches: each batch comes back whole and in the order
// the batches were ended, the same messages one batch at a time would give, with its attachment
// files on the disk; a failure in one batch leaves the batches before it intact and stops there.
TEST(ParallelEnrichment, BatchesComeBackWholeAndInOrderAndStopAtAFailedOne)
{
    const auto raw = mixedFolder(60);
    const std::vector<std::size_t> batchSizes { 7, 0, 30, 1, 22 }; // an empty batch too
    TempDir temp;
    std::vector<MailMessage> sequential;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto enriched = MIMEParserEngine::buildEnrichedMessage(raw[i], accountID, static_cast<std::uint32_t>(i + 1),
            MailMailboxKind::inbox, false, false, std::string("INBOX"), parseTime);
        MailAttachmentFiles::writeAttachmentFiles(
            temp.path() / "sequential", enriched.message, enriched.attachmentContents);
        sequential.push_back(comparable(std::move(enriched.message)));
    }
    const auto bytesOf = [&](std::size_t i) { return std::string(raw[i]); };

    struct Case {
        std::string_view name;
        std::size_t threads;
        bool failInThirdBatch; // every enrichment fails once the first two batches were taken
    };
    for (const Case& c : { Case { "workers", 4, false }, Case { "on the caller's thread", 1, false },
             Case { "workers, a failure in the third batch", 4, true },
             Case { "caller's thread, a failure in the third batch", 1, true } }) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / (std::string(c.name) + "-files");
        std::atomic<bool> failing = false;
        ParallelEnrichment enrichment({ .accountID = accountID,
                                          .mailbox = MailMailboxKind::inbox,
                                          .attachmentsDirectory = folder,
                                          .remoteFolderName = std::string("INBOX"),
                                          .now = parseTime,
                                          .newID =
                                              [&] {
                                                  if (failing)
                                                      throw std::runtime_error("no more ids");
                                                  return reruvaz::Uuid::random();
                                              } },
            c.threads);
        std::size_t next = 0;
        std::size_t ended = 0;
        // The first, third and fifth batches are added whole, as a fetch hands its messages over.
        const auto endBatches = [&](std::size_t until) {
            for (; ended < until; ++ended) {
                std::vector<ParallelEnrichment::Message> whole;
                for (std::size_t i = 0; i < batchSizes[ended]; ++i, ++next) {
                    if (ended % 2 == 1)
                        enrichment.add(bytesOf(next), static_cast<std::uint32_t>(next + 1), false, false);
                    else
                        whole.push_back({ bytesOf(next), static_cast<std::uint32_t>(next + 1), false, false });
                }
                enrichment.add(std::move(whole));
                enrichment.endBatch();
            }
        };
        std::size_t first = 0;
        std::size_t batch = 0;
        bool failed = false;
        endBatches(2);
        for (; batch < batchSizes.size(); ++batch) {
            if (batch == 2) {
                failing = c.failInThirdBatch;
                endBatches(batchSizes.size()); // the last three are in the works at once
            }
            std::optional<std::vector<MailMessage>> taken;
            try {
                taken = enrichment.takeBatch(true);
            } catch (const std::runtime_error&) {
                failed = true;
                break;
            }
            ASSERT_TRUE(taken.has_value());
            ASSERT_EQ(taken->size(), batchSizes[batch]);
            for (std::size_t i = 0; i < taken->size(); ++i) {
                const MailMessage& message = (*taken)[i];
                EXPECT_EQ(comparable(message), sequential[first + i]) << "message " << first + i;
                for (const auto& attachment : message.attachments) {
                    ASSERT_TRUE(attachment.localPath.has_value());
                    EXPECT_TRUE(fs::exists(*attachment.localPath));
                }
            }
            first += taken->size();
        }
        EXPECT_EQ(failed, c.failInThirdBatch);
        if (c.failInThirdBatch) {
            EXPECT_EQ(batch, 2u);
            EXPECT_EQ(first, 7u);
        } else {
            EXPECT_FALSE(enrichment.takeBatch(false).has_value()) << "nothing after the last batch";
        }
    }
}
