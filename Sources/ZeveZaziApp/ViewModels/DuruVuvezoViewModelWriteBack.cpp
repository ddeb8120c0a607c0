// Writing local flag, archive and delete changes back to the mail servers.

#include <algorithm>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

constexpr double imapTimeoutSeconds = 25;

// Write-back conversations run one after another, on the shared pool: however quickly changes
// follow each other, they hold one server connection at a time (Dovecot allows 10 per user and
// address, and the sync needs its own).
class WriteBackLane {
public:
    static WriteBackLane& shared()
    {
        // Never destroyed: a conversation may still run while the program exits.
        static auto* lane = new WriteBackLane();
        return *lane;
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (m_draining)
                return;
            m_draining = true;
        }
        reruvaz::WorkerPool::shared().post([this] { drain(); });
    }

private:
    void drain()
    {
        for (;;) {
            std::function<void()> job;
            {
                const std::lock_guard lock(m_mutex);
                if (m_jobs.empty()) {
                    m_draining = false;
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            try {
                job();
            } catch (const std::exception&) {
                // Dropped: the local change stands.
            }
        }
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false;
};

// The view model's targets (their type is private to it) as the client takes them.
template <class Targets> std::vector<IMAPMessageLocation> locations(const Targets& targets)
{
    std::vector<IMAPMessageLocation> result;
    result.reserve(targets.size());
    for (const auto& target : targets)
        result.push_back({ target.mailbox, target.uid, target.uidValidity, target.folder });
    return result;
}

} // namespace

// The messages that can be written back: of a real account, with the server folder and UID they
// came from and the UIDVALIDITY that UID was read under. Anything else is local only: a UID
// applied to another folder, or one from before the folder was recreated, would change an
// unrelated message.
std::vector<DuruVuvezoViewModel::WriteBackTarget> DuruVuvezoViewModel::writeBackTargets(
    const std::vector<SharedMailMessage>& changed) const
{
    std::vector<WriteBackTarget> targets;
    for (const SharedMailMessage& message : changed) {
        const MailAccount* owner = account(message->accountID);
        if (!owner || owner->isSampleAccount() || message->uid == 0 || !message->remoteFolderName)
            continue;
        const auto found = std::find_if(m_syncMarks.begin(), m_syncMarks.end(), [&](const MailFolderSyncMark& mark) {
            return mark.accountID == owner->id && MailFolderSyncMark::sameFolder(mark.folder, *message->remoteFolderName);
        });
        if (found == m_syncMarks.end() || !found->uidValidity)
            continue;
        targets.push_back({ *owner, message->mailbox, message->uid, *found->uidValidity, *message->remoteFolderName });
    }
    return targets;
}

// Each account's messages go over one connection, whatever their number. Failures are dropped:
// the local change stands.
void DuruVuvezoViewModel::writeBack(std::vector<WriteBackTarget> targets,
    std::function<void(const MailAccount&, const std::string&, const std::vector<WriteBackTarget>&)> apply)
{
    if (targets.empty())
        return;
    WriteBackLane::shared().post([store = m_store, targets = std::move(targets), apply = std::move(apply)] {
        std::vector<reruvaz::Uuid> done;
        for (const WriteBackTarget& first : targets) {
            if (std::find(done.begin(), done.end(), first.account.id) != done.end())
                continue;
            done.push_back(first.account.id);
            std::vector<WriteBackTarget> ofAccount;
            std::copy_if(targets.begin(), targets.end(), std::back_inserter(ofAccount),
                [&](const WriteBackTarget& target) { return target.account.id == first.account.id; });
            const std::string password = store->loadPassword(first.account.id).value_or("");
            if (password.empty())
                continue;
            try {
                apply(first.account, password, ofAccount);
            } catch (const std::exception&) {
            }
        }
    });
}

void DuruVuvezoViewModel::syncFlagMutationToServer(
    const std::vector<SharedMailMessage>& changed, std::optional<bool> isRead, std::optional<bool> isStarred)
{
    writeBack(writeBackTargets(changed),
        [isRead, isStarred](const MailAccount& account, const std::string& password, const std::vector<WriteBackTarget>& targets) {
            NativeIMAPClient(imapTimeoutSeconds).updateFlagsOfMessages(account, password, locations(targets), isRead, isStarred);
        });
}

void DuruVuvezoViewModel::syncDeleteOrArchiveToServer(const std::vector<SharedMailMessage>& changed, bool archive)
{
    std::vector<WriteBackTarget> targets = writeBackTargets(changed);
    // Mail already in the trash stays on the server: trashing it again must never expunge it.
    // (The client also leaves alone what already lies in the server's trash folder.)
    std::erase_if(targets, [archive](const WriteBackTarget& target) {
        return !archive && target.mailbox == MailMailboxKind::trash;
    });
    writeBack(std::move(targets),
        [archive](const MailAccount& account, const std::string& password, const std::vector<WriteBackTarget>& targets) {
            NativeIMAPClient(imapTimeoutSeconds).moveMessagesAway(account, password, locations(targets), archive);
        });
}

} // namespace zevezazi
