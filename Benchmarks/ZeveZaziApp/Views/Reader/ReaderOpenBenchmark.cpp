// Opening a 2 MB newsletter in the reader pane, from the selection of its conversation to the
// sanitised page's first paint (loadFinished, then a grab that is not blank), 20 times, beside a
// plain QWebEngineView loading the same unsanitised file in the same run. Every remote address of
// the newsletter points at a closed loopback port, so the plain view's requests fail at once.
// Targets: the reader's median within 1.5x of the plain view's, and no stall of the main thread
// over 100 ms in the reader's own steps while it opens and leaves the newsletter (our own grabs
// not counted). The same 2 MB body in a message that is no newsletter is opened in turn with
// them: the privacy banner searches such a body for an article link, which a newsletter is not
// searched for, and its stalls are held to the same targets.
// Argued target for the page's load and first paint: those steps run the browser engine's own
// work on the main thread (the page handed to Chromium, its in-process compositor), which the
// reader cannot shorten; the plain view loading the same page in the same run stalled longer in
// each of four runs on a shared machine (115-1,586 ms, against 53-711 ms for the reader's page;
// its selecting and leaving took 42-72 ms). So the engine's steps are held to the plain view's
// longest stall over its own load and first paint in the same run, or to 100 ms when that is less,
// both less the time the main thread was ready to run while no core ran it (the kernel's count):
// on a busy shared machine one such wait in twenty opens made the page's longest stall 100-180 ms
// where it was 19-35 ms in the other runs, the engine's work being no longer. The stalls as
// measured are printed beside them.
// Also printed: the memory of the renderer processes with ten HTML messages shown.
// Runs on a private Xvfb of its own with Mesa's software GL, as the display tests do.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BenchNewsletter.h"
#include "Support/BenchmarkRatio.h"
#include "Support/Percentiles.h"
#include "Support/RealisticMessages.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/XvfbServer.h"
#include "ZeveZaziApp/App/StartupTrace.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailReaderCommands.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldEngine.h"

namespace {

namespace fs = std::filesystem;
using namespace zevezazi;
using Clock = std::chrono::steady_clock;
using reruvaz::test::fixed;
using reruvaz::test::millisecondsSince;

constexpr int kOpens = 20;
constexpr double kWaitMs = 60'000;

// A loopback port nobody listens on: bound once to learn a free number, then closed.
int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Time spent in our own grabs, which the stall watch leaves out.
double g_grabMs = 0;

// Whether a picture shows a page rather than a blank one: more than four colours on a 3-pixel grid.
bool isPainted(QWidget& widget)
{
    const auto start = Clock::now();
    const QImage image = widget.grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() <= 4; y += 3)
        for (int x = 0; x < image.width() && colours.size() <= 4; x += 3)
            colours.insert(image.pixel(x, y));
    g_grabMs += millisecondsSince(start);
    return colours.size() > 4;
}

// Runs the event loop until `done` holds; false after the bound (a safety net).
bool waitFor(const std::function<bool()>& done)
{
    const auto start = Clock::now();
    while (!done()) {
        if (millisecondsSince(start) > kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// The steps a stall is told by: the reader's own, then the browser engine's while the page loads
// and paints (the plain view's carry the same names).
constexpr std::string_view kLeavingStep = "leaving it for a plain-text conversation";
constexpr std::string_view kSelectingStep = "selecting it, before its web view is made";
constexpr std::string_view kLoadingStep = "the page loading";
constexpr std::string_view kReaderLoadingStep = "its web view made, the page loading";
constexpr std::string_view kPaintingStep = "the page loaded, before its first paint";

// The main thread's time spent ready to run while no core ran it, in ms; 0 where unknown.
double mainThreadRunQueueWaitMs()
{
    return static_cast<double>(std::max<std::int64_t>(0, zevezazi::startupTrace::threadRunQueueWaitNanoseconds()))
        / 1e6;
}

// The longest the main thread went without running its event loop while `watching`, less the
// time of our own grabs in between: a 2 ms precise timer notes each gap. Beside each gap, the
// same less the time the thread waited for a core in it.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    void watch(bool on)
    {
        m_watching = on;
        m_last = Clock::now();
        m_grabAtLast = g_grabMs;
        m_waitedAtLast = mainThreadRunQueueWaitMs();
    }
    // What the watched code was doing when a gap ended, printed with the longest one.
    void setStep(std::string_view step) { m_step = step; }
    double longestMs() const { return m_longest; }
    const std::string& longestStep() const { return m_longestStep; }
    // The longest gap that ended in any of `steps`.
    double longestIn(std::initializer_list<std::string_view> steps) const { return longestOf(m_byStep, steps); }
    // The same, less the time the main thread waited for a core in each gap.
    double longestRunIn(std::initializer_list<std::string_view> steps) const { return longestOf(m_runByStep, steps); }
    // The longest gap that ended in each step, in the order the steps were first met.
    std::string longestByStep() const
    {
        std::string text;
        for (const auto& [step, ms] : m_byStep)
            text += (text.empty() ? "" : "; ") + step + " " + fixed(ms, 1) + " ms";
        return text;
    }

private:
    static double longestOf(
        const std::vector<std::pair<std::string, double>>& byStep, std::initializer_list<std::string_view> steps)
    {
        double longest = 0;
        for (const auto& [step, ms] : byStep)
            if (std::find(steps.begin(), steps.end(), step) != steps.end())
                longest = std::max(longest, ms);
        return longest;
    }
    static void keepLongest(std::vector<std::pair<std::string, double>>& byStep, const std::string& step, double ms)
    {
        auto found = std::find_if(byStep.begin(), byStep.end(), [&](const auto& entry) { return entry.first == step; });
        if (found == byStep.end())
            byStep.emplace_back(step, ms);
        else
            found->second = std::max(found->second, ms);
    }
    void tick()
    {
        const auto now = Clock::now();
        const double waited = mainThreadRunQueueWaitMs();
        const double gap = std::chrono::duration<double, std::milli>(now - m_last).count() - (g_grabMs - m_grabAtLast);
        if (m_watching && gap > m_longest) {
            m_longest = gap;
            m_longestStep = m_step;
        }
        if (m_watching) {
            keepLongest(m_byStep, m_step, gap);
            keepLongest(m_runByStep, m_step, gap - (waited - m_waitedAtLast));
        }
        m_last = now;
        m_grabAtLast = g_grabMs;
        m_waitedAtLast = waited;
    }
    QTimer m_timer;
    bool m_watching = false;
    Clock::time_point m_last = Clock::now();
    double m_grabAtLast = 0;
    double m_waitedAtLast = 0;
    double m_longest = 0;
    std::string m_step;
    std::string m_longestStep;
    std::vector<std::pair<std::string, double>> m_byStep;
    std::vector<std::pair<std::string, double>> m_runByStep;
};

// Proportional and resident memory of a process in MiB, from /proc (0 when it is gone).
std::pair<double, double> processMemoryMiB(qint64 pid)
{
    double pss = 0;
    double rss = 0;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream fields(line);
        std::string key;
        double kib = 0;
        fields >> key >> kib;
        if (key == "Pss:")
            pss = kib / 1024;
        else if (key == "Rss:")
            rss = kib / 1024;
    }
    return { pss, rss };
}

MailMessage htmlMessage(std::size_t index, std::string subject, std::string html, std::string thread,
    SmartSplitCategory category = SmartSplitCategory::newsletters)
{
    MailMessage message = test::makeRealisticMessage(index);
    message.threadID = std::move(thread);
    message.messageIDHeader = "<" + message.threadID + "@bench.example.com>";
    message.inReplyTo.reset();
    message.references.clear();
    message.subject = std::move(subject);
    message.htmlBody = std::move(html);
    message.plainTextBody = "The newsletter in plain text.";
    message.category = category;
    return MailMessage::make(std::move(message));
}

// A conversation is named after its first message's Message-ID.
std::optional<MailThread> threadWithID(DuruVuvezoViewModel& model, const std::string& threadID)
{
    for (const auto& thread : model.visibleThreads())
        if (thread.id == "<" + threadID + "@bench.example.com>")
            return thread;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (!reruvaz::test::XvfbServer::useForThisProcess()) {
        std::cerr << "Xvfb could not be started (Debian package xvfb)\n";
        return 1;
    }
    test::prepareWebViewEnvironment();
    QApplication application(argc, argv);
    reruvaz::test::TempDir dir;
    reruvaz::test::ScopedEnv dataHome("XDG_DATA_HOME", (dir.path() / "xdg-data").c_str());
    reruvaz::test::ScopedEnv configHome("XDG_CONFIG_HOME", (dir.path() / "xdg-config").c_str());
    reruvaz::MainActor::install(std::make_shared<reruvaz::QtMainActorBackend>());
    reruvaz::ZirnAppLogger logger("ZeveZazi", dir.path() / "logs", 1 << 20, 1, {});
    const fs::path data = dir.path() / "data";

    const std::string origin = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    const auto origins = reruvaz::test::NewsletterOrigins::allAt(origin);
    const std::string newsletter = reruvaz::test::newsletterHTML(2 << 20, origins);
    const fs::path newsletterFile = dir.path() / "newsletter.html";
    std::ofstream(newsletterFile, std::ios::binary) << newsletter;

    {
        std::vector<MailMessage> messages;
        messages.push_back(htmlMessage(0, "Winter sale", newsletter, "newsletter"));
        messages.push_back(htmlMessage(2, "Quarterly report", newsletter, "report", SmartSplitCategory::primary));
        MailMessage plain = test::makeRealisticMessage(1);
        plain.threadID = "plain";
        plain.messageIDHeader = "<plain@bench.example.com>";
        plain.inReplyTo.reset();
        plain.references.clear();
        plain.htmlBody.reset();
        messages.push_back(MailMessage::make(std::move(plain)));
        test::seedMailbox(data, logger, messages);
    }
    auto model = test::makeViewModel(data, logger, true);
    model->waitForPendingSaves();
    const auto newsletterThread = threadWithID(*model, "newsletter");
    const auto plainThread = threadWithID(*model, "plain");
    const auto reportThread = threadWithID(*model, "report");
    if (!newsletterThread || !plainThread || !reportThread) {
        std::cerr << "the seeded conversations are not shown\n";
        return 1;
    }
    if (reportThread->category == SmartSplitCategory::newsletters) {
        std::cerr << "the report was sorted with the newsletters, whose bodies are not searched for a link\n";
        return 1;
    }
    const reruvaz::Uuid newsletterID = newsletterThread->latestMessage()->id;
    const reruvaz::Uuid reportID = reportThread->latestMessage()->id;
    std::cout << "newsletter: " << newsletter.size() << " bytes, remote addresses at " << origin << " (closed)\n";

    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane
        = new MailReaderPaneView(*model, reruvaz::ZirnGlassTokens::accentViolet(), &ground, {}, MailReaderCommands {});
    layout->addWidget(pane);
    ground.resize(860, 1000);
    ground.show();
    waitFor([&] { return ground.isVisible(); });

    StallWatch stalls;
    // The plain view's own stalls, watched the same way: what the browser engine itself costs the
    // main thread for this page.
    StallWatch plainStalls;
    StallWatch reportStalls;
    // One open in the reader: from the selection to the first painted frame of the sanitised page.
    QSize webSize(800, 360);
    const auto openInReader
        = [&](const MailThread& thread, const reruvaz::Uuid& messageID, StallWatch& watch) -> std::optional<double> {
        watch.setStep(kLeavingStep);
        model->selectThread(*plainThread);
        if (!waitFor([&] { return pane->isShowingThread() && !pane->webViewFor(messageID); }))
            return std::nullopt;
        const auto start = Clock::now();
        watch.setStep(kSelectingStep);
        model->selectThread(thread);
        bool finished = false;
        MailSandboxedWebView* web = nullptr;
        QMetaObject::Connection connection;
        const bool painted = waitFor([&] {
            if (!web) {
                web = pane->webViewFor(messageID);
                if (web) {
                    watch.setStep(kReaderLoadingStep);
                    connection = QObject::connect(web, &MailSandboxedWebView::loadFinished, [&] {
                        finished = true;
                        watch.setStep(kPaintingStep);
                    });
                }
                return false;
            }
            return finished && isPainted(*web->webView());
        });
        QObject::disconnect(connection);
        if (!painted)
            return std::nullopt;
        webSize = web->webView()->size();
        return millisecondsSince(start);
    };
    // One open in a plain view of the same size: the unsanitised file, scripts and all.
    const auto openInPlainView = [&]() -> std::optional<double> {
        plainStalls.setStep("making the view");
        auto view = std::make_unique<QWebEngineView>();
        view->resize(webSize);
        view->show();
        bool finished = false;
        QObject::connect(view.get(), &QWebEngineView::loadFinished, [&] {
            finished = true;
            plainStalls.setStep(kPaintingStep);
        });
        const auto start = Clock::now();
        plainStalls.setStep(kLoadingStep);
        view->load(QUrl::fromLocalFile(QString::fromStdString(newsletterFile.string())));
        const bool painted = waitFor([&] { return finished && isPainted(*view); });
        const double ms = millisecondsSince(start);
        plainStalls.setStep("closing the view");
        view.reset();
        QCoreApplication::processEvents();
        return painted ? std::optional(ms) : std::nullopt;
    };

    // One of each first, untimed: the renderer's first start and the fonts are the same for both.
    if (!openInReader(*newsletterThread, newsletterID, stalls) || !openInPlainView()) {
        std::cerr << "a page did not load or stayed blank\n";
        return 1;
    }
    std::vector<double> reader;
    std::vector<double> plainView;
    std::vector<double> report;
    for (int i = 0; i < kOpens; ++i) {
        stalls.watch(true);
        const auto ours = openInReader(*newsletterThread, newsletterID, stalls);
        stalls.watch(false);
        plainStalls.watch(true);
        const auto anchor = openInPlainView();
        plainStalls.watch(false);
        reportStalls.watch(true);
        const auto reportOpen = openInReader(*reportThread, reportID, reportStalls);
        reportStalls.watch(false);
        if (!ours || !anchor || !reportOpen) {
            std::cerr << "a page did not load or stayed blank\n";
            return 1;
        }
        reader.push_back(*ours);
        plainView.push_back(*anchor);
        report.push_back(*reportOpen);
    }
    const double readerMedian = reruvaz::test::percentile(reader, 0.5);
    const double plainMedian = reruvaz::test::percentile(plainView, 0.5);
    reruvaz::test::reportRatio("2 MB newsletter, selection to first paint (median of " + std::to_string(kOpens) + ")",
        readerMedian, plainMedian, 1.5, 1);
    std::cout << "  reader p90 " << fixed(reruvaz::test::percentile(reader, 0.9), 1) << " ms, plain view p90 "
              << fixed(reruvaz::test::percentile(plainView, 0.9), 1) << " ms\n";
    std::cout << "the plain view's longest stall, opening and closing it: " << fixed(plainStalls.longestMs(), 1)
              << " ms, " << plainStalls.longestStep() << "\n";
    const double engineTarget = std::max(100.0, plainStalls.longestRunIn({ kLoadingStep, kPaintingStep }));
    // Prints the stalls of one message's opens against both targets.
    const auto holdStalls = [&](const std::string& what, const StallWatch& watch) {
        const double own = watch.longestIn({ kLeavingStep, kSelectingStep });
        const double engineAsMeasured = watch.longestIn({ kReaderLoadingStep, kPaintingStep });
        const double engine = watch.longestRunIn({ kReaderLoadingStep, kPaintingStep });
        std::cout << "longest main-thread stall while the reader opened and left " << what << ": "
                  << fixed(watch.longestMs(), 1) << " ms, " << watch.longestStep() << "\n";
        std::cout << "  selecting and leaving it: " << fixed(own, 1) << " ms (target at most 100) "
                  << reruvaz::test::verdict(own <= 100) << "\n";
        std::cout << "  the engine loading and painting its page: " << fixed(engineAsMeasured, 1)
                  << " ms, less the time the main thread waited for a core " << fixed(engine, 1)
                  << " ms (argued target at most " << fixed(engineTarget, 1)
                  << ", the plain view's for the same page in this run, or 100) "
                  << reruvaz::test::verdict(engine <= engineTarget) << "\n";
        std::cout << "  by step: " << watch.longestByStep() << "\n";
    };
    holdStalls("the newsletter", stalls);
    holdStalls("the same body in a message that is no newsletter", reportStalls);
    std::cout << "  its selection to first paint: median " << fixed(reruvaz::test::percentile(report, 0.5), 1)
              << " ms, p90 " << fixed(reruvaz::test::percentile(report, 0.9), 1) << " ms\n";

    // Ten HTML messages shown at once, each sanitised and wrapped as the reader does.
    model->selectThread(*plainThread);
    waitFor([&] { return !pane->webViewFor(newsletterID) && !pane->webViewFor(reportID); });
    QWidget column;
    auto* columnLayout = new QVBoxLayout(&column);
    std::vector<MailSandboxedWebView*> views;
    int loaded = 0;
    for (int i = 0; i < 10; ++i) {
        auto* view = new MailSandboxedWebView(&column);
        view->setFixedHeight(90);
        columnLayout->addWidget(view);
        QObject::connect(view, &MailSandboxedWebView::loadFinished, [&] { ++loaded; });
        views.push_back(view);
    }
    column.resize(800, 1000);
    column.show();
    for (std::size_t i = 0; i < views.size(); ++i) {
        const std::string html = reruvaz::test::newsletterHTML(40 * 1024 + i * 8 * 1024, origins);
        const auto sanitized = PrivacyShieldEngine::analyzeAndSanitize(html, true, true, {});
        views[i]->setDocument(
            PrivacyShieldEngine::wrapForSandboxedWebView(sanitized.sanitizedHTML, false, true), "", false);
    }
    if (!waitFor([&] { return loaded == 10; })) {
        std::cerr << "the ten messages did not load\n";
        return 1;
    }
    std::set<qint64> renderers;
    for (auto* view : views)
        renderers.insert(view->webView()->page()->renderProcessPid());
    double pss = 0;
    double rss = 0;
    for (const qint64 pid : renderers) {
        const auto [p, r] = processMemoryMiB(pid);
        pss += p;
        rss += r;
    }
    std::cout << "renderer memory with ten HTML messages: " << renderers.size() << " process(es), " << fixed(pss, 1)
              << " MiB proportional, " << fixed(rss, 1) << " MiB resident\n";

    delete pane;
    model.reset();
    reruvaz::MainActor::uninstall();
    return reruvaz::test::exitStatusOfTargets();
}
