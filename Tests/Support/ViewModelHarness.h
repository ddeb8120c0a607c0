#pragma once

// A view model on a temporary folder without a display: temporary XDG folders, a RunLoop on a
// ManualClock as the main-actor backend, recording desktop services and a recorder of change
// signals. Header-only, so only the view-model test programs link the view model.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Logging/SystemJournal.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Suite/ZirnLiveActivityTile.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Threads/GroupingWorker.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi::test {

struct RecordingClipboard final : ViewModelClipboard {
    std::vector<std::pair<std::string, bool>> texts;
    void setText(const std::string& text, bool isSecret) override { texts.emplace_back(text, isSecret); }
};

struct RecordingURLOpener final : ViewModelURLOpener {
    std::vector<std::string> opened;
    bool open(std::string_view url) override
    {
        opened.emplace_back(url);
        return true;
    }
};

struct RecordingNotifier final : ViewModelNotifier {
    std::vector<std::pair<std::string, std::string>> posted;
    void post(const std::string& title, const std::string& body) override { posted.emplace_back(title, body); }
};

struct RecordingBadge final : ViewModelTaskbarBadge {
    std::vector<std::optional<std::int64_t>> counts;
    void setCount(std::optional<std::int64_t> count) override { counts.push_back(count); }
};

// Answers every panel with `next` (none: the person cancelled) and records what was asked.
struct PanelScript final : ViewModelFileChooser {
    std::optional<std::filesystem::path> next;
    std::vector<std::string> titles;
    std::vector<std::string> suggestedNames;
    std::optional<std::filesystem::path> chooseFileToOpen(
        const std::string& title, const std::vector<std::string>&) override
    {
        titles.push_back(title);
        return next;
    }
    std::optional<std::filesystem::path> chooseFileToSave(
        const std::string& title, const std::string& suggestedName) override
    {
        titles.push_back(title);
        suggestedNames.push_back(suggestedName);
        return next;
    }
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override
    {
        titles.push_back(title);
        return next;
    }
};

struct RecordingFileBrowser final : ViewModelFileBrowser {
    std::vector<std::string> calls; // "reveal <path>" or "open <path>"
    void reveal(const std::filesystem::path& item) override { calls.push_back("reveal " + item.string()); }
    void openFolder(const std::filesystem::path& folder) override { calls.push_back("open " + folder.string()); }
};

struct RecordingLiveTile final : ViewModelLiveTile {
    std::vector<reruvaz::ZirnLiveActivityTile> published;
    int clears = 0;
    void publish(const reruvaz::ZirnLiveActivityTile& tile) override { published.push_back(tile); }
    void clear() override { ++clears; }
};

// Answers the file panels with what the test set; none (cancel) by default.
struct ScriptedFileChooser final : ViewModelFileChooser {
    std::optional<std::filesystem::path> openAnswer, saveAnswer, folderAnswer;
    std::vector<std::string> suggestedNames;
    std::optional<std::filesystem::path> chooseFileToOpen(const std::string&, const std::vector<std::string>&) override
    {
        return openAnswer;
    }
    std::optional<std::filesystem::path> chooseFileToSave(const std::string&, const std::string& suggestedName) override
    {
        suggestedNames.push_back(suggestedName);
        return saveAnswer;
    }
    std::optional<std::filesystem::path> chooseFolder(const std::string&) override { return folderAnswer; }
};

// Log records, from any thread.
struct RecordingLogMirror final : reruvaz::LogMirror {
    mutable std::mutex mutex;
    std::vector<std::string> lines; // "<category>: <message>"
    void send(reruvaz::ZirnLogLevel, std::string_view category, std::string_view message) noexcept override
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(category) + ": " + std::string(message));
    }
    std::vector<std::string> snapshot() const
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Counts the change signals of named properties.
class ChangeRecorder {
public:
    template <class T> void watch(const std::string& name, const Published<T>& property)
    {
        m_counts[name] = 0;
        m_connections.push_back(property.changed().connect([this, name] { ++m_counts[name]; }));
    }
    int count(const std::string& name) const { return m_counts.at(name); }
    void reset()
    {
        for (auto& [name, value] : m_counts)
            value = 0;
    }

private:
    std::map<std::string, int> m_counts;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

// A view model on the store in `folder`, as a program of its own makes one (a crash test's child,
// a benchmark): the plugin manager keeps its secrets off the keyring. A MainActor backend must be
// installed.
inline std::shared_ptr<DuruVuvezoViewModel> makeViewModel(const std::filesystem::path& folder,
    reruvaz::ZirnAppLogger& logger, bool saveInBackground, bool loadMessagesInBackground = false)
{
    MailPluginManager::Options options;
    options.baseDirectory = folder;
    options.useKeychain = false;
    options.logger = &logger;
    DuruVuvezoViewModel::Dependencies dependencies;
    dependencies.store = std::make_shared<MailStore>(folder, &logger);
    dependencies.logger = &logger;
    dependencies.pluginManager = std::make_shared<MailPluginManager>(std::move(options));
    dependencies.saveInBackground = saveInBackground;
    dependencies.loadMessagesInBackground = loadMessagesInBackground;
    return DuruVuvezoViewModel::create(std::move(dependencies));
}

// A test's child process running a view model on its parent's data folder `folder`: its own main
// loop (installed) and a logger writing beside the folder. It runs until it is killed.
struct ChildViewModel {
    explicit ChildViewModel(const std::filesystem::path& folder)
        : loop(std::make_shared<reruvaz::RunLoop>())
        , logger("ZeveZazi", folder.parent_path() / "child-logs", 1 << 20, 1,
              reruvaz::ZirnAppLogger::VersionProvider {}, reruvaz::Clock::system(),
              std::make_shared<RecordingLogMirror>())
    {
        reruvaz::MainActor::install(loop);
        vm = makeViewModel(folder, logger, false);
    }
    void runUntilKilled()
    {
        loop->runUntil([] { return false; }, std::chrono::minutes(10));
    }

    std::shared_ptr<reruvaz::RunLoop> loop;
    reruvaz::ZirnAppLogger logger;
    std::shared_ptr<DuruVuvezoViewModel> vm;
};

// Writes one account and `messages` into the store in `folder`, as a benchmark's starting mailbox.
inline void seedMailbox(
    const std::filesystem::path& folder, reruvaz::ZirnAppLogger& logger, const std::vector<MailMessage>& messages)
{
    MailStore seed(folder, &logger);
    MailAccount account;
    account.emailAddress = "me@example.org";
    account.imapHost = "imap.example.org";
    seed.saveAccounts({ account });
    seed.saveMessages(messages);
}

// What a program of its own needs around a view model (a benchmark): temporary XDG folders, a
// data folder, the run loop as the main actor on the system clock and a logger.
struct StandaloneViewModelSetup {
    reruvaz::test::TempDir dir;
    reruvaz::test::ScopedEnv dataHome { "XDG_DATA_HOME", (dir.path() / "xdg-data").c_str() };
    reruvaz::test::ScopedEnv configHome { "XDG_CONFIG_HOME", (dir.path() / "xdg-config").c_str() };
    std::filesystem::path data = dir.path() / "data";
    // Before the loop, so that it outlives it: a job still queued at the end may hold the last
    // reference to a view model, whose end (the quit's fold of the journal) logs.
    reruvaz::ZirnAppLogger logger { "ZeveZazi", dir.path() / "logs", 1 << 20, 1, {} };
    std::shared_ptr<reruvaz::RunLoop> loop = [] {
        auto made = std::make_shared<reruvaz::RunLoop>();
        reruvaz::MainActor::install(made);
        return made;
    }();

    StandaloneViewModelSetup() = default;
    ~StandaloneViewModelSetup() { reruvaz::MainActor::uninstall(); }
    StandaloneViewModelSetup(const StandaloneViewModelSetup&) = delete;
    StandaloneViewModelSetup& operator=(const StandaloneViewModelSetup&) = delete;
};

// 2026-03-02T10:00:00Z, a Monday.
inline reruvaz::TimePoint harnessStart() { return reruvaz::TimePoint(std::chrono::seconds(1772445600)); }

// Adds a small HTML newsletter from Ada to the first account's mail, dated at the harness start,
// and selects its conversation.
inline std::shared_ptr<const MailMessage> addAndSelectNewsletter(DuruVuvezoViewModel& model, reruvaz::RunLoop& loop)
{
    MailMessage fields;
    fields.id = reruvaz::Uuid::random();
    fields.accountID = model.accounts->front().id;
    fields.from = MailAddress("Ada", "ada@example.com");
    fields.subject = "Spring newsletter";
    fields.plainTextBody = "Spring news";
    fields.htmlBody = "<p>Spring <b>news</b></p>";
    fields.date = harnessStart();
    auto newsletter = std::make_shared<const MailMessage>(MailMessage::make(std::move(fields)));
    auto messages = *model.messages;
    messages.push_back(newsletter);
    model.messages.set(messages);
    for (const auto& thread : model.visibleThreads())
        if (thread.latestMessage() && thread.latestMessage()->id == newsletter->id)
            model.selectThread(thread);
    loop.runPending();
    return newsletter;
}

class ViewModelHarness {
public:
    explicit ViewModelHarness(bool saveInBackground = false)
        : m_dataHome("XDG_DATA_HOME", (m_dir.path() / "xdg-data").c_str())
        , m_configHome("XDG_CONFIG_HOME", (m_dir.path() / "xdg-config").c_str())
        , m_language("LANGUAGE", "en")
        , m_saveInBackground(saveInBackground)
    {
        loop = std::make_shared<reruvaz::RunLoop>(clock);
        reruvaz::MainActor::install(loop);
        logMirror = std::make_shared<RecordingLogMirror>();
        logger = std::make_unique<reruvaz::ZirnAppLogger>("ZeveZazi", m_dir.path() / "logs", 1 << 20, 1,
            reruvaz::ZirnAppLogger::VersionProvider {}, clock, logMirror);
    }
    ~ViewModelHarness()
    {
        dropModel();
        reruvaz::MainActor::uninstall();
    }
    ViewModelHarness(const ViewModelHarness&) = delete;
    ViewModelHarness& operator=(const ViewModelHarness&) = delete;

    std::filesystem::path dataFolder() const { return m_dir.path() / "data"; }
    const reruvaz::test::TempDir& dir() const { return m_dir; }

    // A fresh store and view model on the data folder (the previous one is dropped first).
    DuruVuvezoViewModel& open()
    {
        dropModel();
        store = std::make_shared<MailStore>(dataFolder(), logger.get(), clock);
        MailPluginManager::Options options;
        options.baseDirectory = dataFolder();
        options.useKeychain = false;
        options.logger = logger.get();
        options.clock = &clock;
        options.beaconPortOverride = beaconPort;
        DuruVuvezoViewModel::Dependencies dependencies;
        dependencies.store = store;
        dependencies.clock = &clock;
        dependencies.logger = logger.get();
        dependencies.pluginManager = std::make_shared<MailPluginManager>(std::move(options));
        dependencies.saveInBackground = m_saveInBackground;
        dependencies.processID = 4242;
        // A loaded test machine must not leave a journal that a test then reads past.
        dependencies.quitFoldTime = std::chrono::minutes(10);
        dependencies.desktop = { clipboard, urlOpener, notifier, badge, fileChooser, printer, tile, fileBrowser };
        if (customize)
            customize(dependencies);
        model = DuruVuvezoViewModel::create(std::move(dependencies));
        return *model;
    }

    // Lets the view model go and waits until it is gone: a sync or a send still running on a
    // worker, and the result it posts, hold it (and through it this clock, logger and folder)
    // until they end, and its plugin host's threads stop only with it. The bound is a safety net.
    void dropModel()
    {
        const std::weak_ptr<DuruVuvezoViewModel> weak = model;
        model.reset();
        for (int i = 0; i < 1000 && !weak.expired(); ++i) {
            groupingWorker().waitUntilIdle();
            reruvaz::WorkerPool::shared().waitUntilIdle();
            loop->runPending();
        }
    }

    // Runs the posted jobs that are due after moving the clock.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        loop->runPending();
    }

    // Runs posted jobs until `done` holds, for work that finishes on worker threads (mail servers,
    // the keyring); the bound is a safety net, not a timing assertion.
    // The bound is the clock, not a count of turns: a check may itself take long (one that asks
    // Dovecot's tools takes ~100 ms).
    template <class Done> bool settle(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + reruvaz::test::stateBound;
        while (std::chrono::steady_clock::now() < deadline) {
            loop->runPending();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        loop->runPending();
        return done();
    }

    reruvaz::ManualClock clock { harnessStart() };
    std::shared_ptr<reruvaz::RunLoop> loop;
    std::shared_ptr<RecordingLogMirror> logMirror;
    std::unique_ptr<reruvaz::ZirnAppLogger> logger;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingURLOpener> urlOpener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<RecordingBadge> badge = std::make_shared<RecordingBadge>();
    std::shared_ptr<RecordingLiveTile> tile = std::make_shared<RecordingLiveTile>();
    std::shared_ptr<RecordingFileBrowser> fileBrowser = std::make_shared<RecordingFileBrowser>();
    // None unless a test sets them before open().
    std::shared_ptr<ViewModelFileChooser> fileChooser;
    std::shared_ptr<ViewModelPrinter> printer;
    // The beacon's port: by default a free one, since test programs run side by side.
    std::uint16_t beaconPort = 0;
    // Changes the dependencies before the view model is made (an AI service, a suite bus).
    std::function<void(DuruVuvezoViewModel::Dependencies&)> customize;
    std::shared_ptr<MailStore> store;
    std::shared_ptr<DuruVuvezoViewModel> model;

private:
    reruvaz::test::TempDir m_dir;
    reruvaz::test::ScopedEnv m_dataHome;
    reruvaz::test::ScopedEnv m_configHome;
    reruvaz::test::ScopedEnv m_language;
    bool m_saveInBackground = false;
};

} // namespace zevezazi::test
