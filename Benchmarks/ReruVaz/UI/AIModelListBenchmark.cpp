// The AI settings card's model list under a six-letter query typed one key at a time, over 2,000
// catalog models and 200 models of a local Ollama server, beside a QListView on a
// QSortFilterProxyModel over the same names, in the same run: keystroke to laid-out, painted list.
// Each keystroke of the card is paired with the list's for the same query in the same round, the
// one going first swapped from round to round, so a slow stretch of the shared machine weighs on
// both sides of a pair; the judged figure is the median of those per-keystroke ratios. Run under
// QT_QPA_PLATFORM=offscreen; exits 1 when the card's p99 is 16 ms or more or the median ratio is
// more than 3.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"
#include "ReruVaz/Catalog/ZirnUnifiedCatalogBuilder.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"
#include "ReruVaz/UI/ZirnAIUnifiedSettingsCard.h"
#include "Support/BenchmarkRatio.h"
#include "Support/LocalHttpServer.h"
#include "Support/Percentiles.h"
#include "Support/TempDir.h"

namespace {

using namespace reruvaz;
using Stopwatch = std::chrono::steady_clock;

constexpr int catalogModels = 2000;
constexpr int localModels = 200;
const char* const families[] = { "Llama3", "Qwen25", "Gemma2", "Mistral", "Phi4", "Claude", "GPT", "Gemini" };

void writeCatalog(const std::filesystem::path& folder)
{
    const auto bundled = ZirnAIModelRegistry::loadBundledFallback();
    std::vector<ZirnAIModelSpec> models;
    for (int index = 0; index < catalogModels; ++index) {
        auto model = bundled.models().front();
        const std::string family = families[index % 8];
        model.id = "bench/" + family + "-" + std::to_string(index);
        model.apiModelId = family + "-" + std::to_string(index);
        model.aliases.clear();
        model.displayName = family + " Model " + std::to_string(index);
        model.providerId = "p" + std::to_string(index % 5);
        model.sortOrder = index % 80;
        models.push_back(std::move(model));
    }
    const ZirnAIModelCatalogDocument document(bundled.schemaVersion(), "bench", bundled.updatedAt(), 1'000'000'000,
        "bench", bundled.providers(), std::move(models));
    std::filesystem::create_directories(folder);
    std::FILE* file = std::fopen((folder / "models.json").c_str(), "w");
    const std::string text = document.toJson().dump();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Lays out what the change asked for (a layout request waits for the event loop, and a picture
// of rows not yet laid out would flatter whoever defers the most) and paints the widget.
double renderMs(QWidget& widget, Stopwatch::time_point start)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&target);
    return test::millisecondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    MainActor::install(std::make_shared<QtMainActorBackend>());
    test::TempDir folder;
    writeCatalog(folder.path() / "AI");
    test::LocalHttpServer ollama;
    nlohmann::json tags = nlohmann::json::array();
    for (int index = 0; index < localModels; ++index)
        tags.push_back({ { "name", std::string(families[index % 8]) + "-local:" + std::to_string(index) },
            { "size", 4'000'000'000LL } });
    ollama.addRoute({ .path = "/api/tags", .body = nlohmann::json { { "models", tags } }.dump() });

    ZirnAIModelRegistry::Options registryOptions;
    registryOptions.cacheDirectory = folder.path() / "AI";
    registryOptions.remoteURLOverride = "http://127.0.0.1:1/models.json";
    ZirnAIModelCatalogStore catalog(std::make_shared<ZirnAIModelRegistry>(registryOptions),
        { .ollamaBaseURL = ollama.url(""), .lmStudioBaseURL = "http://127.0.0.1:1/v1" });
    catalog.refresh(false, true);
    const auto deadline = Stopwatch::now() + std::chrono::seconds(60);
    while (catalog.isSyncing() && Stopwatch::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }

    ZirnCreditsAccountStore credits(std::make_shared<ZirnCreditsAccountManager>(ZirnCreditsAccountManager::Options {
        .accountDirectory = folder.path() / "account", .gatewayURLOverride = "http://127.0.0.1:1" }));
    ZirnAIUnifiedSettingsCard::Host host;
    host.config = { ZirnAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2" };
    host.accentColor = QColor(90, 130, 255);
    host.language = ZirnLanguage::en;
    ZirnAIUnifiedSettingsCard card(host, credits, catalog);
    card.resize(640, 1000);
    card.show();
    QCoreApplication::processEvents();
    auto* search = card.findChild<QLineEdit*>(QStringLiteral("modelSearch"));
    auto* list = card.findChild<QScrollArea*>(QStringLiteral("modelList"));

    QStringList names;
    for (const auto& row :
        ZirnUnifiedCatalogBuilder::buildRows(catalog.document(), catalog.discoveredLocalModels(), ZirnLanguage::en))
        names << QString::fromStdString(row.displayName);
    QStringListModel model(names);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView view;
    view.setModel(&proxy);
    view.resize(608, 260);
    view.show();

    const QString query = QStringLiteral("llama3");
    constexpr int rounds = 20;
    std::vector<double> cardTimes;
    std::vector<double> proxyTimes;
    std::vector<double> ratios; // per keystroke, card over list, same query and round
    for (int round = 0; round < rounds; ++round) {
        search->selectAll();
        search->del(); // back to the whole list, as a person clearing the field
        proxy.setFilterFixedString(QString());
        QCoreApplication::processEvents();
        for (int length = 1; length <= query.size(); ++length) {
            const auto timeCard = [&] {
                const auto start = Stopwatch::now();
                search->insert(query.at(length - 1)); // what a key press does
                return renderMs(*list, start);
            };
            const auto timeProxy = [&] {
                const auto start = Stopwatch::now();
                proxy.setFilterFixedString(query.left(length));
                return renderMs(view, start);
            };
            double cardMs = 0;
            double proxyMs = 0;
            if (round % 2 == 0) {
                cardMs = timeCard();
                proxyMs = timeProxy();
            } else {
                proxyMs = timeProxy();
                cardMs = timeCard();
            }
            cardTimes.push_back(cardMs);
            proxyTimes.push_back(proxyMs);
            ratios.push_back(cardMs / proxyMs);
        }
    }
    const double cardP99 = test::percentile(cardTimes, 0.99);
    const double ratio = test::percentile(ratios, 0.5);
    std::printf("rows: %d catalog + %d local + 3 managed; query \"%s\" typed %d times\n", catalogModels, localModels,
        query.toUtf8().constData(), rounds);
    std::printf("card model list, keystroke to painted list: median %s ms, p99 %s ms (target under 16 ms) %s\n",
        test::fixed(test::percentile(cardTimes, 0.5), 2).c_str(), test::fixed(cardP99, 2).c_str(),
        reruvaz::test::verdict(cardP99 < 16));
    // The first round builds the rows the later ones find again; a query typed for the first time
    // costs what this line says.
    const std::vector<double> firstRound(cardTimes.begin(), cardTimes.begin() + query.size());
    std::printf("  its first round: median %s ms, slowest %s ms\n",
        test::fixed(test::percentile(firstRound, 0.5), 2).c_str(),
        test::fixed(test::percentile(firstRound, 1), 2).c_str());
    std::printf("QListView over QSortFilterProxyModel:       median %s ms, p99 %s ms\n",
        test::fixed(test::percentile(proxyTimes, 0.5), 2).c_str(),
        test::fixed(test::percentile(proxyTimes, 0.99), 2).c_str());
    std::printf("median of %zu paired keystrokes' ratios (card / list) = %sx (target at most 3.00x) %s\n",
        ratios.size(), test::fixed(ratio, 2).c_str(), reruvaz::test::verdict(ratio <= 3));
    std::printf("  ratios: middle half %s-%sx, all %s-%sx\n", test::fixed(test::percentile(ratios, 0.25), 2).c_str(),
        test::fixed(test::percentile(ratios, 0.75), 2).c_str(), test::fixed(test::percentile(ratios, 0), 2).c_str(),
        test::fixed(test::percentile(ratios, 1), 2).c_str());
    MainActor::uninstall();
    return reruvaz::test::exitStatusOfTargets();
}
