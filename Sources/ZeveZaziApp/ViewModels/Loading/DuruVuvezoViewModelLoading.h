#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

class DuruVuvezoViewModel;
struct MailMessagesLoad;
struct MailStarterInbox;
struct MailStoreLoadNotice;

// The view model's loading: the background reading of the messages file (its batches landed on
// the main thread, prepared on a worker while the list holds the loaded messages alone), the
// notices about data files that did not load as they should, and the demo inbox of a first start.
// Owned by the view model, whose messages and published state it fills; it lives exactly as long
// as the view model, so a result posted back to a living view model finds it too. Main thread
// only, but for the reader thread it starts and the workers it hands landings to.
class DuruVuvezoViewModelLoading {
public:
    // `inBackground`, `holdLanding` and `afterBatchRead`: Dependencies::loadMessagesInBackground,
    // Dependencies::holdLoadedMessages and Dependencies::afterMessageBatchRead.
    DuruVuvezoViewModelLoading(DuruVuvezoViewModel& owner, bool inBackground, bool holdLanding,
        std::function<void(const std::stop_token&)> afterBatchRead = {});
    ~DuruVuvezoViewModelLoading();
    DuruVuvezoViewModelLoading(const DuruVuvezoViewModelLoading&) = delete;
    DuruVuvezoViewModelLoading& operator=(const DuruVuvezoViewModelLoading&) = delete;

    // How long after the last landing the newest conversation opens by itself: a frame, so that
    // the lists and counts that landing makes again are made and drawn first (see
    // selectFirstThreadAfterTheList).
    static constexpr std::chrono::milliseconds firstSelectionDelay { 16 };

    // Reads the stored state into the view model's published state, at its start: the messages
    // too unless they are read in the background (then their reading starts here), and the
    // demo inbox, the contacts and the first conversation selected once they are in.
    void loadInitialState();

    // ---- the background reading (see the view model's operations of the same names) ----
    bool readsInBackground() const { return m_loadMessagesInBackground; }
    // True while the messages file is read: the store is the reader's, so saves, syncs and
    // imports wait for the end of the reading.
    bool isReading() const { return m_messageLoad != nullptr; }
    // True while a landing appends what was read: stored already, so no save, no contact harvest.
    bool isLandingLoadedMessages() const { return m_landingLoadedMessages; }
    // True once a quit stopped the reading before its end (see finishMessageLoadNow): the list
    // holds a part of the stored messages, and neither they nor the sync marks are saved.
    bool wasReadingStopped() const { return m_readingStopped; }
    // A sync asked for while the messages are read runs once they are in.
    void syncAfterLoad() { m_syncAfterLoad = true; }
    void startMessageLoad();
    void releaseLoadedMessages();
    void landEmptyMessageLoadIfDone();
    // Quitting: stops the reading where it stands, unless a change to the messages (an edit, read
    // marks being made) waits to be saved with all of them, in which case the rest is read and
    // landed first, as it is without a quit. The syncs and imports that waited for the reading
    // stay undone; nothing happens when none runs. The main thread otherwise never waits for the
    // reader.
    void finishMessageLoadNow();
    // Waits for the reader thread to end; what it still hands over finds the view model gone.
    void joinReader();

    // ---- load notices and the demo inbox ----
    // Tells the user, in one lasting error toast once the window can show it, which data files
    // did not load as they should, what was kept, where the file as found lies and what to do.
    // While sends the last run left cut wait to be named, it is told with them (see
    // DuruVuvezoViewModelSending::tellCutSendsOnceKnown), so that neither toast replaces the other.
    void reportLoadNotices(const std::vector<MailStoreLoadNotice>& notices);
    // The demo inbox on a first start: no account, no mail, never dismissed; made by `made` when
    // given (made ahead on another thread).
    void addStarterInboxIfEmpty(const std::function<MailStarterInbox()>& made = {});
    // The demo account, its messages, its drafts and the people only its messages name; the demo
    // stays dismissed. Every way out of the demo goes through here.
    void removeDemoInbox();
    void clearSampleInboxAndOpenSetup();
    void restoreSampleInbox();

private:
    // The reader hands batches over through a MessageLoad; each landing appends what arrived.
    struct MessageLoad;
    struct PreparedLanding;
    using MessageBatches = std::vector<std::vector<SharedMailMessage>>;
    // Appends what was read; the result, once read, ends the load: in a turn of its own when
    // messages landed in this one (`landedBefore`: by the caller), unless asked for in this one.
    enum class LoadEnd { apart, inThisTurn };
    void landLoadedMessages(bool landedBefore = false, LoadEnd end = LoadEnd::apart);
    // Posts the next landing to a turn of its own.
    static void postLanding(const std::weak_ptr<DuruVuvezoViewModel>& weak);
    // Has the next landing's summary and visible list made on a worker (see MessageLoad).
    void prepareLanding(const std::shared_ptr<MessageLoad>& load);
    void landPreparedMessages(const std::shared_ptr<MessageLoad>& load, PreparedLanding& landing);
    // Appends the batches to the list, moving it into `room` when that has a place for each.
    void appendLoadedMessages(MessageBatches&& arrived, std::vector<SharedMailMessage>&& room = {});
    void finishMessageLoad(MailMessagesLoad&& result);
    // Whether nothing of the messages waits to be saved, so that a quit may leave the rest unread.
    bool mayStopReading() const;
    // Selects the first visible conversation in a later turn, unless one is selected by then.
    void selectFirstThreadAfterTheList();
    // The contacts and VIP marks of the people only the demo's messages name.
    void forgetDemoPeople();
    // Runs the sync a notice of lost changes asked for (see reportLoadNotices), once: now, or in
    // a turn of its own after the start.
    enum class SyncTurn { now, later };
    void startSyncForLostChanges(SyncTurn turn);

    DuruVuvezoViewModel& m_viewModel;
    bool m_loadMessagesInBackground = false;
    std::shared_ptr<MessageLoad> m_messageLoad; // while the messages file is read
    std::thread m_messageLoader;
    std::size_t m_loadedMessageCount = 0;
    bool m_landingLoadedMessages = false; // stored already: no save, no contact harvest
    bool m_syncAfterLoad = false; // a sync asked for while the messages were read
    bool m_syncForLostChanges = false; // a notice of lost changes asked for a sync once loaded
    bool m_quittingDuringLoad = false; // what waited for the messages stays undone
    bool m_readingStopped = false;
    bool m_loadedMessagesHeld = false;
    std::function<void(const std::stop_token&)> m_afterBatchRead;
    bool m_firstThreadSelectionHeld = false;
};

} // namespace zevezazi
