#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <latch>
#include <locale.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "ReruVaz/Concurrency/BackgroundPriority.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnAccessibleNames.h"
#include "ReruVaz/Design/Glass/ZirnEditorTabExit.h"
#include "ReruVaz/Design/Glass/ZirnFocusRing.h"
#include "ReruVaz/Design/Glass/ZirnScrollAreaAccessible.h"
#include "ReruVaz/Design/Glass/ZirnStandardWidgetsLook.h"
#include "ReruVaz/Design/Launcher/ZirnAppLauncher.h"
#include "ReruVaz/Design/Tokens/ZirnPngFile.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "ReruVaz/Encoding/CryptoLibrary.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Processes/ProcessEnd.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"
#include "ZeveZaziApp/App/ApplicationBundle.h"
#include "ZeveZaziApp/App/ApplicationIcon.h"
#include "ZeveZaziApp/App/CommandLineOptions.h"
#include "ZeveZaziApp/App/DesktopEntry.h"
#include "ZeveZaziApp/App/FontMatchAhead.h"
#include "ZeveZaziApp/App/QtDesktopServices.h"
#include "ZeveZaziApp/App/QtMessageRouting.h"
#include "ZeveZaziApp/App/SingleInstance.h"
#include "ZeveZaziApp/App/StartupTrace.h"
#include "ZeveZaziApp/App/TracedApplication.h"
#include "ZeveZaziApp/App/TracedMainActorBackend.h"
#include "ZeveZaziApp/App/ZeveZaziAppDelegate.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Common/MailWebEngineModule.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace {

// Main-actor work goes into Qt's event loop for as long as the application object lives. Declared
// before the window so that the window's teardown may still post, and uninstalled before the
// application object goes.
struct MainActorInstallation {
    MainActorInstallation()
    {
        auto backend = std::make_shared<reruvaz::QtMainActorBackend>();
        if (zevezazi::startupTrace::isEnabled())
            reruvaz::MainActor::install(std::make_shared<zevezazi::TracedMainActorBackend>(std::move(backend)));
        else
            reruvaz::MainActor::install(std::move(backend));
    }
    ~MainActorInstallation() { reruvaz::MainActor::uninstall(); }
    MainActorInstallation(const MainActorInstallation&) = delete;
    MainActorInstallation& operator=(const MainActorInstallation&) = delete;
};

// SIGTERM and SIGINT end the program the way Quit does: the handler only writes a byte, the
// event loop reads it and quits.
int signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void quitOnTerminationSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Hands what this launch was asked to open (or a plain activation) to the instance that owns the
// program's bus name. The exit status of this launch, or nothing when no instance answers to it.
std::optional<int> handOverToRunningInstance(
    reruvaz::ZirnSuiteNotificationCenter& bus, const std::vector<std::string>& uris)
{
    if (!bus.nameHasOwner(zevezazi::applicationBusName))
        return std::nullopt;
    const bool handedOver = uris.empty()
        ? bus.activateApplication(zevezazi::applicationBusName, zevezazi::applicationObjectPath)
        : bus.openInApplication(zevezazi::applicationBusName, zevezazi::applicationObjectPath, uris);
    if (handedOver)
        return 0;
    std::cerr << "ZeveZazi is already running but did not answer. Close it and try again.\n"
                 "ZeveZazi zaten çalışıyor ancak yanıt vermedi. Kapatıp yeniden deneyin.\n";
    return 1;
}

// The windows' icon, and the desktop's icon and entry.
void writeDesktopFiles(reruvaz::WorkerJobGroup& jobs, reruvaz::ZirnAppLogger& logger, const std::string& executable)
{
    // The windows' icon too: set before the window was made, drawing its eight sizes and
    // handing them to the window manager held the first frame back some 30-50 ms, for a
    // picture only the taskbar shows. Its hand-over (5-10 ms on the main thread) waits until
    // the first turns after the frame are done, rather than lengthen one of them. A quit
    // meanwhile leaves no main actor to take it.
    jobs.post([] {
        auto pictures = zevezazi::ApplicationIcon::windowPictures();
        if (reruvaz::MainActor::isInstalled())
            reruvaz::MainActor::postAfter(std::chrono::milliseconds(400), [pictures = std::move(pictures)] {
                QApplication::setWindowIcon(zevezazi::ApplicationIcon::windowIcon(pictures));
            });
    });
    jobs.post([&logger, executable] {
        // The icon first: the desktop reads the entry once it changes, and the entry names the icon.
        if (zevezazi::ApplicationIcon::install() == zevezazi::ApplicationIcon::Outcome::failed)
            logger.warn(
                "Could not write the icon " + zevezazi::ApplicationIcon::path(48).string() + " and its other sizes",
                "lifecycle");
        if (zevezazi::ApplicationDesktopEntry::install(executable)
            == zevezazi::ApplicationDesktopEntry::Outcome::failed)
            logger.warn(
                "Could not write the desktop entry " + zevezazi::ApplicationDesktopEntry::path().string(), "lifecycle");
        zevezazi::startupTrace::mark("desktop-files-written");
    });
}

// Answers --help, --version and an unknown option on the terminal: the exit status, or nothing
// when the program is to run.
std::optional<int> answerWithoutRunning(const zevezazi::CommandLineOptions& options)
{
    switch (options.action) {
    case zevezazi::CommandLineOptions::Action::help:
        std::cout << zevezazi::CommandLineOptions::helpText("zevezazi", reruvaz::language::current());
        return 0;
    case zevezazi::CommandLineOptions::Action::version:
        std::cout << "ZeveZazi " << reruvaz::ZirnAppVersion::currentMain().detailedDisplay() << "\n";
        return 0;
    case zevezazi::CommandLineOptions::Action::unknownOption:
        std::cerr << zevezazi::CommandLineOptions::unknownOptionText(
            "zevezazi", options.unknown, reruvaz::language::current());
        return 2;
    case zevezazi::CommandLineOptions::Action::run:
        break;
    }
    return std::nullopt;
}

// Reads the font configuration and Qt's font lists on a thread of its own (see main): waits for
// the application object, then counts `fontsListed` down once the fonts are listed.
std::jthread startFontConfiguration(std::latch& applicationMade, std::latch& fontsListed)
{
    return std::jthread([&applicationMade, &fontsListed] {
        if (const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t {})) {
            const locale_t former = ::uselocale(plain);
            FcInit();
            ::uselocale(former);
            ::freelocale(plain);
        }
        applicationMade.wait();
        FcInit(); // at once when done above
        QFontDatabase::families();
        // The family the system's font stands for, asked of Qt while the window waits for the
        // list anyway (its first text is in that font): asked later, Qt's font lock would hold
        // the window's own fonts back.
        const QString general = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
        fontsListed.count_down();
        // The pixel sizes of the window's text, those of its first frame first.
        zevezazi::fontMatchAhead::matchAhead(general, { 12, 10, 13, 11, 15, 17, 14 });
        zevezazi::fontMatchAhead::matchAhead(
            QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(), { 10, 22, 12, 11, 20 });
        for (const auto kind : { QFontDatabase::GeneralFont, QFontDatabase::FixedFont })
            QFontMetricsF(QFontDatabase::systemFont(kind)).horizontalAdvance(QStringLiteral("Ag"));
    });
}

// Takes the program's bus name, with the delegate (once made) answering activations and items
// opened by later launches. When another instance holds it, hands `uris` over to that one: its
// exit status, or nothing when this launch is to go on.
std::optional<int> claimApplicationName(reruvaz::ZirnSuiteNotificationCenter& bus,
    QPointer<zevezazi::ZeveZaziAppDelegate>& delegate, const std::vector<std::string>& uris)
{
    if (!bus.isConnected())
        return std::nullopt;
    const bool claimed = bus.claimApplicationName(
        zevezazi::applicationBusName, zevezazi::applicationObjectPath,
        [&delegate] {
            if (delegate)
                delegate->openStudioWindow();
        },
        [&delegate](const std::vector<std::string>& opened) {
            if (delegate)
                delegate->openURIs(opened);
        });
    if (!claimed)
        return handOverToRunningInstance(bus, uris);
    return std::nullopt;
}

// The lock that keeps any other process off the mail store in `dataFolder`; nothing, after
// saying why on the terminal, when it cannot be taken.
std::optional<zevezazi::DataFolderLock> lockDataFolder(const std::filesystem::path& dataFolder)
{
    std::optional<zevezazi::DataFolderLock> lock;
    try {
        lock = zevezazi::DataFolderLock::acquire(dataFolder);
    } catch (const std::exception& error) {
        std::cerr << "ZeveZazi cannot start: " << error.what() << ". Check that the folder is yours and writable.\n"
                  << "ZeveZazi başlatılamadı: " << error.what()
                  << ". Klasörün size ait ve yazılabilir olduğunu denetleyin.\n";
        return std::nullopt;
    }
    if (!lock) {
        std::cerr << "ZeveZazi is already running with the mail in " << dataFolder.string()
                  << ". Switch to its window or quit it first.\n"
                  << "ZeveZazi " << dataFolder.string()
                  << " klasöründeki postalarla zaten çalışıyor. Onun penceresine geçin ya da önce onu kapatın.\n";
    }
    return lock;
}

// Reads a one-pixel picture on a thread of its own so that Qt loads its image-format plugins
// while the start goes on (see main for when).
std::jthread loadImageFormatsAhead()
{
    return std::jthread([] {
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::transparent);
        QByteArray bytes = reruvaz::ZirnPngFile::encode(pixel);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader(&buffer).read();
    });
}

} // namespace

int main(int argc, char** argv)
{
    zevezazi::startupTrace::mark("main-entered");
    // Each thread keeps the heap glibc gives it (M_ARENA_MAX left alone). With fewer heaps than
    // threads, the window's thread shared its heap with the catch-up's workers and waited for that
    // heap's lock in malloc, up to 38 ms in one wait on a busy machine, for a fifth fewer page faults.
    // The window's thread first: the background work (reading the mailbox, grouping, indexing)
    // gives way to it on a busy machine, and still to everything run at the usual "nice" of 10;
    // and it runs as soon as it wakes rather than after the slice of whatever holds its core.
    reruvaz::backgroundPriority::setNiceness(reruvaz::backgroundPriority::interactiveProgramNiceness);
    reruvaz::backgroundPriority::shareWithGlibThreadPools();
    reruvaz::backgroundPriority::runThisThreadPromptly();
    reruvaz::initialiseCryptoLibrary();
    // The kit reads the application's name, version and resources from here.
    reruvaz::ZirnBundle::setMain(zevezazi::applicationBundle());
    // Read before the application object, which needs a display, so that --help and --version
    // answer on any terminal; an option is never handed to a running instance as an item.
    const auto options
        = zevezazi::CommandLineOptions::parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (const auto status = answerWithoutRunning(options))
        return *status;
    // A later launch hands its items over before it builds an application object, which with the
    // browser engine loaded took most of its time (a mailto link reached the first instance's
    // composer 0.65-0.9 s after the launch, against 0.17-0.32 s for a minimal Qt program to show
    // a window). Two launches racing both get past this; the claim below settles them.
    const auto uris = zevezazi::openURIsFromArguments(options.items, QDir::currentPath().toStdString());
    auto& bus = reruvaz::ZirnSuiteNotificationCenter::shared();
    if (bus.isConnected())
        if (const auto status = handOverToRunningInstance(bus, uris))
            return *status;
    // The font configuration is read on a thread of its own while the start goes on: parsing its
    // files and loading its caches (4-13 ms here, 10-40 ms on slower machines) held the window's
    // first text back. Started once the application object was made (8-16 ms), it still kept the
    // window waiting 0-13 ms, so it starts before. Fontconfig reads the numbers of its files in
    // the thread's locale, which the application object sets for the process meanwhile: the
    // thread reads them in a "C" locale of its own, where they read as in any other locale.
    // Qt's list of the installed fonts, made from it at the first text measured (3-9 ms, more
    // with many fonts), is made there too once the application object is there: Qt's font
    // database may be used from any thread.
    // Qt's lists of the fonts that stand in for a missing letter, one for each family and
    // script (a fontconfig sort over every installed font, 0.5-0.7 ms each), are shared by all
    // threads too: those of the interface's two families for Latin text are made there as well,
    // after the list of fonts the start waits for.
    // The fonts the window's first frame draws with are set up ahead there too, and their
    // fontconfig matches kept for the main thread (App/FontMatchAhead.h).
    zevezazi::fontMatchAhead::startKeeping();
    std::latch applicationMade(1);
    std::latch fontsListed(1);
    std::jthread fontConfiguration = startFontConfiguration(applicationMade, fontsListed);
    // The browser engine that draws HTML mail is loaded with the first message's page; what it
    // needs of the application object is settled here, before that object exists.
    zevezazi::MailSandboxedWebView::prepareApplication();
    zevezazi::TracedApplication app(argc, argv);
    // Qt adopts the user's locale for the C library; numbers we write or read in fixed formats
    // must keep "." as their decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    applicationMade.count_down();
    // The thread uses Qt's fonts: it ends before the application object goes, whichever way
    // main returns.
    const auto fontsDone = qScopeGuard([&fontConfiguration] { fontConfiguration.join(); });
    // The shared workers draw with Qt too (icons, pictures): they end after everything made below
    // (the view model's last saves included) and before the application object and Qt's statics
    // go, which a worker ending at the program's very end outlived.
    const auto workersDone = qScopeGuard([] { reruvaz::WorkerPool::shared().shutdown(); });
    // The desktop's titlebar layout is read and the symbols' files are parsed on a thread of
    // their own while the start goes on, for the window's header and first frame to take.
    std::jthread symbolFiles([] {
        reruvaz::zirnReadDesktopTitlebarSideAhead();
        reruvaz::ZirnSymbols::parseAhead();
    });
    QApplication::setApplicationName(QStringLiteral("ZeveZazi"));
    QApplication::setDesktopFileName(QStringLiteral("com.davovav.zevezazi"));
    const MainActorInstallation mainActor;
    auto& logger = reruvaz::ZirnAppLogger::shared("ZeveZazi");
    zevezazi::routeQtMessages(logger);
    // The desktop's own widgets in the glass look, a visible focus for the keyboard, names for
    // screen readers where a control shows only a symbol, a way out of editors that keep Tab, and
    // scroll areas that a screen reader asking for a child that just went cannot crash.
    const reruvaz::ZirnStandardWidgetsLook standardWidgets(app);
    new reruvaz::ZirnFocusRing(app);
    new reruvaz::ZirnEditorTabExit(app);
    new reruvaz::ZirnAccessibleNames(app);
    reruvaz::ZirnScrollAreaAccessible::install();

    // One instance: the first owns the bus name; a later launch hands over what it was asked to
    // open and ends.
    QPointer<zevezazi::ZeveZaziAppDelegate> delegate;
    if (const auto status = claimApplicationName(bus, delegate, uris))
        return *status;

    // Whatever the bus says, only one process works on the mail store.
    const auto dataFolder = reruvaz::xdg::dataHome() / "Davovav" / "ZeveZazi";
    const std::optional<zevezazi::DataFolderLock> lock = lockDataFolder(dataFolder);
    if (!lock)
        return 1;

    logger.info(reruvaz::ZirnAppActivationDelegate::launchLine(
                    "ZeveZazi", reruvaz::ZirnAppVersion::currentMain(), reruvaz::ZirnFeedbackService::currentOSName()),
        "lifecycle");
    if (!zevezazi::MailSandboxedWebView::htmlViewAvailable())
        logger.warn("Running as root: HTML mail is shown as plain text, since the browser engine cannot start its "
                    "sandbox. Run ZeveZazi as a normal user to see it drawn.",
            "lifecycle");
    quitOnTerminationSignals(app);

    zevezazi::startupTrace::mark("application-ready");
    if (zevezazi::startupTrace::isEnabled())
        zevezazi::MailWebEngineModule::setMomentReporter(
            [](std::string_view moment) { zevezazi::startupTrace::mark(moment); });
    // The store on the data folder (the demo inbox on a first start) and the one view model.
    zevezazi::DuruVuvezoViewModel::Dependencies dependencies;
    dependencies.store = std::make_shared<zevezazi::MailStore>(dataFolder, &logger);
    dependencies.logger = &logger;
    dependencies.desktop = zevezazi::makeApplicationDesktopServices([] { return QApplication::activeWindow(); });
    dependencies.holdSearchFolding = true; // released by the delegate after the first paint
    // The window shows at once and a large mailbox fills in as it is read.
    dependencies.loadMessagesInBackground = true;
    dependencies.holdLoadedMessages = true; // released by the delegate after the first paint
    auto viewModel = zevezazi::DuruVuvezoViewModel::create(std::move(dependencies));
    zevezazi::startupTrace::mark("view-model-ready");
    // Qt reads any picture (the first is the menu bar's own icon) only after loading every
    // image-format plugin it finds, ten on Debian with libtiff, libwebp and libmng behind them:
    // some 10 ms the window's first frame waited for. Loaded here, by reading a small picture on
    // a thread of its own while the start goes on; Qt hands the plugins to the main thread. Only
    // once the view model has started its threads (the shared pool's eight among them): starting
    // a thread waits for the dynamic loader's lock, which loading a library holds throughout, and
    // with the plugins loaded earlier the pool's start waited for them 2-13 ms.
    std::jthread imageFormats = loadImageFormatsAhead();
    zevezazi::ZeveZaziAppDelegate appDelegate(logger, viewModel);
    delegate = &appDelegate;
    // Fontconfig is safe to start from two threads at once, but Qt would then read it again.
    fontsListed.wait();
    appDelegate.applicationDidFinishLaunching();
    // The desktop's icon and entry are written on a worker once the window's first frame is out:
    // drawing the icon in eight sizes to compare it with the files, the synced write of the entry
    // and starting the two desktop tools held the window back 0.35-0.45 s on every start. Posted
    // behind what the frame's release started (the first conversation's reader, some 20 ms), so
    // that the start is over once they are written.
    // Drawn with Qt on workers: Qt's image plugins and the rest of the application object go
    // with it at the end of main, so a quit while they draw (right after the first frame) waits
    // for them rather than crash as the program ends. Static: a hand-over still queued on the
    // main actor as main ends finds it there.
    static reruvaz::WorkerJobGroup qtWorkerJobs;
    appDelegate.afterFirstFrame([&logger, executable = QApplication::applicationFilePath().toStdString()] {
        reruvaz::MainActor::post([&logger, executable] { writeDesktopFiles(qtWorkerJobs, logger, executable); });
    });
    appDelegate.afterFirstFrame([] { zevezazi::fontMatchAhead::stopKeeping(); });
    zevezazi::startupTrace::mark("launch-finished");
    if (!uris.empty())
        appDelegate.openURIs(uris);
    const int status = QApplication::exec();
    appDelegate.applicationWillTerminate();
    zevezazi::startupTrace::markPeakMemory();
    qtWorkerJobs.waitForAll();
    // Every change is on disk once the view model's work is finished, and nothing else the
    // program holds writes on its way out: it ends here rather than free what it holds (at a
    // million messages, freeing them one by one took a fifth of a quit's processor time).
    viewModel->finishWork();
    std::cout.flush();
    std::cerr.flush();
    // The files a fold of the messages journal replaced (the old messages file, the journal) stay
    // open for the texts of the messages loaded from them, and are freed as they close: gigabytes
    // at a million messages, which held the end of the program some 4 s.
    reruvaz::processEnd::exitLeavingRemovedFiles(status);
}
