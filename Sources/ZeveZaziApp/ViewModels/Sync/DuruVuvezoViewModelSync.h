#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailFolderSyncMark.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

struct FilingWriteBack;

// The view model's write-back: local flag, archive and delete changes written to the mail
// servers, the moves the servers confirmed followed in the stored messages, and marking a whole
// view read (in a large mailbox on a worker). Owned by the view model, whose messages, sync marks
// and saves it uses and whose operations it runs for the screens; it lives exactly as long as the
// view model, so a result posted back to a living view model finds it too. Main thread only,
// like the view model, but for what it hands to workers itself.
class DuruVuvezoViewModelSync {
public:
    using MovedMessage = DuruVuvezoViewModel::MovedMessage;

    explicit DuruVuvezoViewModelSync(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelSync(const DuruVuvezoViewModelSync&) = delete;
    DuruVuvezoViewModelSync& operator=(const DuruVuvezoViewModelSync&) = delete;

    // ---- write-back (fire and forget, in the background, one conversation at a time, each
    // account's messages of a change over one connection) ----
    void syncFlagMutationToServer(
        const std::vector<SharedMailMessage>& changed, std::optional<bool> isRead, std::optional<bool> isStarred);
    // `moved`: each message before and after its local move to `destination` (the archive, the
    // trash or the inbox).
    void syncMoveToServer(
        const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& moved, MailMailboxKind destination);
    // What a mute, a block or a rule did to mail here: the marks first, to the folders they name,
    // then the moves.
    void syncFilingToServer(const FilingWriteBack& filing);
    // Local read and starred changes still on their way to the server (see applyServerFlags).
    const std::shared_ptr<LocalFlagWrites>& localFlagWrites() const { return m_localFlagWrites; }

    // ---- confirmed moves (see the view model's followMovedMessages) ----
    void followMovedMessages(const std::vector<MovedMessage>& moves);
    bool isFollowingMoves() const { return !m_movesToFollow.empty(); }
    // Follows every confirmed move waiting at once, a look needed made here.
    void followWaitingMovesNow();
    // A move of the message waits to be followed.
    bool movePending(const reruvaz::Uuid& messageID) const;

    // ---- marking a view read ----
    void markAllVisibleAsRead();
    // Everything shown was marked read and the read copies are being made on a worker.
    bool isMarkingRead() const { return m_readMarksUnderway > 0; }
    // At quit: the read marks whose copies a worker made, or is making, land now rather than never
    // (their toast was shown at the click).
    void landReadMarksNow();

private:
    struct WriteBackTarget {
        MailAccount account;
        MailMailboxKind mailbox;
        std::uint32_t uid;
        std::uint32_t uidValidity;
        std::string folder;
        reruvaz::Uuid messageID;
        SharedMailMessage message; // the version written back
    };
    std::vector<WriteBackTarget> writeBackTargets(const std::vector<SharedMailMessage>& changed) const;
    // The same for `accounts` and `syncMarks` as they stood, on any thread.
    static std::vector<WriteBackTarget> writeBackTargetsOf(std::span<const MailAccount> accounts,
        std::span<const MailFolderSyncMark> syncMarks, std::span<const SharedMailMessage> changed);
    // A flag write-back the server took, for the folder's flags as last read (noteFlagsWritten).
    struct FlagsWritten {
        reruvaz::Uuid accountID;
        std::string folder;
        std::uint32_t uidValidity = 0;
        std::uint32_t uid = 0;
    };
    void noteFlagsWritten(
        const std::vector<FlagsWritten>& written, std::optional<bool> isRead, std::optional<bool> isStarred);
    // The flags of `targets` begin to be written back (see LocalFlagWrites); ended with the handle.
    static std::shared_ptr<void> beginFlagWrites(LocalFlagWrites& writes, std::span<const WriteBackTarget> targets,
        std::optional<bool> isRead, std::optional<bool> isStarred);
    void writeFlagsBack(std::vector<WriteBackTarget> targets, std::shared_ptr<void> writing, std::optional<bool> isRead,
        std::optional<bool> isStarred);
    void writeBack(std::vector<WriteBackTarget> targets,
        std::function<void(const MailAccount&, const std::string& password, const std::vector<WriteBackTarget>&)>
            apply);

    // Follows the confirmed moves waiting, first to last, until one needs a worker's look.
    void followWaitingMoves();
    // The destinations of `moves` that a look is needed for: given a UID, without a mark.
    std::vector<std::pair<reruvaz::Uuid, std::string>> unmarkedDestinations(
        const std::vector<MovedMessage>& moves) const;
    // Follows `moves`; `storedBeforeMarks` are those of their destinations without a mark that
    // the look found mail of the account with a UID in (see foldersWithStoredUIDs).
    void applyMovedMessages(const std::vector<MovedMessage>& moves,
        const std::vector<std::pair<reruvaz::Uuid, std::string>>& storedBeforeMarks);
    // Those of `folders` (account, server folder) that hold a message of the account with a UID,
    // the folders the view model's syncMarksOf derives a mark for; safe on any thread while the
    // caller holds the messages.
    static std::vector<std::pair<reruvaz::Uuid, std::string>> foldersWithStoredUIDs(
        std::span<const SharedMailMessage> messages, std::vector<std::pair<reruvaz::Uuid, std::string>> folders);

    // Marks the unread messages of `threads` read, too many to find, copy or patch the lists and
    // counts with in one turn: a worker finds and copies them and where they stand in the list,
    // and the lists and counts are made anew on the grouping's worker.
    void markReadOnWorker(std::vector<SharedMailThread> threads);
    struct ReadMarksJob;
    // Lands the read copies a worker made (see markReadOnWorker), saves and writes them back; or,
    // where the list changed since the worker found their places, has it find them again, unless
    // `now` (a quit), when those are found here.
    void landReadMarks(const std::shared_ptr<ReadMarksJob>& job, bool now);

    DuruVuvezoViewModel& m_viewModel;
    std::shared_ptr<LocalFlagWrites> m_localFlagWrites = std::make_shared<LocalFlagWrites>();
    // Confirmed moves not yet followed, oldest first; the first may wait for its worker.
    std::deque<std::vector<MovedMessage>> m_movesToFollow;
    std::uint64_t m_movesLook = 0; // the worker's look whose answer the first waits for
    std::vector<std::shared_ptr<ReadMarksJob>> m_readMarksJobs; // not landed yet, in click order
    int m_readMarksUnderway = 0; // see markReadOnWorker
};

} // namespace zevezazi
