#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "Support/DesktopPalettes.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.h"
#include "ZeveZaziApp/Views/PluginsHub/PluginsHubTestSupport.h"
#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;
namespace fs = std::filesystem;
namespace tokens = reruvaz::ZirnGlassTokens;

TEST_F(MailPluginsHubViewTest, HeaderAndBadgesFollowTheViewModelsCopies)
{
    auto view = open();
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Plugins & ViveDozev Hub"));
    const std::size_t plugins = vm->pluginSnapshots->size();
    EXPECT_EQ(plugins, 4u); // the built-ins alone
    EXPECT_EQ(view->activeCountBadge()->text(), QString::number(*vm->activePluginsCount) + QStringLiteral(" active"));

    // The tab badge counts every plugin, whatever the filter; the list follows the filter.
    for (std::size_t i = 0; i < view->categoryPills().size(); ++i) {
        QTest::mouseClick(view->categoryPills()[i], Qt::LeftButton);
        EXPECT_EQ(view->tabBadges()[0]->text(), QStringLiteral("4"));
        for (std::size_t j = 0; j < view->categoryPills().size(); ++j)
            EXPECT_EQ(view->categoryPills()[j]->isActive(), i == j);
        std::size_t expected = 0;
        for (const auto& snapshot : *vm->pluginSnapshots)
            expected += i == 0 || snapshot.category == allMailPluginCategories()[i - 1];
        EXPECT_EQ(view->listedPluginIDs().size(), expected);
    }
    QTest::mouseClick(view->categoryPills()[0], Qt::LeftButton);
    std::vector<std::string> inOrder;
    for (const auto& snapshot : *vm->pluginSnapshots)
        inOrder.push_back(snapshot.id);
    EXPECT_EQ(view->listedPluginIDs(), inOrder);

    // The tracking badge shows only above 0.
    EXPECT_TRUE(view->tabBadges()[1]->isHidden());
    EXPECT_TRUE(view->tabBadges()[2]->isHidden());
    MailTrackedEmailRecord tracked;
    tracked.subject = "Quarterly numbers";
    vm->trackedEmails.set({ tracked });
    EXPECT_FALSE(view->tabBadges()[1]->isHidden());
    EXPECT_EQ(view->tabBadges()[1]->text(), QStringLiteral("1"));

    // The beacon pill: the harness's beacon runs on a free loopback port.
    ASSERT_TRUE(vm->trackerServerStatus->isRunning);
    EXPECT_EQ(
        view->beaconPill()->text(), QStringLiteral("● ViveDozev :") + QString::number(vm->trackerServerStatus->port));
    EXPECT_EQ(view->beaconPill()->textColour(), tokens::success());
    vm->trackerServerStatus.modify([](auto& status) { status.isRunning = false; });
    EXPECT_EQ(view->beaconPill()->text(), QStringLiteral("● Beacon Off"));
    EXPECT_EQ(view->beaconPill()->textColour(), tokens::textMuted());

    vm->setLanguage(ZirnLanguage::tr);
    EXPECT_EQ(view->tabPills()[0]->label(), QStringLiteral("Eklentiler"));
    EXPECT_EQ(view->tabPills()[1]->label(), QStringLiteral("ViveDozev Canlı Takip"));
    EXPECT_EQ(view->tabPills()[2]->label(), QStringLiteral("Geliştirici SDK & Kurulum"));
    EXPECT_TRUE(view->activeCountBadge()->text().endsWith(QStringLiteral(" aktif")));
    EXPECT_EQ(view->beaconPill()->text(), QStringLiteral("● Sunucu Kapalı"));
}

TEST_F(MailPluginsHubViewTest, TabsStartWhereAskedAndEscapeCloses)
{
    auto view = open(1);
    EXPECT_EQ(view->uiState().selectedTab, 1);
    EXPECT_TRUE(view->tabPills()[1]->isActive());
    EXPECT_FALSE(view->tabPills()[0]->isActive());
    QTest::mouseClick(view->tabPills()[0], Qt::LeftButton);
    EXPECT_EQ(view->uiState().selectedTab, 0);
    // A later initial tab does not move the open hub.
    vm->pluginsHubInitialTab.set(2);
    EXPECT_EQ(view->uiState().selectedTab, 0);
    // Any other value shows the installed plugins with no pill lit.
    view->selectTab(7);
    for (auto* pill : view->tabPills())
        EXPECT_FALSE(pill->isActive());
    EXPECT_EQ(view->currentPage(), view->pluginList()->parentWidget());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(*vm->showPluginsHubSheet);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(MailPluginsHubViewTest, CardsShowKindStateAndTrustAndAreBuiltAsTheyScrollIntoView)
{
    const std::string id = addStarter();
    auto view = open();
    view->resize(880, 620);
    QCoreApplication::processEvents();
    view->buildVisibleCards();
    ASSERT_EQ(view->listedPluginIDs().size(), 5u);
    // Eight more copies make a list longer than the window: the last card waits below the fold
    // until the list is scrolled to it.
    vm->pluginSnapshots.modify([](auto& list) {
        const MailPluginSnapshot first = list.front();
        for (int i = 0; i < 8; ++i) {
            list.push_back(first);
            list.back().id = "copy-" + std::to_string(i);
        }
    });
    QCoreApplication::processEvents();
    ASSERT_EQ(view->listedPluginIDs().size(), 13u);
    EXPECT_NE(view->card(view->listedPluginIDs().front()), nullptr);
    EXPECT_EQ(view->card("copy-7"), nullptr);
    // Scrolled a page at a time to the end, every card has been built on the way.
    QScrollBar* bar = view->pluginList()->verticalScrollBar();
    for (int page = 0; page < 50 && bar->value() < bar->maximum(); ++page) {
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
    }
    for (const std::string& listed : view->listedPluginIDs())
        EXPECT_NE(view->card(listed), nullptr) << listed;

    MailPluginCardView* builtIn = view->card(std::string(BuiltInMailPluginCatalog::safetyGuardID));
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->kindBadge()->text(), QStringLiteral("Built-in"));
    EXPECT_EQ(builtIn->kindBadge()->textColour(), kAccent);
    EXPECT_EQ(builtIn->trustBanner(), nullptr);

    MailPluginCardView* external = view->card(id);
    ASSERT_NE(external, nullptr);
    const MailPluginSnapshot* snapshot = nullptr;
    for (const auto& s : *vm->pluginSnapshots) {
        if (s.id == id)
            snapshot = &s;
    }
    ASSERT_NE(snapshot, nullptr);
    ASSERT_TRUE(snapshot->scriptSHA256Short);
    EXPECT_EQ(external->kindBadge()->text(), QStringLiteral("External"));
    EXPECT_EQ(external->kindBadge()->textColour(), tokens::warning());
    EXPECT_EQ(external->healthPill()->text(), QStringLiteral("Awaiting SHA-256 trust"));
    ASSERT_NE(external->trustBanner(), nullptr);
    EXPECT_EQ(external->trustBanner()->objectName(), QStringLiteral("approvalBanner"));
    EXPECT_EQ(external->trustTitle()->text(), QStringLiteral("SHA-256 Execution Trust Required"));
    EXPECT_EQ(external->trustExplanation()->text(),
        QStringLiteral("Pin SHA-256 (") + QString::fromStdString(*snapshot->scriptSHA256Short)
            + QStringLiteral("…) to allow this third-party script to execute."));
    ASSERT_TRUE(snapshot->scriptSHA256);
    EXPECT_EQ(external->trustDigest()->text(), QString::fromStdString(*snapshot->scriptSHA256));
    EXPECT_TRUE(external->trustDigest()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(external->approveButton()->label(), QStringLiteral("Approve Trust"));
    EXPECT_FALSE(external->enableSwitch()->isChecked());
    const fs::path artifact = reruvaz::test::saveArtifact(*view, "MailPluginsHub-approval-en");
    EXPECT_FALSE(artifact.empty());
    view.reset();

    // Pinned, then the script changes on disk: the reopened hub asks for re-approval.
    vm->pluginManager().trustPluginExecution(id, true);
    {
        std::ofstream script(starterFolder / "keywords.py", std::ios::app);
        script << "EXTRA = ['x']\n";
    }
    refresh();
    vm->showPluginsHubSheet.set(true);
    view = open();
    view->pluginList()->verticalScrollBar()->setValue(view->pluginList()->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    external = view->card(id);
    ASSERT_NE(external, nullptr);
    ASSERT_NE(external->trustBanner(), nullptr);
    EXPECT_EQ(external->trustBanner()->objectName(), QStringLiteral("reapprovalBanner"));
    EXPECT_EQ(external->trustTitle()->text(), QStringLiteral("Script Modified on Disk — Re-Approval Required"));
    EXPECT_EQ(external->approveButton()->label(), QStringLiteral("Re-Approve SHA-256"));
    EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-reapproval-en").empty());
}

TEST_F(MailPluginsHubViewTest, CardSwitchAndHeaderButtonsActThroughTheViewModel)
{
    auto view = open();
    view->resize(880, 620);
    QCoreApplication::processEvents();
    view->buildVisibleCards();
    ASSERT_FALSE(view->listedPluginIDs().empty());
    const std::string id = view->listedPluginIDs().front();
    const auto enabled = [&] {
        for (const MailPluginSnapshot& row : *vm->pluginSnapshots)
            if (row.id == id)
                return row.isEnabled;
        return false;
    };
    ASSERT_TRUE(enabled());
    auto* toggle = view->card(id)->findChild<QCheckBox*>(QStringLiteral("pluginSwitch"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isEnabled());
    toggle->click();
    ASSERT_TRUE(h.settle([&] { return !enabled(); }));

    auto* folder = view->findChild<QAbstractButton*>(QStringLiteral("pluginsFolder"));
    ASSERT_NE(folder, nullptr);
    folder->click();
    ASSERT_TRUE(h.settle([&] { return !h.fileBrowser->calls.empty(); }));
    EXPECT_EQ(h.fileBrowser->calls.front().rfind("open ", 0), 0u);
}

TEST_F(MailPluginsHubViewTest, CardsStayWhileTheirSnapshotsStayAndTheSwitchMovesOnlyWithANewOne)
{
    auto view = open();
    view->resize(880, 620);
    QCoreApplication::processEvents();
    view->buildVisibleCards();
    ASSERT_GE(view->listedPluginIDs().size(), 2u);
    const std::string first = view->listedPluginIDs()[0];
    const std::string second = view->listedPluginIDs()[1];
    MailPluginCardView* firstCard = view->card(first);
    MailPluginCardView* secondCard = view->card(second);
    ASSERT_NE(firstCard, nullptr);
    ASSERT_NE(secondCard, nullptr);

    // A click moves the box at once; the same snapshots published again put it back.
    const bool wasOn = firstCard->enableSwitch()->isChecked();
    const QSignalBlocker quiet(firstCard->enableSwitch());
    firstCard->enableSwitch()->setChecked(!wasOn);
    vm->pluginSnapshots.set(std::vector<MailPluginSnapshot>(*vm->pluginSnapshots));
    EXPECT_EQ(view->card(first), firstCard);
    EXPECT_EQ(firstCard->enableSwitch()->isChecked(), wasOn);

    // A changed snapshot gets a new card; the unchanged ones keep theirs.
    vm->pluginSnapshots.modify([&](auto& list) {
        for (MailPluginSnapshot& row : list) {
            if (row.id == first)
                row.isEnabled = !row.isEnabled;
        }
    });
    ASSERT_NE(view->card(first), nullptr);
    EXPECT_NE(view->card(first), firstCard);
    EXPECT_EQ(view->card(first)->enableSwitch()->isChecked(), !wasOn);
    EXPECT_EQ(view->card(second), secondCard);
}

TEST(MailPluginsHubSymbols, EverySymbolTheHubDrawsHasAnIcon)
{
    reruvaz::test::widgetApplication();
    std::vector<std::string> symbols { "puzzlepiece.extension.fill", "eye.circle.fill", "hammer.fill",
        "square.grid.2x2.fill", "folder", "plus.circle.fill", "xmark.circle.fill", "play.fill", "slider.horizontal.3",
        "chevron.up", "checkmark.seal.fill", "lock.shield.fill", "exclamationmark.shield.fill",
        "checkmark.shield.fill" };
    for (const BuiltInMailPluginEntry& entry : BuiltInMailPluginCatalog::allSpecs())
        symbols.push_back(entry.symbolName);
    for (const MailPluginCategory category : allMailPluginCategories())
        symbols.emplace_back(symbolName(category));
    for (const MailPluginPermission permission : allMailPluginPermissions())
        symbols.emplace_back(symbolName(permission));
    for (const std::string& symbol : symbols) {
        SCOPED_TRACE(symbol);
        const auto file = reruvaz::ZirnSymbols::iconFile(symbol);
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/zirn/symbols/%1.svg")
                                      .arg(QString::fromUtf8(file->data(), static_cast<qsizetype>(file->size())))));
    }
}

TEST_F(MailPluginsHubViewTest, HostileSnapshotTextsStayPlainAndElided)
{
    MailPluginSnapshot hostile = vm->pluginSnapshots->front();
    hostile.id = "hostile";
    hostile.name = "<b>bold</b>\u202Eevil" + std::string(10'000, 'x');
    hostile.descriptionEN = "<img src=x>" + std::string(10'000, 'y');
    hostile.health = MailPluginHealthState::error(std::string(10'000, 'z'));
    vm->pluginSnapshots.modify([&](auto& list) { list.insert(list.begin(), hostile); });
    auto view = open();
    vm->pluginSnapshots.modify([&](auto& list) { list.insert(list.begin(), hostile); }); // after the refresh
    view->buildVisibleCards();
    MailPluginCardView* card = view->card("hostile");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(card->nameLabel()->text().startsWith(QStringLiteral("<b>bold</b>")));
    EXPECT_LT(card->nameLabel()->text().size(), 200);
    EXPECT_LT(card->healthPill()->text().size(), 200);
    EXPECT_EQ(card->descriptionLabel()->textFormat(), Qt::PlainText);
    EXPECT_LE(view->width(), 2000);
    // The tooltips of the cut texts show the plugin's markup as written and stay readable.
    const std::string nameTip = reruvaz::test::shownTooltip(*card->nameLabel());
    EXPECT_EQ(nameTip.rfind("<qt>&lt;b&gt;bold&lt;/b&gt;", 0), 0u) << nameTip;
    EXPECT_LT(reruvaz::test::shownTooltip(*card->healthPill()).size(), 1'000u);
}

// A status too long for its pill, such as the beacon's port error with what to do, is cut on the
// card and whole in the pill's tooltip; a short one has no tooltip.
TEST_F(MailPluginsHubViewTest, ACutStatusIsWholeInItsTooltip)
{
    struct Row {
        std::string status;
        bool cut;
    };
    const std::string portError = "Port 11442 could not be listened on: Address already in use. Close the program "
                                  "that uses it or choose another Local Beacon Port in ViveDozev's settings.";
    const Row rows[] = {
        { portError, true },
        { "Running", false },
    };
    auto view = open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        vm->pluginSnapshots.modify([&](auto& list) { list.front().health = MailPluginHealthState::error(row.status); });
        view->buildVisibleCards();
        MailPluginCardView* card = view->card(vm->pluginSnapshots->front().id);
        ASSERT_NE(card, nullptr);
        const QString shown = card->healthPill()->text();
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), row.cut);
        const std::string tip = reruvaz::test::shownTooltip(*card->healthPill());
        EXPECT_EQ(tip,
            row.cut ? "<qt>" + QString::fromStdString(portError).toHtmlEscaped().toStdString() + "</qt>"
                    : std::string());
    }
}

// A permission chip's tooltip and its description to a screen reader are the permission's own
// words in the interface language: they read "paperplane.circle", the name of its symbol.
TEST_F(MailPluginsHubViewTest, PermissionChipsSayThePermissionInItsOwnWords)
{
    struct Row {
        MailPluginPermission permission;
        const char* en;
        const char* tr;
    };
    const Row rows[] = {
        { MailPluginPermission::outgoingTransform, "Outgoing Mail", "Giden E-Posta" },
        { MailPluginPermission::incomingInspect, "Incoming Mail", "Gelen E-Posta" },
        { MailPluginPermission::network, "Network", "Ağ Erişimi" },
        { MailPluginPermission::execute, "Local Script", "Yerel Betik" },
        { MailPluginPermission::keychain, "Keyring", "Anahtarlık" },
        { MailPluginPermission::localServer, "Local Beacon", "Yerel Sunucu" },
        { MailPluginPermission::notifications, "Notifications", "Bildirimler" },
    };
    addStarter(); // the built-ins ask for neither reading incoming mail nor running a script
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::tr ? "tr" : "en");
        vm->setLanguage(language);
        vm->showPluginsHubSheet.set(true);
        auto view = open();
        std::set<MailPluginPermission> seen;
        for (const std::string& id : view->listedPluginIDs()) {
            SCOPED_TRACE(id);
            MailPluginCardView* card = cardOf(*view, id);
            ASSERT_NE(card, nullptr);
            const std::vector<MailPluginPermission>& asked = snapshot(id)->permissions;
            ASSERT_GE(card->chips().size(), asked.size());
            for (std::size_t i = 0; i < asked.size(); ++i) {
                const auto row = std::find_if(
                    std::begin(rows), std::end(rows), [&](const Row& r) { return r.permission == asked[i]; });
                ASSERT_NE(row, std::end(rows));
                SCOPED_TRACE(row->en);
                const std::string words = language == ZirnLanguage::tr ? row->tr : row->en;
                EXPECT_EQ(card->chips()[i]->text().toStdString(), words);
                EXPECT_EQ(reruvaz::test::shownTooltip(*card->chips()[i]), words);
                QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(card->chips()[i]);
                ASSERT_NE(spoken, nullptr);
                EXPECT_EQ(spoken->text(QAccessible::Description).toStdString(), words);
                seen.insert(asked[i]);
            }
        }
        EXPECT_EQ(seen.size(), std::size(rows)) << "not every permission was on a card";
    }
}

// How well the symbol `symbol` (`size` points, drawn `left` pixels from the picture's edge and
// centred in its height, a pixel up or down allowed) shows in `picture`: the correlation of the
// symbol's ink with how far each pixel stands from the ground, the ground's colour taken at
// `groundX` on the same row. 1 is the symbol itself, 0 no likeness (or nothing drawn).
double symbolLikeness(const QImage& picture, std::string_view symbol, int size, int left, int groundX)
{
    const QImage shape = reruvaz::ZirnSymbols::pixmap(symbol, Qt::white, size, 1.0).toImage();
    double best = 0;
    for (int shift = -1; shift <= 1; ++shift) {
        const int top = (picture.height() - size) / 2 + shift;
        if (top < 0 || top + size > picture.height())
            continue;
        std::vector<double> ink;
        std::vector<double> shown;
        for (int y = 0; y < size; ++y) {
            const QColor ground = picture.pixelColor(groundX, top + y);
            for (int x = 0; x < size; ++x) {
                const QColor pixel = picture.pixelColor(left + x, top + y);
                ink.push_back(qAlpha(shape.pixel(x, y)));
                shown.push_back(std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green())
                    + std::abs(pixel.blue() - ground.blue()));
            }
        }
        const auto mean = [](const std::vector<double>& values) {
            return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
        };
        const double inkMean = mean(ink);
        const double shownMean = mean(shown);
        double product = 0;
        double inkSquares = 0;
        double shownSquares = 0;
        for (std::size_t k = 0; k < ink.size(); ++k) {
            product += (ink[k] - inkMean) * (shown[k] - shownMean);
            inkSquares += (ink[k] - inkMean) * (ink[k] - inkMean);
            shownSquares += (shown[k] - shownMean) * (shown[k] - shownMean);
        }
        if (inkSquares > 0 && shownSquares > 0)
            best = std::max(best, product / std::sqrt(inkSquares * shownSquares));
    }
    return best;
}

// The strongest ink in columns [left, right) of `picture`: the largest distance of a pixel from
// the ground's colour, the ground taken at `groundX` on the same row.
int strongestInk(const QImage& picture, int left, int right, int groundX)
{
    int strongest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const QColor ground = picture.pixelColor(groundX, y);
        for (int x = left; x < right; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            strongest = std::max(strongest,
                std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green())
                    + std::abs(pixel.blue() - ground.blue()));
        }
    }
    return strongest;
}

// A permission chip shows the permission's symbol before its words, as the card's other parts
// show theirs: the words alone were a row of grey capsules to be read one by one. The symbol is
// as large and as strong as the words: at 9 points, half a pixel off the grid, it was a faint
// speck beside them.
TEST_F(MailPluginsHubViewTest, PermissionChipsShowThePermissionsSymbolBeforeTheirWords)
{
    addStarter(); // the built-ins ask for neither reading incoming mail nor running a script
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const std::string suffix = language == ZirnLanguage::tr ? "tr" : "en";
        SCOPED_TRACE(suffix);
        vm->setLanguage(language);
        vm->showPluginsHubSheet.set(true);
        auto view = open();
        view->resize(880, 620);
        QCoreApplication::processEvents();
        view->buildVisibleCards();
        std::set<MailPluginPermission> seen;
        for (const std::string& id : view->listedPluginIDs()) {
            SCOPED_TRACE(id);
            MailPluginCardView* card = cardOf(*view, id);
            ASSERT_NE(card, nullptr);
            const std::vector<MailPluginPermission>& asked = snapshot(id)->permissions;
            ASSERT_GE(card->chips().size(), asked.size());
            for (std::size_t i = 0; i < asked.size(); ++i) {
                SCOPED_TRACE(std::string(symbolName(asked[i])));
                MailHubCapsule* chip = card->chips()[i];
                const QImage picture = chip->grab().toImage().scaled(chip->size());
                // Padded 6 points, the symbol as tall as the words' line, 3 points, then the words.
                const int side = chip->symbolSize();
                EXPECT_EQ(side, QFontMetrics(chip->font()).height());
                EXPECT_GE(side, 11);
                EXPECT_EQ(chip->contentsMargins().left(), 6 + side + 3);
                const int groundX = 6 + side + 1;
                const double likeness = symbolLikeness(picture, symbolName(asked[i]), side, 6, groundX);
                EXPECT_GE(likeness, 0.9);
                // Every other permission's symbol matches worse: the picture is this one's.
                for (const MailPluginPermission other : allMailPluginPermissions()) {
                    if (other != asked[i]) {
                        EXPECT_LT(symbolLikeness(picture, symbolName(other), side, 6, groundX), likeness)
                            << symbolName(other);
                    }
                }
                // In the words' colour: on the sheet as shown, its strongest ink stands out from the
                // capsule as the words' does.
                QWidget* sheet = chip->window();
                const QImage shown
                    = sheet->grab(QRect(chip->mapTo(sheet, QPoint(0, 0)), chip->size())).toImage().scaled(chip->size());
                const int words = strongestInk(shown, 6 + side + 3, chip->width() - 6, groundX);
                EXPECT_GE(words, 200);
                EXPECT_GE(strongestInk(shown, 6, 6 + side, groundX), words * 85 / 100);
                seen.insert(asked[i]);
            }
        }
        EXPECT_EQ(seen.size(), allMailPluginPermissions().size()) << "not every permission was on a card";
        EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-permission-chips-" + suffix).empty());
    }
}

// Where bubblewrap cannot start, the card and the approval question say that the script would
// run with all of the person's rights; where it can, neither says anything.
TEST_F(MailPluginsHubViewTest, UnconfinedPluginsSaySoOnTheCardAndInTheApproval)
{
    const std::string id = addStarter();
    struct Row {
        ZirnLanguage language;
        bool unconfined;
        const char* note;
        const char* warning;
    };
    const Row rows[] = {
        { ZirnLanguage::en, false, "", "" },
        { ZirnLanguage::en, true, "Runs with all of your rights: bubblewrap cannot start a sandbox on this computer",
            "Bubblewrap cannot start a sandbox on this computer, so once approved this script runs with all of your "
            "rights: it can read and change your files, use the network and reach your keyring." },
        { ZirnLanguage::tr, true, "Tüm haklarınızla çalışır: bubblewrap bu bilgisayarda yalıtım başlatamıyor",
            "Bubblewrap bu bilgisayarda yalıtım başlatamıyor; onaylanırsa bu betik tüm haklarınızla çalışır: "
            "dosyalarınızı okuyup değiştirebilir, ağı kullanabilir ve anahtarlığınıza erişebilir." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.unconfined ? "unconfined-" : "confined-")
            + (row.language == ZirnLanguage::tr ? "tr" : "en"));
        vm->setLanguage(row.language);
        vm->showPluginsHubSheet.set(true);
        auto view = open();
        vm->pluginSnapshots.modify([&](auto& list) {
            for (auto& snapshot : list) {
                if (snapshot.id == id)
                    snapshot.runsUnconfined = row.unconfined;
            }
        });
        MailPluginCardView* card = cardOf(*view, id);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(card->trustBanner(), nullptr);
        if (!row.unconfined) {
            EXPECT_EQ(card->unconfinedNote(), nullptr);
            EXPECT_EQ(card->trustUnconfinedWarning(), nullptr);
            continue;
        }
        ASSERT_NE(card->unconfinedNote(), nullptr);
        ASSERT_NE(card->trustUnconfinedWarning(), nullptr);
        EXPECT_EQ(card->unconfinedNote()->text(), QString::fromUtf8(row.note));
        EXPECT_EQ(card->trustUnconfinedWarning()->text(), QString::fromUtf8(row.warning));
        EXPECT_FALSE(reruvaz::test::saveArtifact(
            *view, std::string("MailPluginsHub-unconfined-") + (row.language == ZirnLanguage::tr ? "tr" : "en"))
                         .empty());
    }
}

// A confined plugin that asks for the network where user-mode networking cannot start says on its
// card and in its approval that it runs without network; where no cgroup bounds a run (none at
// all, or a scope whose memory limit does not hold), the card names the bound that holds instead.
TEST_F(MailPluginsHubViewTest, NetworkAndMemoryLimitsSaySoOnTheCard)
{
    const std::string id = addStarter();
    using Bound = MailPluginRunMemoryBound;
    struct Row {
        ZirnLanguage language;
        bool withoutNetwork;
        Bound memory;
        const char* networkNote;
        const char* networkWarning;
        const char* memoryNote;
    };
    const Row rows[] = {
        { ZirnLanguage::en, false, Bound::wholeRun, "", "", "" },
        { ZirnLanguage::en, true, Bound::perProcessWithoutCgroup,
            "No network: user-mode networking (pasta) cannot start on this computer",
            "User-mode networking (pasta) cannot start on this computer, so this script runs without the network it "
            "asks for. Install Debian's passt package to give it network access.",
            "Memory: no cgroup on this computer, so a run is held to 16 processes of 1 GiB address space each" },
        { ZirnLanguage::tr, true, Bound::perProcessWithoutCgroup,
            "Ağ yok: kullanıcı kipi ağ (pasta) bu bilgisayarda başlatılamıyor",
            "Kullanıcı kipi ağ (pasta) bu bilgisayarda başlatılamıyor; bu betik istediği ağ erişimi olmadan çalışır. "
            "Ağ erişimi için Debian'ın passt paketini kurun.",
            "Bellek: bu bilgisayarda cgroup yok; bir çalıştırma her biri 1 GiB adres alanlı 16 işlemle sınırlı" },
        // A scope made on a cgroup v1 or hybrid host held a run's 1.7 GiB under its 1 GiB limit.
        { ZirnLanguage::en, false, Bound::perProcessUnenforcedScope, "", "",
            "Memory: cgroups do not limit memory on this computer, so a run is held to 16 processes of 1 GiB address "
            "space each" },
        { ZirnLanguage::tr, false, Bound::perProcessUnenforcedScope, "", "",
            "Bellek: bu bilgisayarda cgroup belleği sınırlamıyor; bir çalıştırma her biri 1 GiB adres alanlı 16 "
            "işlemle sınırlı" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.withoutNetwork ? "limited-" : "full-")
            + (row.language == ZirnLanguage::tr ? "tr" : "en") + "-memory-"
            + std::to_string(static_cast<int>(row.memory)));
        vm->setLanguage(row.language);
        vm->showPluginsHubSheet.set(true);
        auto view = open();
        vm->pluginSnapshots.modify([&](auto& list) {
            for (auto& snapshot : list) {
                if (snapshot.id == id) {
                    snapshot.runsWithoutNetwork = row.withoutNetwork;
                    snapshot.runMemoryBound = row.memory;
                }
            }
        });
        MailPluginCardView* card = cardOf(*view, id);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(card->trustBanner(), nullptr);
        const auto textOf = [](QLabel* label) { return label ? label->text() : QString(); };
        EXPECT_EQ(textOf(card->withoutNetworkNote()), QString::fromUtf8(row.networkNote));
        EXPECT_EQ(textOf(card->trustWithoutNetworkWarning()), QString::fromUtf8(row.networkWarning));
        EXPECT_EQ(textOf(card->memoryBoundNote()), QString::fromUtf8(row.memoryNote));
    }
}

TEST_F(MailPluginsHubViewTest, LooksAlikeInBothLanguagesUnderEitherDesktopPalette)
{
    addStarter();
    const QPalette original = QApplication::palette();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        for (const bool dark : { false, true }) {
            QApplication::setPalette(reruvaz::test::desktopPalette(dark));
            vm->showPluginsHubSheet.set(true);
            auto view = open();
            const std::string name = std::string("MailPluginsHub-installed-")
                + (language == ZirnLanguage::tr ? "tr" : "en") + (dark ? "-dark" : "-light");
            EXPECT_FALSE(reruvaz::test::saveArtifact(*view, name).empty());
        }
    }
    QApplication::setPalette(original);
}

// A button that cannot be pressed says, in the interface language, what it waits for.
TEST_F(MailPluginsHubViewTest, DisabledButtonsSayWhatTheyWaitFor)
{
    struct Row {
        const char* name;
        std::int64_t tab;
        std::function<QAbstractButton*(MailPluginsHubView&)> disable;
        const char* en;
        const char* tr;
    };
    const Row rows[] = {
        { "download-without-https-address", 2,
            [](MailPluginsHubView& view) -> QAbstractButton* {
                view.developerTab()->remoteURLField()->setText(QStringLiteral("http://example.org/p.zip"));
                return view.developerTab()->downloadButton();
            },
            "Enter an address that begins with https:// first", "Önce https:// ile başlayan bir adres girin" },
        { "poll-while-polling", 1,
            [this](MailPluginsHubView& view) -> QAbstractButton* {
                vm->isPollingRemoteTracker.set(true);
                return view.dashboard()->pollButton();
            },
            "A poll of the remote server is already running", "Uzak sunucudan çekme zaten sürüyor" },
    };
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (language == ZirnLanguage::tr ? "-tr" : "-en"));
            vm->showPluginsHubSheet.set(true);
            auto view = open(row.tab);
            view->selectTab(row.tab);
            QAbstractButton* button = row.disable(*view);
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(reruvaz::test::shownTooltip(*button), language == ZirnLanguage::tr ? row.tr : row.en);
            vm->isPollingRemoteTracker.set(false);
        }
    }
}

} // namespace
} // namespace zevezazi
