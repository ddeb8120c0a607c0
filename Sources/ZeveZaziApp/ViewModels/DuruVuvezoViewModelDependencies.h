#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziApp/ViewModels/ViewModelDesktopServices.h"

namespace reruvaz {
class ZirnAppLogger;
class ZirnCreditsAccountManager;
class ZirnCreditsAccountStore;
class ZirnSuiteCommandBus;
}

namespace zevezazi {

class MailStore;
class MailPluginManager;
struct MailAIService;

// What DuruVuvezoViewModel::create() makes the view model with: the store and the services it
// uses, and the choices the application makes for its start and its quit. The names in the
// comments below are the view model's.
struct DuruVuvezoViewModelDependencies {
    std::shared_ptr<MailStore> store; // required
    const reruvaz::Clock* clock = &reruvaz::Clock::system(); // must outlive the view model
    ViewModelDesktopServices desktop;
    // None: the shared "ZeveZazi" logger.
    reruvaz::ZirnAppLogger* logger = nullptr;
    // None: one made on the store's folder with the keyring on.
    std::shared_ptr<MailPluginManager> pluginManager;
    // Saves on a writer thread (the application); false writes on the calling thread.
    bool saveInBackground = true;
    // The process id the live tile names; none: this process.
    std::optional<std::int32_t> processID;
    // None: one over the credit account below, which reports what each reply the credit
    // gateway billed to the credit account's store, so that its balance is current.
    std::shared_ptr<MailAIService> aiService;
    // The credit account and its store; none: the process's shared ones (the store must
    // outlive the view model's AI calls, which hold it weakly).
    std::shared_ptr<reruvaz::ZirnCreditsAccountManager> creditsAccount;
    reruvaz::ZirnCreditsAccountStore* creditsStore = nullptr;
    // None: the process's shared bus; must outlive the view model.
    const reruvaz::ZirnSuiteCommandBus* suiteBus = nullptr;
    // Holds the background folding of the stored messages' search texts, and the search
    // index made from them, until the view model's releaseSearchFolding(): the
    // application releases it once
    // its window's first frame is out, so that the frame does not share the machine with it.
    bool holdSearchFolding = false;
    // Reads the messages file on a thread of its own after every other file, so that a
    // window can show at once: the messages fill in as they are read (messagesLoading), and
    // saves, syncs and imports wait for the end of the reading. False reads it all at once.
    bool loadMessagesInBackground = false;
    // Holds the landing of what that reading hands over until releaseLoadedMessages(): the
    // application releases it once its window's first frame is out, so that no landing's
    // turn comes before the frame. The first conversation opens after it too.
    bool holdLoadedMessages = false;
    // For tests: runs on the reading thread after each batch it hands over, so that a test can
    // hold the reading part way; `quitting` is requested once a quit stops the reading.
    std::function<void(const std::stop_token& quitting)> afterMessageBatchRead;
    // A mailbox, label or folder other than the inbox chosen while more messages than this
    // are stored has its list made on a worker (see isMakingThreadList); up to it, at once.
    std::size_t listMadeAtOnceUpTo = 20'000;
    // In a mailbox larger than that, a bulk edit (read, star, archive, trash, a label) edits the
    // selected conversations' messages this many at most in one turn, a slice of whole
    // conversations a turn (see isEditingInBulk).
    std::size_t bulkEditSliceMessages = 256;
    // How long finishWork() may go on folding the messages journal into the messages file:
    // a desktop that logs out ends a program long before a large mailbox is rewritten. What
    // is left is replayed at the next start and folded while the program runs.
    std::chrono::milliseconds quitFoldTime { 500 };
    // How long a quit waits for the changes under way to the servers (a read mark, a star, a move)
    // to be confirmed, and, in the same time, for the sends talking to their SMTP server to end.
    // What is not confirmed stays stored and goes at the next start; a send cut is named then.
    std::chrono::milliseconds quitWriteBackTime { 3000 };
};

} // namespace zevezazi
