#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "CreditsViewHarness.h"
#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"
#include "ReruVaz/Design/Glass/ZirnAccessibleNames.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/UI/ZirnAIUnifiedSettingsCard.h"
#include "ReruVaz/UI/ZirnStoreErrorBanner.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"

namespace reruvaz {
namespace {

using json = nlohmann::json;
using Card = ZirnAIUnifiedSettingsCard;
using test::saveArtifact;

template <class T> T* child(QWidget& parent, const QString& name) { return parent.findChild<T*>(name); }

class SettingsCardTest : public ::testing::Test {
protected:
    SettingsCardTest()
    {
        ollama.addRoute(
            { .path = "/api/tags", .body = R"({"models":[{"name":"llama3.2:latest","size":2019393189}]})" });
        lmStudio.addRoute({ .path = "/v1/models", .body = R"({"data":[{"id":"qwen2.5-7b-instruct"}]})" });
        ZirnAIModelRegistry::Options options;
        options.cacheDirectory = cache.path() / "AI";
        options.remoteURLOverride = catalogServer.url("/models.json"); // answers 404: the built-in catalog stays
        catalog = std::make_unique<ZirnAIModelCatalogStore>(std::make_shared<ZirnAIModelRegistry>(options),
            ZirnAIModelCatalogStore::Options {
                .ollamaBaseURL = ollama.url(""), .lmStudioBaseURL = lmStudio.url("/v1") });
    }

    Card::Host host(std::optional<ZirnLanguage> language = ZirnLanguage::en)
    {
        Card::Host result;
        result.config = { ZirnAIProvider::openAI, "https://api.openai.com/v1/chat/completions", "gpt-4o-mini" };
        result.hasSavedAPIKey = true;
        result.onSaveAPIKey = [this](const std::string& key) -> std::optional<std::string> {
            savedKeys.push_back(key);
            return saveError;
        };
        result.onClearAPIKey = [] { return std::optional<std::string>(); };
        result.accentColor = QColor(90, 130, 255);
        result.language = language;
        return result;
    }

    void waitForCatalog()
    {
        catalog->refresh(false, true);
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !catalog->isSyncing(); }));
    }

    test::CreditsViewHarness harness;
    test::LocalHttpServer ollama;
    test::LocalHttpServer lmStudio;
    test::LocalHttpServer catalogServer;
    test::TempDir cache;
    std::unique_ptr<ZirnAIModelCatalogStore> catalog;
    std::vector<std::string> savedKeys;
    std::optional<std::string> saveError;
};

TEST_F(SettingsCardTest, ShowsBothAccountStatesInEnglishAndTurkishOnLightAndDarkPalettes)
{
    waitForCatalog();
    for (const bool signedIn : { false, true }) {
        if (signedIn) {
            ASSERT_TRUE(harness.signIn());
        }
        for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            for (const bool dark : { false, true }) {
                QPalette palette = QApplication::palette();
                palette.setColor(QPalette::Window, dark ? QColor(24, 24, 28) : QColor(240, 240, 244));
                palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
                QApplication::setPalette(palette);
                Card card(host(language), *harness.store, *catalog);
                card.setAutoFillBackground(true);
                card.resize(640, 1100);
                card.show();
                QCoreApplication::processEvents();
                const std::string name = std::string("ai-settings-card-") + (signedIn ? "signed-in-" : "signed-out-")
                    + (language == ZirnLanguage::en ? "en" : "tr") + (dark ? "-dark" : "-light");
                saveArtifact(card, name);
                if (signedIn) {
                    EXPECT_EQ(
                        child<QLabel>(card, "balance")->text(), language == ZirnLanguage::en ? "1,235 cr" : "1.235 kr");
                    EXPECT_EQ(child<QLabel>(card, "dollars")->text(), "≈ $1.23");
                } else {
                    EXPECT_EQ(child<QLabel>(card, "balance"), nullptr);
                    EXPECT_EQ(child<QWidget>(card, "creditsRefresh"), nullptr);
                }
                bool keyCaption = false;
                for (auto* label : card.findChildren<QLabel*>()) {
                    keyCaption = keyCaption
                        || label->text()
                            == (language == ZirnLanguage::en ? "API Key (system keyring)"
                                                             : "API Anahtarı (sistem anahtarlığı)");
                }
                EXPECT_TRUE(keyCaption);
            }
        }
    }
    QApplication::setPalette(QPalette());
    EXPECT_EQ(harness.requests("GET", "/v1/me").size(), 1u) << "the cards came on screen within 300 s of the sign-in";
}

// The manual override's fields are read by their captions, in the card's language: what they hold
// (an address, a model's id) does not say what they are for. Each caption shows whole (the
// Turkish "Model Kimliği" was cut to "Model Kimliğ" by a fixed column).
TEST_F(SettingsCardTest, TheManualFieldsAreReadByTheirCaptions)
{
    const auto names = std::make_unique<ZirnAccessibleNames>(*qApp);
    for (const auto& [language, endpoint, model] : { std::tuple(ZirnLanguage::en, "Endpoint", "Model ID"),
             std::tuple(ZirnLanguage::tr, "Uç Nokta", "Model Kimliği") }) {
        Card card(host(language), *harness.store, *catalog);
        card.resize(640, 1000);
        card.show();
        QCoreApplication::processEvents();
        for (const auto& [field, caption] : { std::pair("endpointField", endpoint), std::pair("modelField", model) }) {
            auto* edit = child<QLineEdit>(card, field);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            EXPECT_EQ(edit->accessibleName(), QString::fromUtf8(caption)) << field;
            QLabel* captionLabel = nullptr;
            for (auto* label : card.findChildren<QLabel*>()) {
                if (label->buddy() == edit)
                    captionLabel = label;
            }
            ASSERT_NE(captionLabel, nullptr) << field;
            EXPECT_GE(captionLabel->contentsRect().width(),
                captionLabel->fontMetrics().horizontalAdvance(captionLabel->text()))
                << caption << " is cut off";
        }
    }
}

TEST_F(SettingsCardTest, ModelListFiltersSearchesAndWritesTheChoice)
{
    waitForCatalog();
    Card card(host(), *harness.store, *catalog);
    std::vector<ZirnAIConfig> edits;
    QObject::connect(&card, &Card::configEdited, [&](const ZirnAIConfig& config) { edits.push_back(config); });
    card.resize(640, 1000);
    card.show();
    EXPECT_TRUE(child<QLabel>(card, "catalogCaption")->text().endsWith("· 2 local installed"));
    auto* allChip = child<QAbstractButton>(card, "chip-all");
    ASSERT_TRUE(allChip);
    // The chip row is laid out from the event loop once the catalog's rows are in.
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return allChip->isVisible(); }));
    EXPECT_GT(allChip->width(), 10);

    // Choosing the local tile with discovered models filters on installed ones.
    child<QAbstractButton>(card, "tileLocal")->click();
    EXPECT_EQ(card.uiState().selectedCategory, ZirnAIModelFilterCategory::installed);
    EXPECT_EQ(
        card.config(), (ZirnAIConfig { ZirnAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2" }));
    // A hand edit survives a click on the tile already selected.
    auto* model = child<QLineEdit>(card, "modelField");
    model->selectAll();
    QTest::keyClicks(model, "my-model");
    child<QAbstractButton>(card, "tileLocal")->click();
    EXPECT_EQ(card.config().model, "my-model");

    const auto shown = card.shownRows();
    ASSERT_FALSE(shown.empty());
    for (const auto& row : shown)
        EXPECT_TRUE(row.isInstalledLocally);

    auto* search = child<QLineEdit>(card, "modelSearch");
    card.uiState().selectedCategory = ZirnAIModelFilterCategory::all;
    QTest::keyClicks(search, "  QWEN2.5-7B ");
    ASSERT_EQ(card.shownRows().size(), 1u);
    const auto lmRow = card.shownRows().front();
    child<QAbstractButton>(card, QStringLiteral("row-") + QString::fromStdString(lmRow.id))->click();
    EXPECT_EQ(card.config(),
        (ZirnAIConfig { ZirnAIProvider::openAI, "http://127.0.0.1:1234/v1/chat/completions", "qwen2.5-7b-instruct" }));
    EXPECT_TRUE(child<QAbstractButton>(card, QStringLiteral("row-") + QString::fromStdString(lmRow.id))
                    ->property("selected")
                    .toBool());
    saveArtifact(card, "ai-settings-card-search-en");

    search->clear();
    QTest::keyClicks(search, "zzzz-nothing");
    EXPECT_TRUE(child<QLabel>(card, "noModels")->isVisibleTo(&card));
    EXPECT_FALSE(edits.empty());
    // The clearing mark beside the search is a bare symbol that says what it does on hover.
    EXPECT_EQ(test::shownTooltip(*child<QAbstractButton>(card, "clearSearch")), "Clear Search");
}

// Update Catalog against a server that has none (this one answers 404) looked like a click that
// did nothing; the card now says what failed, in the card's language.
TEST_F(SettingsCardTest, AFailedCatalogUpdateSaysSoUnderTheHeader)
{
    waitForCatalog();
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::tr ? "tr" : "en");
        Card card(host(language), *harness.store, *catalog);
        card.resize(640, 1000);
        card.show();
        auto* failure = child<QLabel>(card, "catalogUpdateFailure");
        ASSERT_NE(failure, nullptr);
        // The store keeps the failure: a card opened later still shows it.
        EXPECT_EQ(failure->isVisibleTo(&card), language == ZirnLanguage::tr);
        QTest::mouseClick(child<QAbstractButton>(card, "updateCatalog"), Qt::LeftButton);
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !catalog->isSyncing(); }));
        EXPECT_TRUE(failure->isVisibleTo(&card));
        EXPECT_EQ(failure->text().toStdString(), catalog->updateFailure()->description(language));
        EXPECT_TRUE(failure->text().contains(QStringLiteral("HTTP 404"))) << failure->text().toStdString();
        saveArtifact(
            card, std::string("ai-settings-card-catalog-failure-") + (language == ZirnLanguage::tr ? "tr" : "en"));
    }
}

TEST_F(SettingsCardTest, KeySaveReportsTheHostsAnswerAndWarnsAboutOtherHosts)
{
    Card card(host(), *harness.store, *catalog);
    card.resize(640, 1000);
    card.show();
    auto* field = child<QLineEdit>(card, "apiKeyField");
    EXPECT_FALSE(child<ZirnPrimaryButton>(card, "saveKey")->isEnabled());
    QTest::keyClicks(field, "  sk-typed  ");
    saveError = "The system keyring is locked: unlock it and save again.";
    child<ZirnPrimaryButton>(card, "saveKey")->click();
    ASSERT_EQ(savedKeys, std::vector<std::string> { "sk-typed" });
    auto* feedback = child<QLabel>(card, "keyFeedback");
    EXPECT_EQ(feedback->text(), "The system keyring is locked: unlock it and save again.");
    EXPECT_EQ(feedback->palette().color(QPalette::WindowText), ZirnGlassTokens::danger());
    EXPECT_EQ(card.uiState().apiKeyInput, "  sk-typed  ") << "the typed key stays for another try";
    saveArtifact(card, "ai-settings-card-key-error-en");

    saveError.reset();
    child<ZirnPrimaryButton>(card, "saveKey")->click();
    EXPECT_EQ(child<QLabel>(card, "keyFeedback")->text(), "API key saved.");
    EXPECT_TRUE(card.uiState().apiKeyInput.empty());

    EXPECT_EQ(child<QLabel>(card, "keyHostWarning"), nullptr);
    card.setConfig({ ZirnAIProvider::openAI, "https://api.groq.test/openai/v1/chat/completions", "llama" });
    auto* warning = child<QLabel>(card, "keyHostWarning");
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->text().contains("api.groq.test"));
    card.setConfig({ ZirnAIProvider::openAI, "http://192.0.2.1/v1/chat/completions", "llama" });
    EXPECT_TRUE(child<QLabel>(card, "keyHostWarning")->text().contains("not an https address"));
    saveArtifact(card, "ai-settings-card-key-host-warning-en");
}

// Rows are kept and moved from one keystroke to the next instead of being built again: the list
// must still show the rows the filter picks, in order and once each, after typing, erasing and
// scrolling, and mark as chosen only the row chosen last.
TEST_F(SettingsCardTest, TheListShowsTheFilteredRowsInOrderAsKeysAreTypedAndErased)
{
    waitForCatalog();
    Card card(host(), *harness.store, *catalog);
    card.resize(640, 1000);
    card.show();
    auto* search = child<QLineEdit>(card, "modelSearch");
    auto* list = child<QScrollArea>(card, "modelList");
    ASSERT_TRUE(search && list);
    const auto laidOutRows = [&] {
        std::vector<std::string> names;
        QLayout* column = list->widget()->layout();
        for (int index = 0; index < column->count(); ++index) {
            if (QWidget* row = column->itemAt(index)->widget(); row && row->isVisibleTo(list))
                names.push_back(row->objectName().toStdString());
        }
        return names;
    };
    const auto visibleRows = [&] {
        std::vector<QAbstractButton*> rows;
        for (auto* row : list->widget()->findChildren<QAbstractButton*>()) {
            if (row->objectName().startsWith("row-") && row->isVisibleTo(list))
                rows.push_back(row);
        }
        return rows;
    };
    const auto expectListMatchesFilter = [&] {
        const auto shown = card.shownRows();
        ASSERT_FALSE(shown.empty());
        const auto laidOut = laidOutRows();
        ASSERT_LE(laidOut.size(), shown.size());
        ASSERT_GE(laidOut.size(), std::min<std::size_t>(shown.size(), 3));
        for (std::size_t index = 0; index < laidOut.size(); ++index)
            EXPECT_EQ(laidOut[index], "row-" + shown[index].id) << "at " << index;
        EXPECT_EQ(visibleRows().size(), laidOut.size()) << "a row of an earlier filter still shows";
        // Tab goes from row to row as they stand, not in the order they were first built.
        std::vector<std::string> tabOrder;
        for (QWidget* widget = card.nextInFocusChain(); widget != &card; widget = widget->nextInFocusChain()) {
            if (widget->objectName().startsWith("row-") && widget->isVisibleTo(list))
                tabOrder.push_back(widget->objectName().toStdString());
        }
        EXPECT_EQ(tabOrder, laidOut);
    };
    const auto selectedRows = [&] {
        std::vector<std::string> names;
        for (auto* row : visibleRows()) {
            if (row->property("selected").toBool())
                names.push_back(row->objectName().toStdString());
        }
        return names;
    };

    struct Step {
        const char* name;
        int erase;
        const char* type;
        bool scrollFirst;
    };
    const Step steps[] = {
        { "first letter", 0, "g", false },
        { "longer query keeps its top rows", 0, "p", false },
        { "erased back to one letter", 1, "", false },
        { "erased to the whole list", 1, "", false },
        { "typed after scrolling to the end", 0, "o", true },
        { "a query that matches little", 0, "llama", false },
        { "retyped after erasing", 5, "llama", false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.scrollFirst) {
            for (int page = 0; page < 4; ++page) {
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                QCoreApplication::processEvents();
            }
            ASSERT_GT(laidOutRows().size(), 6u) << "scrolling builds more rows";
        }
        for (int key = 0; key < step.erase; ++key)
            QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClicks(search, step.type);
        QCoreApplication::processEvents();
        expectListMatchesFilter();
        EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    }

    // The rows of the model in use are marked, and after another row is chosen only the rows of
    // the new choice are, also once the earlier ones show again (the whole list, after a letter
    // typed and erased).
    search->selectAll();
    QTest::keyClick(search, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    const auto before = selectedRows();

    ASSERT_FALSE(before.empty());
    QAbstractButton* other = nullptr;
    for (auto* row : visibleRows()) {
        if (!row->property("selected").toBool())
            other = row;
    }
    ASSERT_TRUE(other);
    const std::string chosen = other->objectName().toStdString();
    other->click();
    QTest::keyClicks(search, "a");
    QTest::keyClick(search, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    expectListMatchesFilter();
    const auto after = selectedRows();
    EXPECT_NE(std::find(after.begin(), after.end(), chosen), after.end());
    for (const auto& name : before)
        EXPECT_EQ(std::find(after.begin(), after.end(), name), after.end()) << name << " still marked";
}

} // namespace
} // namespace reruvaz
