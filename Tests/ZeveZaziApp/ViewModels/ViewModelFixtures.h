#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/ScriptedMailPeer.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/Threads/GroupingWorker.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi::test {

// Every toast shown, in order, with its error flag (set just after the text).
struct ToastLog {
    explicit ToastLog(DuruVuvezoViewModel& vm)
        : text(vm.toastMessage.changed().connect([this, &vm] {
            if (vm.toastMessage->has_value())
                texts.emplace_back(**vm.toastMessage, *vm.toastIsError);
        }))
        , flag(vm.toastIsError.changed().connect([this, &vm] {
            if (!texts.empty())
                texts.back().second = *vm.toastIsError;
        }))
    {
    }
    std::vector<std::pair<std::string, bool>> texts;
    reruvaz::Signal<>::Connection text;
    reruvaz::Signal<>::Connection flag;
};

inline reruvaz::Uuid fixedUuid(std::uint32_t n)
{
    std::string text = "00000000-0000-4000-8000-000000000000";
    const std::string digits = std::to_string(n);
    text.replace(text.size() - digits.size(), digits.size(), digits);
    return *reruvaz::Uuid::parse(text);
}

// Random per test program run: CTest runs test cases side by side against one keyring, and the
// password is stored under the account's id, so a fixed id would let one test delete another's.
inline const reruvaz::Uuid& realAccountID()
{
    static const reruvaz::Uuid id = reruvaz::Uuid::random();
    return id;
}

inline MailAccount realAccount(const reruvaz::Uuid& id = realAccountID(), std::string email = "me@example.org")
{
    MailAccount account;
    account.id = id;
    account.displayName = "Me";
    account.emailAddress = std::move(email);
    account.imapHost = "imap.example.org";
    account.smtpHost = "smtp.example.org";
    account.username = account.emailAddress;
    return account;
}

// A message of its own conversation unless `subject` is shared; dated `minutesAgo` before `now`.
inline MailMessage mail(std::uint32_t n, reruvaz::TimePoint now, std::string subject, int minutesAgo = 0)
{
    MailMessage m;
    m.id = fixedUuid(n);
    m.accountID = realAccountID();
    m.uid = n;
    m.messageIDHeader = "<m" + std::to_string(n) + "@example.org>";
    m.from = MailAddress("Sender " + std::to_string(n), "sender" + std::to_string(n) + "@example.net");
    m.to = { MailAddress("Me", "me@example.org") };
    m.subject = std::move(subject);
    m.date = now - std::chrono::minutes(minutesAgo);
    m.plainTextBody = "Body of message " + std::to_string(n);
    m.snippet = m.plainTextBody.value();
    m.threadID = SmartTriageEngine::computeThreadID(m);
    return m;
}

// A reply ("Re: " + the parent's subject) in the parent's conversation.
inline MailMessage replyTo(const MailMessage& parent, std::uint32_t n, reruvaz::TimePoint now, int minutesAgo)
{
    MailMessage m = mail(n, now, "Re: " + parent.subject, minutesAgo);
    m.inReplyTo = parent.messageIDHeader;
    m.threadID = SmartTriageEngine::computeThreadID(m);
    return m;
}

// Sixty messages of the inbox's server folder in conversations of three ("Topic 0" to "Topic 19"),
// made by `make` (mail(), or a version of it for another account); those a server loses in the
// removal tests (every fifth) unread, and starred where `starred` says so.
template <class Make, class Starred>
std::vector<MailMessage> topicsOfThree(reruvaz::TimePoint now, const Make& make, const Starred& starred)
{
    std::vector<MailMessage> file;
    for (std::uint32_t n = 1; n <= 60; ++n) {
        MailMessage m = make(n, now, "Topic " + std::to_string(n % 20), static_cast<int>(n * 3));
        m.remoteFolderName = "INBOX";
        m.isRead = n % 5 != 0 && n % 4 != 0;
        m.isStarred = starred(n);
        file.push_back(m);
    }
    return file;
}

// Writes an account and messages as the stored state of the harness's folder.
inline void storeMail(ViewModelHarness& h, const std::vector<MailMessage>& messages,
    std::vector<MailAccount> accounts = { realAccount() })
{
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    store.saveAccounts(accounts);
    store.saveMessages(messages);
}

// A scripted sync's greeting, login and catch-up of its inbox, which holds UID 1 (stored, under
// UIDVALIDITY 7) and the new message `raw` as UID 2; the conversation goes on at tag A0006.
inline std::vector<reruvaz::test::ScriptedMailPeer::Step> loginAndInboxCatchUpOfOne(const std::string& raw)
{
    using Step = reruvaz::test::ScriptedMailPeer::Step;
    const std::string size = std::to_string(raw.size());
    return {
        Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
        Step::readLine(), // LOGIN
        Step::send("A0001 OK logged in\r\n"),
        Step::expect("A0002 EXAMINE \"INBOX\""),
        Step::send("* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nA0002 OK [READ-ONLY] done\r\n"),
        Step::expect("A0003 UID SEARCH UID 2:*"),
        Step::send("* SEARCH 2\r\nA0003 OK\r\n"),
        Step::expectMatching(R"(A0004 UID FETCH 2(:2)? \(UID RFC822\.SIZE\))"),
        Step::send("* 2 FETCH (UID 2 RFC822.SIZE " + size + ")\r\nA0004 OK\r\n"),
        Step::expectMatching("A0005 UID FETCH 2 .*"),
        Step::send("* 2 FETCH (UID 2 FLAGS () BODY[] {" + size + "}\r\n" + raw + ")\r\nA0005 OK\r\n"),
    };
}

// The thread id of a single message made by mail(n, …): its Message-ID.
inline std::string threadOf(std::uint32_t n) { return "<m" + std::to_string(n) + "@example.org>"; }

inline const MailThread& threadNamed(const DuruVuvezoViewModel& vm, const std::string& id)
{
    for (const auto& thread : vm.visibleThreads()) {
        if (thread.id == id)
            return thread;
    }
    throw std::out_of_range("no visible thread " + id);
}

// What a person sees of a list: each conversation with its messages and flags.
inline std::vector<std::string> shape(const VisibleThreadList& list)
{
    std::vector<std::string> rows;
    for (const MailThread& thread : list) {
        std::string row = thread.id + " " + thread.subject + ":";
        for (const SharedMailMessage& message : thread.messages)
            row += " " + message->id.string() + (message->isStarred ? "*" : "") + (message->isRead ? "" : "u");
        rows.push_back(std::move(row));
    }
    return rows;
}

inline const MailMessage& stored(const DuruVuvezoViewModel& model, const reruvaz::Uuid& id)
{
    for (const auto& message : *model.messages) {
        if (message->id == id)
            return *message;
    }
    throw std::out_of_range("no stored message " + id.string());
}

// An external plugin in the harness's plugins folder (read when the view model opens), whose
// python script prints `answer`, a Python expression over `payload`.
inline void writePlugin(ViewModelHarness& h, const std::string& id, const std::string& hooks, const std::string& answer)
{
    const std::string folder = "data/plugins/" + id;
    h.dir().write(folder + "/plugin.json",
        R"({"id":")" + id + R"(","name":"Plugin )" + id + R"(","version":"1","descriptionEN":"d","hooks":)" + hooks
            + R"(,"scriptFile":"main.py","runtime":"python3"})");
    h.dir().write(folder + "/main.py",
        "import json, sys\nrequest = json.load(sys.stdin)\npayload = request['payload']\nprint(json.dumps(" + answer
            + "))\n");
}

// Settles until the workers and the main loop have nothing left (every job of the operation
// has ended), so a test can tell that something did not happen.
inline void drain(ViewModelHarness& h)
{
    for (int i = 0; i < 3; ++i) {
        groupingWorker().waitUntilIdle();
        reruvaz::WorkerPool::shared().waitUntilIdle();
        h.loop->runPending();
    }
}

// Every worker of the pool, and the grouping's, held busy until release(): a job posted
// meanwhile waits.
struct BusyWorkers {
    BusyWorkers()
    {
        for (std::size_t i = 0; i < workers; ++i) {
            (i == 0 ? groupingWorker() : reruvaz::WorkerPool::shared()).post([this] {
                std::unique_lock lock(mutex);
                ++busy;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            });
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return busy == workers; });
    }
    ~BusyWorkers() { release(); }
    void release()
    {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        groupingWorker().waitUntilIdle();
        reruvaz::WorkerPool::shared().waitUntilIdle();
    }
    const std::size_t workers = 1 + reruvaz::WorkerPool::shared().threadCount();
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t busy = 0;
    bool released = false;
};

inline void enablePlugin(DuruVuvezoViewModel& vm, const std::string& id)
{
    vm.pluginManager().trustPluginExecution(id, true);
    vm.pluginManager().setPluginEnabled(id, true);
}

} // namespace zevezazi::test
