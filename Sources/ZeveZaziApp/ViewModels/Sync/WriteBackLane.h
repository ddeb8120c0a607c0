#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

namespace zevezazi {

// Write-back rounds of an account run one after another, on the shared pool: however quickly
// changes follow each other, they hold one server connection per account at a time (Dovecot
// allows 10 per user and address, and the sync needs its own). That connection stays open for
// `keptFor` after the account's last round, with the folder it left open, so that the changes of
// a quick hand, the slices of a bulk edit and bulk edits one after another do not each connect,
// log in and select again (a SELECT of a large folder just changed costs a server some 100 ms);
// then it is logged out.
class WriteBackLane {
public:
    static constexpr std::chrono::seconds keptFor { 20 };

    // The process's lane; never destroyed: a conversation may still run while the program exits.
    static WriteBackLane& shared();

    // Runs `job` after the jobs posted before it for the same account, beside those of the other
    // accounts (a server that answers slowly holds its own account's changes only), with the
    // account's kept conversation, which only the account's jobs touch.
    using Job = std::function<void(IMAPKeptSession& kept)>;
    void post(const reruvaz::Uuid& accountID, Job job);

private:
    WriteBackLane() = default;
    void drain(const reruvaz::Uuid& accountID);
    // Closes the account's conversation once it stayed unused for `keptFor` (on the lane).
    void closeWhenUnused(const reruvaz::Uuid& accountID, std::chrono::steady_clock::time_point at);
    void closeUnusedSessions();
    // The process is exiting: no conversation is closed any more.
    void stopClosing();

    struct Queue {
        std::deque<Job> jobs;
        bool draining = false;
        IMAPKeptSession kept; // used by the job running, outside the lock
    };

    std::mutex m_mutex;
    std::map<reruvaz::Uuid, Queue> m_queues;
    // When each account's conversation may be closed, for the one thread that closes them.
    std::multimap<std::chrono::steady_clock::time_point, reruvaz::Uuid> m_closes;
    std::condition_variable m_closesChanged;
    bool m_closing = false; // the thread that closes them runs
    bool m_exiting = false;
};

} // namespace zevezazi
