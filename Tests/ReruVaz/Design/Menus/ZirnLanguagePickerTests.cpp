#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Menus/ZirnLanguagePicker.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/WidgetArtifacts.h"

namespace {

using namespace reruvaz;

class LanguagePicker : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
    void SetUp() override
    {
        // A German system.
        ::setenv("LANGUAGE", "de_DE", 1);
        (void)ZirnDefaults::standard().remove(language::defaultsKey);
    }
    void TearDown() override
    {
        ::unsetenv("LANGUAGE");
        (void)ZirnDefaults::standard().remove(language::defaultsKey);
    }
    static std::optional<std::string> stored() { return ZirnDefaults::standard().string(language::defaultsKey); }
};

TEST_F(LanguagePicker, ShowsTheHostLanguageUnlessTheSystemIsFollowed)
{
    struct Row {
        const char* name;
        const char* storedCode; // nullptr: none stored
        ZirnLanguage host;
        std::optional<ZirnLanguage> shown; // none: the system entry
    };
    const Row rows[] = {
        { "nothing stored", nullptr, ZirnLanguage::en, std::nullopt },
        { "system in capitals with blanks", "  SyStEm \n", ZirnLanguage::fr, std::nullopt },
        { "de stored, host de", "de", ZirnLanguage::de, ZirnLanguage::de },
        { "de stored, host fr", "de", ZirnLanguage::fr, ZirnLanguage::fr },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.storedCode)
            ASSERT_FALSE(ZirnDefaults::standard().setString(language::defaultsKey, row.storedCode));
        else
            (void)ZirnDefaults::standard().remove(language::defaultsKey);
        ZirnLanguagePicker picker(std::nullopt, row.host, false, {});
        picker.show();
        EXPECT_EQ(picker.selection().explicitValue(), row.shown);
        const QString expected
            = row.shown ? QString::fromStdString(displayName(*row.shown)) : QStringLiteral("System Language (Deutsch)");
        if (row.host == ZirnLanguage::en || row.shown) {
            EXPECT_EQ(picker.menu()->currentText(), expected);
        }
    }
}

TEST_F(LanguagePicker, StoresAChosenLanguageAndKeepsSystemWhenTheHostSetsTheResolvedOne)
{
    std::vector<ZirnLanguage> reported;
    ZirnLanguagePicker picker(std::nullopt, ZirnLanguage::en, false, [&](ZirnLanguage chosen) {
        reported.push_back(chosen);
        // What a host's settings setter does with the language it receives.
        EXPECT_FALSE(language::setCurrent(chosen));
    });
    picker.show();

    const int german = picker.menu()->findData(QStringLiteral("de"));
    ASSERT_GE(german, 0);
    picker.menu()->setCurrentIndex(german);
    Q_EMIT picker.menu()->activated(german);
    EXPECT_EQ(stored(), "de");
    EXPECT_EQ(picker.selection(), ZirnLanguageSelection::explicitLanguage(ZirnLanguage::de));

    picker.menu()->setCurrentIndex(0);
    Q_EMIT picker.menu()->activated(0);
    EXPECT_EQ(stored(), "system");
    EXPECT_TRUE(picker.selection().isSystem());
    EXPECT_EQ(reported, (std::vector<ZirnLanguage> { ZirnLanguage::de, ZirnLanguage::de }));
    EXPECT_EQ(picker.menu()->currentIndex(), 0);
}

// The choice applies, but the person is told that it will not survive a restart.
TEST_F(LanguagePicker, ReportsAChoiceThatCouldNotBeStored)
{
    const auto file = ZirnDefaults::standardFilePath();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocker"); // a folder where the file belongs
    ZirnLanguagePicker picker(std::nullopt, ZirnLanguage::en, false, {});
    ZirnLanguageMenuButton button(ZirnLanguage::en, {});
    QStringList messages;
    QObject::connect(&picker, &ZirnLanguagePicker::choiceNotKept, [&](const QString& text) { messages << text; });
    QObject::connect(&button, &ZirnLanguageMenuButton::choiceNotKept, [&](const QString& text) { messages << text; });

    picker.choose(ZirnLanguageSelection::explicitLanguage(ZirnLanguage::tr));
    button.choose(ZirnLanguageSelection::system());
    std::filesystem::remove_all(file);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Dil seçimi kaydedilemedi ("))) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("The language choice could not be saved (")))
        << messages[1].toStdString();
    EXPECT_EQ(picker.selection(), ZirnLanguageSelection::explicitLanguage(ZirnLanguage::tr));

    picker.choose(ZirnLanguageSelection::explicitLanguage(ZirnLanguage::de));
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(stored(), "de");
}

TEST_F(LanguagePicker, ListsTheSystemEntryThenEveryLanguageSortedAndKeepsItsWidth)
{
    ZirnLanguagePicker picker(std::nullopt, ZirnLanguage::tr, false, {});
    EXPECT_FALSE(picker.titleLabel()->isVisibleTo(&picker));
    const auto sorted = language::sortedCases();
    ASSERT_EQ(picker.menu()->count(), static_cast<int>(sorted.size()) + 2);
    EXPECT_EQ(picker.menu()->itemText(0), QStringLiteral("Sistem Dili (Deutsch)"));
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(picker.menu()->itemData(static_cast<int>(i) + 2).toString().toStdString(), toRaw(sorted[i]));

    QWidget wide;
    auto* row = new QHBoxLayout(&wide);
    row->addWidget(&picker);
    for (const int width : { 120, 600 }) {
        wide.resize(width, 60);
        wide.show();
        row->activate();
        EXPECT_GE(picker.menu()->width(), 190);
        EXPECT_LE(picker.menu()->width(), 260);
    }
    row->removeWidget(&picker);
    picker.setParent(nullptr);
}

TEST_F(LanguagePicker, WritingDirectionIsRightToLeftForArabicPersianAndHebrewOnly)
{
    for (const ZirnLanguage entry : language::allCases()) {
        SCOPED_TRACE(std::string(toRaw(entry)));
        const bool rtl = entry == ZirnLanguage::ar || entry == ZirnLanguage::fa || entry == ZirnLanguage::he;
        EXPECT_EQ(zirnLayoutDirection(entry), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    }
    QWidget host;
    auto* child = new QLabel(QStringLiteral("مرحبا"), &host);
    zirnApplyContentLayoutDirection(&host, ZirnLanguage::ar);
    zirnApplyLocaleEnvironment(&host, ZirnLanguage::ar);
    EXPECT_EQ(child->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(host.locale().language(), QLocale::Arabic);
}

TEST_F(LanguagePicker, MenuButtonShowsShortCodesAndChecksTheChoice)
{
    struct Row {
        ZirnLanguage language;
        const char* code;
    };
    constexpr Row rows[] = { { ZirnLanguage::ptPT, "PT-PT" }, { ZirnLanguage::zhHant, "ZH-TW" },
        { ZirnLanguage::nb, "NB" }, { ZirnLanguage::ptBR, "PT" }, { ZirnLanguage::de, "DE" } };
    for (const auto& row : rows) {
        ZirnLanguageMenuButton button(row.language, {});
        EXPECT_EQ(button.text(), QString::fromLatin1(row.code));
    }

    ASSERT_FALSE(ZirnDefaults::standard().setString(language::defaultsKey, "de"));
    int calls = 0;
    ZirnLanguageMenuButton button(ZirnLanguage::de, [&](ZirnLanguage) { ++calls; });
    button.show();
    const auto checked = [&] {
        std::vector<QString> codes;
        for (QAction* action : button.menu()->actions()) {
            if (!action->icon().isNull())
                codes.push_back(action->data().toString());
        }
        return codes;
    };
    EXPECT_EQ(checked(), std::vector<QString> { QStringLiteral("de") });
    // Choosing the checked language again still stores and reports it.
    button.choose(ZirnLanguageSelection::explicitLanguage(ZirnLanguage::de));
    EXPECT_EQ(calls, 1);
    button.choose(ZirnLanguageSelection::system());
    EXPECT_EQ(stored(), "system");
    EXPECT_EQ(checked(), std::vector<QString> { QString() });
}

TEST_F(LanguagePicker, KeptAsPicturesInEnglishAndTurkish)
{
    for (const ZirnLanguage shown : { ZirnLanguage::en, ZirnLanguage::tr, ZirnLanguage::ar }) {
        QWidget stage;
        stage.resize(380, 140);
        auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &stage);
        ground->setGeometry(stage.rect());
        auto* column = new QVBoxLayout(&stage);
        column->addWidget(new ZirnLanguagePicker(std::nullopt, shown, true, {}));
        column->addWidget(new ZirnLanguagePicker(std::nullopt, shown, false, {}));
        column->addWidget(new ZirnLanguageMenuButton(shown, {}), 0, Qt::AlignLeft);
        zirnApplyContentLayoutDirection(&stage, shown);
        stage.show();
        EXPECT_FALSE(test::saveArtifact(stage, "ZirnLanguagePicker-" + std::string(toRaw(shown))).empty());
    }
    // Every language name in its own script, for a look at the fonts.
    QWidget names;
    auto* list = new QVBoxLayout(&names);
    for (const ZirnLanguage entry : language::sortedCases())
        list->addWidget(new QLabel(QString::fromStdString(displayName(entry))));
    names.show();
    EXPECT_FALSE(test::saveArtifact(names, "ZirnLanguagePicker-names").empty());
}

} // namespace
