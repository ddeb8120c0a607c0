// The drafts, the scheduled drafts and the sent copies saved as one: what a kill between the
// files of one save leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Support/SelfChildProcess.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;

constexpr const char* outboxChildFolderVariable = "ZEVEZAZI_OUTBOX_KILL_FOLDER";

MailDraft outboxDraft(int n)
{
    MailDraft draft;
    draft.id = reruvaz::Uuid::parse("00000000-0000-4000-8000-" + std::string(11, '0') + std::to_string(n)).value();
    draft.to = "ann@example.com";
    draft.subject = "Draft " + std::to_string(n);
    draft.updatedAt = reruvaz::TimePoint(std::chrono::seconds(1'773'480'000));
    return draft;
}

MailSentCopy outboxCopy(int n)
{
    MailSentCopy copy;
    copy.id = outboxDraft(n).id;
    copy.accountID = outboxDraft(9).id;
    copy.messageID = "<sent-" + std::to_string(n) + "@example.com>";
    copy.fileName = copy.id.string() + ".eml";
    copy.sentAt = reruvaz::TimePoint(std::chrono::seconds(1'773'480'000));
    return copy;
}

// The lists after step `k` of a send's life, over and over: draft 1 written, scheduled, falling due
// (among the drafts as its send goes, out of the schedule), sent (gone, its copy waiting), its copy
// taken; draft 2 edited at every step.
struct OutboxState {
    std::vector<MailDraft> drafts, scheduled;
    std::vector<MailSentCopy> copies;
    bool operator==(const OutboxState&) const = default;
};

OutboxState outboxStep(std::size_t k)
{
    OutboxState state;
    MailDraft edited = outboxDraft(2);
    edited.bodyText = "edit " + std::to_string(k);
    state.drafts.push_back(edited);
    MailDraft one = outboxDraft(1);
    switch (k % 5) {
    case 0:
        state.drafts.push_back(one);
        break;
    case 1:
        one.scheduledSendDate = one.updatedAt;
        state.scheduled.push_back(one);
        break;
    case 2:
        one.sendState = MailDraftSendState::waiting;
        state.drafts.push_back(one);
        break;
    case 3:
        state.copies.push_back(outboxCopy(1));
        break;
    case 4:
        break;
    }
    return state;
}

OutboxState loadedOutbox(const fs::path& folder)
{
    auto loaded = MailStore(folder).loadAll();
    return { loaded.drafts, loaded.scheduledDrafts, loaded.sentCopies };
}

// What a save cut between its files leaves, and what a loading makes of it.
TEST(MailStoreOutbox, ALoadingFinishesTheSaveACutLeft)
{
    struct Case {
        const char* name;
        std::string commit; // the commit file as left
        bool takesCommit;
        bool setAside;
    };
    const auto commitOf = [](const OutboxState& state) {
        std::string text = "{\"drafts\":[";
        for (std::size_t i = 0; i < state.drafts.size(); ++i)
            text += (i ? "," : "") + state.drafts[i].toJSON().dump();
        text += "],\"scheduledDrafts\":[";
        for (std::size_t i = 0; i < state.scheduled.size(); ++i)
            text += (i ? "," : "") + state.scheduled[i].toJSON().dump();
        text += "],\"sentCopies\":[";
        for (std::size_t i = 0; i < state.copies.size(); ++i)
            text += (i ? "," : "") + state.copies[i].toJSON().dump();
        return text + "]}";
    };
    const Case cases[] = {
        { "a whole commit", commitOf(outboxStep(3)), true, false },
        { "not JSON", "{\"drafts\":[", false, true },
        { "a list missing", "{\"drafts\":[]}", false, true },
        { "a record that does not read", "{\"drafts\":[],\"scheduledDrafts\":[],\"sentCopies\":[{\"id\":1}]}", false,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path folder = temp.path() / "data";
        const auto before = outboxStep(2);
        MailStore(folder).saveOutbox(before.drafts, before.scheduled, before.copies);
        temp.write("data/" + std::string(MailStore::outboxCommitFileName), c.commit);

        MailStore store(folder);
        const auto loaded = store.loadAll();
        const OutboxState got { loaded.drafts, loaded.scheduledDrafts, loaded.sentCopies };
        EXPECT_EQ(got, c.takesCommit ? outboxStep(3) : before);
        EXPECT_EQ(loaded.notices.size(), c.setAside ? 1u : 0u);
        EXPECT_FALSE(fs::exists(folder / MailStore::outboxCommitFileName));
        // Finished: the files hold it alone now.
        EXPECT_EQ(loadedOutbox(folder), got);
    }
}

// One file changed is one atomic rename; two or more go through the commit file, which a save
// refuses to write while one of the files it would replace is kept unloaded.
TEST(MailStoreOutbox, AProtectedFileStopsTheSaveBeforeAnythingIsWritten)
{
    TempDir temp;
    const fs::path folder = temp.path() / "data";
    const auto before = outboxStep(0);
    MailStore(folder).saveOutbox(before.drafts, before.scheduled, before.copies);
    fs::remove(folder / MailStore::draftsFileName);
    fs::create_directories(folder / MailStore::draftsFileName / "x"); // cannot be read as a file
    const std::string scheduledBefore = readAll(folder / MailStore::scheduledDraftsFileName);

    MailStore store(folder);
    store.loadAll();
    const auto after = outboxStep(1);
    EXPECT_THROW(store.saveOutbox(after.drafts, after.scheduled, after.copies), std::exception);
    EXPECT_EQ(readAll(folder / MailStore::scheduledDraftsFileName), scheduledBefore);
    EXPECT_FALSE(fs::exists(folder / MailStore::outboxCommitFileName));
    // Moved away by the user: nothing left to protect.
    fs::remove_all(folder / MailStore::draftsFileName);
    EXPECT_NO_THROW(store.saveOutbox(after.drafts, after.scheduled, after.copies));
    EXPECT_EQ(loadedOutbox(folder), after);
}

// The child of the kill test: saves the steps one after another until it is killed, saying after
// each that it returned.
TEST(MailStoreOutboxKillChild, Run)
{
    const char* data = std::getenv(outboxChildFolderVariable);
    if (!data)
        GTEST_SKIP() << "runs only as the child of the kill test";
    MailStore store { fs::path(data) };
    store.loadAll();
    std::cout << "saving" << std::endl;
    for (std::size_t step = 1;; ++step) {
        const auto state = outboxStep(step);
        store.saveOutbox(state.drafts, state.scheduled, state.copies);
        std::cout << "saved " << step << std::endl;
    }
}

// A kill at any moment of the saves leaves the lists of the last save that returned or of the one
// under way, never one from each: a draft falling due is never in the drafts and the schedule at
// once, and a sent one never both a draft and a sent copy.
TEST(MailStoreOutboxKill, AKillAtAnyMomentLeavesOneSaveWhole)
{
    TempDir temp;
    const fs::path data = temp.path() / "data";
    std::chrono::microseconds runTime {};
    {
        TempDir trial;
        MailStore store(trial.path());
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t step = 1; step <= 30; ++step) {
            const auto state = outboxStep(step);
            store.saveOutbox(state.drafts, state.scheduled, state.copies);
        }
        runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<std::int64_t> moment(0, runTime.count() + 1000);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(data);
        const auto output = temp.path() / ("child-" + std::to_string(round) + ".out");
        std::size_t returned = 0;
        ASSERT_TRUE(reruvaz::test::killWhileSaving("MailStoreOutboxKillChild.Run",
            { std::string(outboxChildFolderVariable) + "=" + data.string() }, output,
            std::chrono::microseconds(moment(random)), returned));
        const OutboxState loaded = loadedOutbox(data);
        const OutboxState lastReturned = returned == 0 ? OutboxState {} : outboxStep(returned);
        EXPECT_TRUE(loaded == lastReturned || loaded == outboxStep(returned + 1)) << "after " << returned;
    }
}

} // namespace
} // namespace zevezazi
