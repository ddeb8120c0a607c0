// The shared mail controls: colour texts, avatars, label pills, the glass picker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/Common/MailAvatarBadge.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailDateTimeField.h"
#include "ZeveZaziApp/Views/Common/MailDesktopOpener.h"
#include "ZeveZaziApp/Views/Common/MailLabelPill.h"
#include "ZeveZaziCore/Models/MailLabel.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

TEST(MailControlValuesTest, ColourFromHexadecimalText)
{
    const QColor accent = QColor::fromRgbF(0.36f, 0.77f, 1.0f);
    const struct {
        const char* text;
        QColor colour;
    } rows[] = {
        { "#5CC4FF", QColor(0x5C, 0xC4, 0xFF) },
        { "5CC4FF", QColor(0x5C, 0xC4, 0xFF) },
        { "5cc4ff", QColor(0x5C, 0xC4, 0xFF) },
        { " #5CC4FF; ", QColor(0x5C, 0xC4, 0xFF) },
        { "#abc", accent },
        { "#5CC4FF80", accent },
        { "5C-C4-FF", accent },
        { "", accent },
        { "###", accent },
        { "ZZZZZZ", QColor(0, 0, 0) },
        { "12ZZZZ", QColor(0, 0, 0x12) },
        { "0xABCD", QColor(0, 0xAB, 0xCD) },
        { "0XABCD", QColor(0, 0xAB, 0xCD) },
        // Six user-perceived characters, however many bytes: é is one, and no hex digit.
        { "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", QColor(0, 0, 0) },
        { "\u00e9\u00e9\u00e9", accent },
    };
    for (const auto& row : rows) {
        const QColor colour = mailcontrols::mailColor(row.text);
        EXPECT_EQ(colour.rgb(), row.colour.rgb()) << '"' << row.text << '"';
        EXPECT_EQ(colour.alpha(), 255) << row.text;
        EXPECT_EQ(colour.spec(), QColor::Rgb) << row.text;
    }
}

TEST(MailControlValuesTest, AvatarHashPaletteAndInitials)
{
    const struct {
        const char* text;
        std::int64_t hash;
        std::size_t index;
    } hashes[] = {
        { "abc", 193485963, 3 },
        { "ABC", 193485963, 3 },
        { "a", 177670, 6 },
        { "", 5381, 5 },
    };
    for (const auto& row : hashes) {
        EXPECT_EQ(mailcontrols::avatarHash(row.text), row.hash) << row.text;
        EXPECT_EQ(mailcontrols::avatarPaletteIndex(row.hash), row.index) << row.text;
    }
    // A long address wraps around without failing, and may come out negative.
    const std::string longAddress(200, 'z');
    EXPECT_LT(mailcontrols::avatarPaletteIndex(mailcontrols::avatarHash(longAddress)), 8u);
    EXPECT_EQ(mailcontrols::avatarPaletteIndex(std::numeric_limits<std::int64_t>::min()), 0u);
    EXPECT_EQ(mailcontrols::avatarPaletteIndex(std::numeric_limits<std::int64_t>::max()), 7u);
    EXPECT_EQ(mailcontrols::avatarPaletteIndex(-9), 1u);
    EXPECT_EQ(mailcontrols::avatarPalette()[3].rgb(), QColor(0xE0, 0x5D, 0x7F).rgb());
    // The address decides; the name only without one.
    EXPECT_EQ(mailcontrols::avatarBaseColor("Ada", "abc").rgb(), mailcontrols::avatarBaseColor("Bob", "ABC").rgb());
    EXPECT_EQ(mailcontrols::avatarBaseColor("a", "").rgb(), mailcontrols::avatarPalette()[6].rgb());

    const struct {
        const char* name;
        const char* email;
        const char* initials;
    } initials[] = {
        { " mail team ", "x@example.com", "MT" },
        { "a.b.c", "", "AB" },
        { "support", "", "SU" },
        { "x", "", "X" },
        { "-x", "", "-X" },
        { "", "first.last@example.com", "FL" },
        { "   ", "someone", "SO" },
        { "", "", "?" },
        { "", "@@@", "?" },
        { "\u00dfa", "", "SSA" },
        { "\u00e7i\u011fdem \u00f6z", "", "\u00c7\u00d6" },
        { "tab\tname", "", "TA" },
        { "e\u0301mile zola", "", "E\u0301Z" },
    };
    for (const auto& row : initials)
        EXPECT_EQ(mailcontrols::avatarInitials(row.name, row.email), row.initials) << row.name << " / " << row.email;

    const struct {
        double size;
        double crown;
        double dot;
    } badges[] = { { 20, 8, 7 }, { 40, 11.2, 10.4 }, { 24, 8, 7 } };
    for (const auto& row : badges) {
        EXPECT_DOUBLE_EQ(mailcontrols::avatarCrownFontSize(row.size), row.crown);
        EXPECT_DOUBLE_EQ(mailcontrols::avatarDotDiameter(row.size), row.dot);
    }
    EXPECT_DOUBLE_EQ(mailcontrols::labelPillMetrics(true).nameSize, 9.5);
    EXPECT_DOUBLE_EQ(mailcontrols::labelPillMetrics(false).horizontalPadding, 7);
    EXPECT_EQ(mailcontrols::bulkSelectionText(3, ZirnLanguage::en), "3 selected");
    EXPECT_EQ(mailcontrols::bulkSelectionText(3, ZirnLanguage::tr), "3 se\u00e7ildi");
}

// Every symbol the mail screens name is drawn from a bundled file.
TEST(MailControlValuesTest, MailSymbolsAreBundled)
{
    reruvaz::test::widgetApplication();
    for (const char* symbol : { "ellipsis.circle", "printer", "speaker.wave.2", "speaker.slash", "crown", "crown.fill",
             "line.3.horizontal.decrease.circle", "hand.raised.fill", "tag", "tag.fill", "clock",
             "clock.badge.checkmark", "clock.arrow.circlepath", "chevron.up", "chevron.down", "chevron.up.chevron.down",
             "paperclip", "doc.fill", "eye", "eye.slash", "folder", "square.and.arrow.down.on.square",
             "square.and.arrow.up", "arrow.up.left.and.arrow.down.right", "key.viewfinder",
             "shield.lefthalf.filled.badge.checkmark", "photo", "doc.richtext", "text.alignleft",
             "arrowshape.turn.up.left.fill", "arrowshape.turn.up.left.2.fill", "arrowshape.turn.up.right.fill",
             "archivebox", "star", "star.fill", "trash", "envelope.open", "xmark", "checkmark", "checkmark.circle.fill",
             "circle", "doc.text.magnifyingglass", "info.circle", "paperplane.fill", "square.and.pencil", "doc.on.doc",
             "xmark.circle.fill", "arrow.uturn.backward.circle", "calendar.badge.clock" }) {
        const auto file = reruvaz::ZirnSymbols::iconFile(symbol);
        ASSERT_TRUE(file.has_value()) << symbol;
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/zirn/symbols/%1.svg")
                                      .arg(QString::fromUtf8(file->data(), static_cast<qsizetype>(file->size())))))
            << symbol;
    }
}

class MailControlsWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { reruvaz::test::widgetApplication(); }
};

TEST_F(MailControlsWidgetTest, AvatarsLabelPillsAndPicker)
{
    reruvaz::ZirnGroundBackground ground(reruvaz::ZirnProductPalette::deepCobalt);
    auto* row = new QHBoxLayout(&ground);
    auto* plain = new MailAvatarBadge("Ada Lovelace", "ada@example.com", 40, false);
    auto* vip = new MailAvatarBadge("", "first.last@example.com", 40, true, "#FF6B6B");
    auto* dotted = new MailAvatarBadge("support", "", 24, false, "#38D9A9");
    for (auto* badge : { plain, vip, dotted })
        row->addWidget(badge);
    EXPECT_EQ(plain->initials(), "AL");
    EXPECT_EQ(vip->initials(), "FL");
    EXPECT_FALSE(vip->showsAccountDot());
    EXPECT_TRUE(dotted->showsAccountDot());
    EXPECT_FALSE(plain->showsAccountDot());

    int removed = 0;
    // Outside names are plain text: markup and "&" stay as written.
    auto* pill
        = new MailLabelPill(MailLabel(reruvaz::Uuid::random(), "<b>R&D</b> with a long name", "#FF6B6B", "tag.fill"),
            false, [&removed] { ++removed; });
    auto* compact = new MailLabelPill(MailLabel(reruvaz::Uuid::random(), "Plain", "", "flag.fill"), true);
    row->addWidget(pill);
    row->addWidget(compact);
    EXPECT_EQ(compact->removeButton(), nullptr);
    EXPECT_EQ(compact->pillColor().rgb(), mailcontrols::mailColor("").rgb());
    ASSERT_NE(pill->removeButton(), nullptr);
    const auto* name = pill->findChild<QLabel*>(QStringLiteral("labelPillName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), QStringLiteral("<b>R&D</b> with a long name"));

    std::vector<std::size_t> picks;
    auto* picker = new MailGlassPicker(
        { { "Subject", "From & To", "Body" }, 1, "From & To", "line.3.horizontal.decrease.circle", 160 },
        [&picks](std::size_t index) { picks.push_back(index); });
    auto* outside = new MailGlassPicker(
        { { "A", "B" }, std::nullopt, "Elsewhere", std::nullopt, std::nullopt }, [](std::size_t) {});
    auto* empty = new MailGlassPicker({ {}, std::nullopt, "Nothing", std::nullopt, std::nullopt }, [](std::size_t) {});
    row->addWidget(picker);
    row->addWidget(outside);
    row->addWidget(empty);
    ground.resize(900, 90);
    ground.show();
    QCoreApplication::processEvents();
    reruvaz::test::saveArtifact(ground, "mail-controls-avatars-pills-picker");

    pill->removeButton()->click();
    EXPECT_EQ(removed, 1);
    EXPECT_GE(picker->width(), 160);
    const auto actions = picker->optionsMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    // "&" in an option is shown, not taken as a shortcut.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("From && To"));
    EXPECT_TRUE(actions[0]->icon().isNull());
    EXPECT_FALSE(actions[1]->icon().isNull());
    actions[1]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(picks, (std::vector<std::size_t> { 1, 2 }));
    for (const auto* action : outside->optionsMenu()->actions())
        EXPECT_TRUE(action->icon().isNull());
    EXPECT_TRUE(empty->optionsMenu()->actions().isEmpty());
}

// The desktop's answer to an attachment: xdg-open's exit says whether anything took the file,
// however long it stays (some back ends wait for the viewer to close).
TEST(MailDesktopOpenerTest, NothingOpenedItOnlyWhenXdgOpenFailsOrIsMissing)
{
    reruvaz::test::widgetApplication();
    struct Case {
        const char* name;
        const char* script; // none: no xdg-open at all
        bool nothingOpened;
    };
    const Case cases[] = {
        { "opened", "exit 0", false },
        { "no application for the type", "exit 3", true },
        { "the application failed", "exit 4", true },
        { "not installed", nullptr, true },
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        const std::string dir = bin.path().toStdString();
        if (c.script) {
            std::ofstream(dir + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << dir << "/asked'\n"
                                             << c.script << "\n";
            std::filesystem::permissions(dir + "/xdg-open", std::filesystem::perms::owner_all);
        }
        qputenv("PATH", QByteArray::fromStdString(dir));
        bool nothingOpened = false;
        const QPointer<QProcess> run = openWithDesktop("/tmp/some file.pdf", [&] { nothingOpened = true; });
        qputenv("PATH", path);
        // The run goes once xdg-open has ended and its answer is given.
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return run.isNull(); }));
        EXPECT_EQ(nothingOpened, c.nothingOpened);
        if (c.script) {
            std::ifstream asked(dir + "/asked");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(asked), {}), "/tmp/some file.pdf");
        }
    }
}

// A screen reader reads each swatch of the label and account palette as its colour's name, in the
// program's language, never as a hexadecimal code; the names tell the swatches apart.
TEST(MailControlValuesTest, EverySwatchIsReadAsAColourName)
{
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        std::set<std::string> names;
        for (const std::string_view hex : MailLabel::paletteHexSwatches) {
            const std::string name = mailcontrols::swatchName(hex, language);
            EXPECT_EQ(name.find('#'), std::string::npos) << hex;
            names.insert(name);
        }
        EXPECT_EQ(names.size(), MailLabel::paletteHexSwatches.size());
    }
    EXPECT_EQ(mailcontrols::swatchName("#5cc4ff", ZirnLanguage::en), "Blue");
    EXPECT_EQ(mailcontrols::swatchName("#FF6B6B", ZirnLanguage::tr), "Kırmızı");
    EXPECT_EQ(mailcontrols::swatchName("#123456", ZirnLanguage::en), "#123456");
}

// A date field writes its moment as the program's other dates in the interface language do (the
// snooze popover's preset rows, the toast after the choice): it wrote "12/15/26 9:00 AM" beside
// "Dec 15, 2026, 9:00 AM", and "15.12.2026 09:00" beside "15 Ara 2026 09:00". The languages
// whose forms put a day period first, quote words, or add marks for right-to-left text.
TEST_F(MailControlsWidgetTest, ADateFieldWritesItsMomentAsTheOtherDatesDo)
{
    const QDateTime moment(QDate(2026, 12, 15), QTime(9, 5));
    const reruvaz::TimePoint at(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
    const ZirnLanguage languages[] = { ZirnLanguage::en, ZirnLanguage::tr, ZirnLanguage::de, ZirnLanguage::fi,
        ZirnLanguage::bg, ZirnLanguage::ko, ZirnLanguage::ar, ZirnLanguage::ja };
    for (const ZirnLanguage language : languages) {
        SCOPED_TRACE(std::string(reruvaz::toRaw(language)));
        MailDateTimeField field(moment);
        field.setLanguage(language);
        EXPECT_EQ(field.text().toStdString(), mailcontrols::localDateText(at, language, true))
            << field.displayFormat().toStdString();
        // The parts still take typing: the minutes go up by one with the arrow key.
        field.setCurrentSection(QDateTimeEdit::MinuteSection);
        field.stepUp();
        EXPECT_EQ(field.dateTime(), moment.addSecs(60));
    }
}

} // namespace
