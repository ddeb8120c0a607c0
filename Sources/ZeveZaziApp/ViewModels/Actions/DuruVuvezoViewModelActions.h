#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The view model's actions on conversations: those of one conversation (star, archive, trash, back
// to the inbox, snooze, remote images, unsubscribe, copying a one-time code) and the multi-selection
// of the thread list with the actions of the bulk action bar. Each edits the stored messages through
// the view model, saves, toasts and hands what the server must follow to write-back. Its state of
// its own is the bulk edits under way: one of many conversations in a large mailbox, edited a slice
// of them a turn, and a label put on many messages, made on a worker and landed a slice a turn (see
// bulkApplyLabel); the selection is the view model's published state. Owned by the view model,
// whose operations of the same names forward to it; main thread only.
class DuruVuvezoViewModelActions {
public:
    explicit DuruVuvezoViewModelActions(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelActions(const DuruVuvezoViewModelActions&) = delete;
    DuruVuvezoViewModelActions& operator=(const DuruVuvezoViewModelActions&) = delete;

    // ---- one conversation (see the view model's operations of the same names) ----
    void toggleStar(const MailThread& thread);
    void archiveThread(const MailThread& thread);
    void moveToTrash(const MailThread& thread);
    void moveThreadToInbox(const MailThread& thread);
    void snoozeThread(const MailThread& thread, std::int64_t hours);
    void snoozeThread(const MailThread& thread, reruvaz::TimePoint until);
    void toggleRemoteImages(const reruvaz::Uuid& messageID);
    void unsubscribe(const MailMessage& message);
    void copyOTP(const std::string& code);

    // ---- the multi-selection and the bulk actions ----
    void toggleThreadSelection(const std::string& threadID);
    void selectThreads(const std::vector<std::string>& threadIDs);
    std::vector<MailThread> selectedThreadsForBulk() const;
    // In a large mailbox these edit a slice of the conversations a turn, the first in the click's
    // (see isEditingInBulk); the selection ends and the toast shows at once.
    void bulkArchive();
    void bulkTrash();
    void bulkMarkRead(bool isRead);
    void bulkStar();
    // Past maxBulkEditsAtOnce messages, the labelled copies are made on a worker and land a slice
    // a turn, the lists kept shown (with how far the landing has come) until the grouping's worker
    // has made them anew; the toast comes once every slice is in.
    void bulkApplyLabel(const MailLabel& label);

    // ---- a label landing in slices ----
    // Messages a bulk label edits in the click's turn; more go to a worker.
    static constexpr std::size_t maxBulkEditsAtOnce = 1024;
    bool isLabellingInBulk() const { return !m_bulkLabels.empty(); }
    // How far the first label under way has come (0 to 1); none when none is.
    std::optional<double> bulkLabelProgress() const;
    // At a quit: waits for the workers and lands what they made at once, so that it is saved.
    void landBulkLabelsNow();

    // ---- bulk edits in slices ----
    // An edit of more messages than one slice holds goes on in later turns: editing, patching the
    // lists with and writing back each message costs tens of microseconds in a million messages'
    // mailbox (its records cold in memory), and 500 conversations held the click's turn a tenth of
    // a second and more on a loaded machine.
    bool isEditingInBulk() const { return !m_bulkEdits.empty(); }
    // At a quit: the rest of each bulk edit under way at once, so that it is saved.
    void finishBulkEditsNow();

private:
    struct BulkLabelJob;
    struct BulkEditJob;
    void moveThreadAway(const MailThread& thread, MailMailboxKind mailbox, const std::string& toast);
    void applySnooze(const MailThread& thread, reruvaz::TimePoint until);
    // The edit of one slice of a bulk edit: the ids of its messages and the messages themselves as
    // the list held them at the click (found in the list by address instead of reading every
    // message's id); it returns what the server is to follow of it, handed to write-back once
    // the slice is saved.
    using SliceEdit = std::function<std::function<void()>(
        const std::unordered_set<reruvaz::Uuid>&, std::span<const SharedMailMessage>)>;
    // The edit of a bulk action that sets the read or starred flag (none: left as it is).
    SliceEdit setFlags(std::optional<bool> isRead, std::optional<bool> isStarred);
    // Edits the messages of `threads` (the selected visible ones, in the list's order) for which
    // `changes` holds as they stand now, with `edit`: in a large mailbox a slice of conversations a
    // turn, the first now, else all now. The multi-selection ends now and the toast, made from the
    // number of threads, shows now; `end` runs after the last slice. Nothing at all happens when no
    // selected thread is visible. A message edited again before its slice (an edit of the person's,
    // a sync's flags) is found as the list then holds it: the slice's edit decides what it does there.
    void editInSlices(std::vector<SharedMailThread> threads, std::function<bool(const MailMessage&)> changes,
        SliceEdit edit, std::function<void()> end, const std::function<std::string(const std::string&)>& toast);
    // The next slice of `job` (every one left when `whole`), saved and written back; the next
    // posted, or the job ended.
    void editBulkSlice(const std::shared_ptr<BulkEditJob>& job, bool whole);
    // The selected conversations to the archive or the trash, here and then on the server.
    void bulkMove(MailMailboxKind mailbox, const std::function<std::string(const std::string&)>& toast);
    // The selected conversations as the list holds them, without copying one.
    std::vector<SharedMailThread> selectedSharedThreads() const;
    // A bulk label's steps: its copies made on a worker, their landing a slice a turn, and its
    // end (the messages missed found again by id, the save and the toast).
    // `placeOnly`: the copies are made; the rest of them are placed again. False when the worker
    // pool is gone (the program ends) and nothing was posted.
    bool postBulkLabelWork(const std::shared_ptr<BulkLabelJob>& job, bool placeOnly);
    void landBulkLabelSlice(const std::shared_ptr<BulkLabelJob>& job, bool whole);
    void endBulkLabel(const std::shared_ptr<BulkLabelJob>& job, bool quitting);

    DuruVuvezoViewModel& m_viewModel;
    std::vector<std::shared_ptr<BulkLabelJob>> m_bulkLabels; // in the order they were clicked
    std::vector<std::shared_ptr<BulkEditJob>> m_bulkEdits; // likewise
};

} // namespace zevezazi
