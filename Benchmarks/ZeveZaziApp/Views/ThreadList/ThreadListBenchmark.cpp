// The thread list pane over 50,000 realistic messages in the view model, offscreen at 365×800,
// each operation timed to the repainted list and set beside the same operation on a plain
// QListView with uniform row heights over a QStringListModel of as many rows, in the same run:
// - a search letter typed (the plain list filters through a QSortFilterProxyModel);
// - a split-tab switch (the plain list switches its filter);
// - a page scroll.
// Targets: within 3x of the plain list and under 16 ms each, at the median. The resident memory
// the panes add beyond the view model is printed per 10,000 messages (target at most 4 MB).
// ZEVEZAZI_BENCH_MESSAGES sets another count.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/ProcessMemory.h"
#include "Support/RealisticMessages.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"
#include "ZeveZaziApp/Views/ThreadList/MailListControlsBar.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace {

namespace fs = std::filesystem;
using namespace zevezazi;
using Clock = std::chrono::steady_clock;

std::string fixed(double value, int decimals) { return reruvaz::number::formatFixed(value, decimals); }

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The median of `runs` timings of `work`, each after an untimed `prepare`.
double medianOf(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const std::string& what, double value, double floor)
{
    const double ratio = floor > 0 ? value / floor : 0;
    const bool met = ratio <= 3.0 && value < 16.0;
    std::cout << what << ": " << fixed(value, 3) << " ms against the plain list's " << fixed(floor, 3)
              << " ms = " << fixed(ratio, 2) << "x (targets 3x and 16 ms) " << reruvaz::test::verdict(met) << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    reruvaz::test::TempDir dir;
    reruvaz::test::ScopedEnv dataHome("XDG_DATA_HOME", (dir.path() / "xdg-data").c_str());
    reruvaz::test::ScopedEnv configHome("XDG_CONFIG_HOME", (dir.path() / "xdg-config").c_str());
    reruvaz::MainActor::install(std::make_shared<reruvaz::QtMainActorBackend>());
    reruvaz::ZirnAppLogger logger("ZeveZazi", dir.path() / "logs", 1 << 20, 1, {});
    const fs::path data = dir.path() / "data";

    const char* countText = std::getenv("ZEVEZAZI_BENCH_MESSAGES");
    const auto parsed = countText ? reruvaz::number::parseInteger(countText) : std::nullopt;
    const std::size_t count = parsed && *parsed > 0 ? static_cast<std::size_t>(*parsed) : 50'000;
    {
        std::vector<MailMessage> messages;
        messages.reserve(count);
        // One conversation each, spread over the four split categories, so the list has a row per
        // message and every tab shows some of them.
        const std::array<SmartSplitCategory, 4> categories { SmartSplitCategory::primary,
            SmartSplitCategory::newsletters, SmartSplitCategory::receipts, SmartSplitCategory::notifications };
        for (std::size_t i = 0; i < count; ++i) {
            MailMessage message = test::makeRealisticMessage(i);
            message.threadID = message.messageIDHeader;
            message.inReplyTo.reset();
            message.references.clear();
            message.subject = "Quarterly report #" + std::to_string(i); // replies would join by subject
            message.category = categories[i % categories.size()];
            messages.push_back(std::move(message));
        }
        test::seedMailbox(data, logger, messages);
    }

    auto model = test::makeViewModel(data, logger, true);
    model->waitForPendingSaves();
    // The search texts are folded on worker threads after loading, and the list's index over them
    // is made there next; they belong to the view model.
    const auto foldStart = Clock::now();
    benchmark::DoNotOptimize(model->visibleThreads().size());
    while (model->isFoldingSearchTexts() || model->isIndexingSearchTexts())
        QTest::qWait(20);
    const double folding = std::chrono::duration<double, std::milli>(Clock::now() - foldStart).count();
    // Everything the panes read of the view model, so its own caches count before the panes do.
    for (const auto kind : allMailMailboxKinds())
        benchmark::DoNotOptimize(model->count(kind));
    for (const auto category : allSmartSplitCategories())
        benchmark::DoNotOptimize(model->count(category));
    benchmark::DoNotOptimize(model->latestActiveOTP());
    benchmark::DoNotOptimize(model->totalBlockedTrackersCount());
    benchmark::DoNotOptimize(model->allInvoiceMessages().size());
    settle();
    // Resident figures count what is kept: freed heap goes back to the system first.
    malloc_trim(0);
    const double beforePanes = reruvaz::test::residentMiB();

    auto* list = new MailThreadListView(model);
    auto* sidebar = new MailSidebarView(model);
    list->resize(365, 800);
    sidebar->resize(240, 800);
    list->show();
    sidebar->show();
    settle();
    list->listView()->viewport()->repaint();
    malloc_trim(0);
    const double afterPanes = reruvaz::test::residentMiB();
    const std::size_t rows = static_cast<std::size_t>(list->listView()->model()->rowCount());
    std::cout << "messages: " << count << ", conversations shown: " << model->visibleThreads().size()
              << ", list rows: " << rows << "\n";

    // The floor: a plain list of as many rows, filtered through a proxy.
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows));
    for (std::size_t i = 0; i < rows; ++i)
        lines.push_back(QStringLiteral("Row %1 subject and sender").arg(i));
    QStringListModel plainModel(lines);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&plainModel);
    QListView plain;
    // One-line rows of one height: the way a plain list of this length is set up, so its layout
    // measures one row instead of every row.
    plain.setUniformItemSizes(true);
    plain.setModel(&proxy);
    plain.resize(365, 800);
    plain.show();
    settle();

    constexpr int runs = 7;
    QListView* view = list->listView();

    // The first letter reads the texts folded and indexed in the background; a letter typed again
    // finds its list kept, one typed on narrows the list before it. A change since loading (a
    // snooze or a code that ended) gives the panes a list whose index is still being made.
    while (model->isFoldingSearchTexts() || model->isIndexingSearchTexts())
        QTest::qWait(20);
    const auto firstStart = Clock::now();
    QTest::keyClick(list->searchField(), Qt::Key_E);
    settle();
    view->viewport()->repaint();
    const double firstSearch = std::chrono::duration<double, std::milli>(Clock::now() - firstStart).count();
    // A letter typed into the search field, to the repainted list.
    const double search = medianOf(
        runs,
        [&] {
            model->searchQuery.set("");
            settle();
        },
        [&] {
            QTest::keyClick(list->searchField(), Qt::Key_E);
            settle();
            view->viewport()->repaint();
        });
    // A letter not typed before: its list is filtered from all threads.
    const std::array<Qt::Key, runs> freshLetters { Qt::Key_A, Qt::Key_O, Qt::Key_R, Qt::Key_T, Qt::Key_N, Qt::Key_S,
        Qt::Key_U };
    std::size_t fresh = 0;
    const double freshSearch = medianOf(
        runs,
        [&] {
            model->searchQuery.set("");
            settle();
        },
        [&] {
            QTest::keyClick(list->searchField(), freshLetters[fresh++]);
            settle();
            view->viewport()->repaint();
        });
    const double plainSearch = medianOf(
        runs,
        [&] {
            proxy.setFilterFixedString(QString());
            settle();
        },
        [&] {
            proxy.setFilterFixedString(QStringLiteral("e"));
            settle();
            plain.viewport()->repaint();
        });
    // What the view model alone spends on the same letter (filtering its cached threads).
    const double modelSearch = medianOf(
        runs,
        [&] {
            model->searchQuery.set("");
            benchmark::DoNotOptimize(model->visibleThreads().size());
        },
        [&] {
            model->searchQuery.set("e");
            benchmark::DoNotOptimize(model->visibleThreads().size());
        });
    model->searchQuery.set("");
    settle();
    std::cout << "search texts folded and indexed in the background: " << fixed(folding, 1) << " ms after loading\n";
    std::cout << "first search letter: " << fixed(firstSearch, 1) << " ms\n";
    report("search letter", search, plainSearch);
    report("search letter not typed before", freshSearch, plainSearch);
    std::cout << "  of which the view model's own filtering: " << fixed(modelSearch, 3) << " ms\n";

    // A split-tab switch between All and Primary.
    bool onPrimary = false;
    const double tabSwitch = medianOf(
        runs, [] {},
        [&] {
            // The strip rebuilds itself after a switch; find the tab to press afresh.
            for (MailSplitTab* tab : list->splitTabs()->tabs()) {
                if (tab->category() == (onPrimary ? SmartSplitCategory::all : SmartSplitCategory::primary))
                    tab->click();
            }
            onPrimary = !onPrimary;
            settle();
            view->viewport()->repaint();
        });
    bool plainFiltered = false;
    const double plainTab = medianOf(
        runs, [] {},
        [&] {
            proxy.setFilterFixedString(plainFiltered ? QString() : QStringLiteral("1"));
            plainFiltered = !plainFiltered;
            settle();
            plain.viewport()->repaint();
        });
    report("split-tab switch", tabSwitch, plainTab);

    // A page scroll.
    const auto pageScroll = [](QListView& target) {
        QScrollBar* bar = target.verticalScrollBar();
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        target.viewport()->repaint();
    };
    model->selectedCategory.set(SmartSplitCategory::all);
    proxy.setFilterFixedString(QString());
    settle();
    const double scroll = medianOf(
        runs, [] {}, [&] { pageScroll(*view); });
    const double plainScroll = medianOf(
        runs, [] {}, [&] { pageScroll(plain); });
    report("page scroll", scroll, plainScroll);

    const double perTenThousand = (afterPanes - beforePanes) * 10'000.0 / static_cast<double>(count);
    std::cout << "resident after the view model: " << fixed(beforePanes, 1)
              << " MiB, with both panes: " << fixed(afterPanes, 1) << " MiB; the panes add " << fixed(perTenThousand, 2)
              << " MiB per 10,000 messages (target at most 4) " << reruvaz::test::verdict(perTenThousand <= 4.0)
              << "\n";
    std::cout << "peak resident: " << fixed(reruvaz::test::peakResidentMiB(), 1) << " MiB\n";

    delete list;
    delete sidebar;
    model.reset();
    reruvaz::MainActor::uninstall();
    return reruvaz::test::exitStatusOfTargets();
}
