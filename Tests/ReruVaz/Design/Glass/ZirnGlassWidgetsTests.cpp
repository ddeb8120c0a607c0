#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>
#include <thread>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnToastBanner.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;

class GlassWidgets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
};

int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

TEST_F(GlassWidgets, GlassButtonDimsWhilePressedAndRestoresAtOnce)
{
    ZirnGlassButton button(QStringLiteral("Refresh"));
    button.setSymbol("arrow.clockwise");
    button.resize(button.sizeHint());
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });

    EXPECT_EQ(button.drawnOpacity(), 1.0);
    const QImage idle = button.grab().toImage();
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(button.drawnOpacity(), 0.78);
    const QImage pressed = button.grab().toImage();
    EXPECT_NE(idle, pressed);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(button.drawnOpacity(), 1.0);
    EXPECT_EQ(button.grab().toImage(), idle);
    EXPECT_EQ(clicks, 1);
    // The rounded corners are outside the hit area; the padding is inside it.
    // (0, 0) would mean "the centre" to QTest.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, button.height() / 2));
    EXPECT_EQ(clicks, 2);
}

// A button that cannot be pressed looks it, in the tokens' disabled tone (the glass one dims its
// fill and label, the primary one gives up its near-white fill), and its tooltip says why.
TEST_F(GlassWidgets, DisabledButtonsLookDisabledAndSayWhy)
{
    const auto meanLightness = [](const QImage& image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += QColor::fromRgba(image.pixel(x, y)).lightness() * qAlpha(image.pixel(x, y)) / 255;
        return sum / (image.width() * image.height());
    };
    QWidget stage;
    auto* row = new QHBoxLayout(&stage);
    auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &stage);
    auto* glass = new ZirnGlassButton(QStringLiteral("Sync"));
    glass->setSymbol("arrow.triangle.2.circlepath");
    glass->setActive(true);
    auto* primary = new ZirnPrimaryButton(QStringLiteral("Send Message"));
    primary->setSymbol("paperplane.fill");
    row->addWidget(glass);
    row->addWidget(primary);
    stage.resize(360, 70);
    ground->setGeometry(stage.rect());
    ground->lower();
    stage.show();
    QCoreApplication::processEvents();

    const struct {
        const char* name;
        QAbstractButton* button;
        std::function<void(const QString&)> setReason;
    } rows[] = {
        { "glass", glass, [glass](const QString& reason) { glass->setDisabledReason(reason); } },
        { "primary", primary, [primary](const QString& reason) { primary->setDisabledReason(reason); } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.button->setToolTip(QStringLiteral("Usual help"));
        row.setReason(QStringLiteral("Add a recipient in To first"));
        // As it shows on the ground.
        const auto shown = [&] { return stage.grab().toImage().copy(row.button->geometry()); };
        const QImage enabled = shown();
        row.button->setEnabled(false);
        const QImage disabled = shown();
        EXPECT_LT(meanLightness(disabled), meanLightness(enabled) * 0.85);

        // Asked for its tooltip while disabled, the button names what it waits for; enabled, its
        // own tooltip stands.
        QHelpEvent ask(
            QEvent::ToolTip, row.button->rect().center(), row.button->mapToGlobal(row.button->rect().center()));
        QCoreApplication::sendEvent(row.button, &ask);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Add a recipient in To first"));
        QToolTip::hideText();
        row.button->setEnabled(true);
        EXPECT_EQ(shown(), enabled);
        QCoreApplication::sendEvent(row.button, &ask);
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Usual help"));
        QToolTip::hideText();
    }
    glass->setEnabled(false);
    primary->setEnabled(false);
    EXPECT_FALSE(test::saveArtifact(stage, "ZirnButtons-disabled").empty());
}

// A button that shows only its symbol names itself on hover by its accessible name when it was
// given no tooltip; one with a label or a tooltip of its own keeps what it had.
TEST_F(GlassWidgets, ASymbolOnlyGlassButtonSaysItsNameOnHover)
{
    const struct {
        const char* name;
        QString label;
        QString tooltip;
        QString accessibleName;
        std::string shown;
    } rows[] = {
        { "symbol with a name", {}, {}, QStringLiteral("Kapat"), "Kapat" },
        { "symbol with its own tooltip", {}, QStringLiteral("Settings (Ctrl+,)"), QStringLiteral("Settings"),
            "Settings (Ctrl+,)" },
        { "label beside the symbol", QStringLiteral("Sync"), {}, QStringLiteral("Sync now"), "" },
        { "symbol without a name", {}, {}, {}, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZirnGlassButton button(row.label);
        button.setSymbol("xmark.circle.fill");
        button.setToolTip(row.tooltip);
        button.setAccessibleName(row.accessibleName);
        button.show();
        EXPECT_EQ(test::shownTooltip(button), row.shown);
    }
}

TEST_F(GlassWidgets, GlassButtonKeepsOneElidedLineAndShowsAmpersands)
{
    ZirnGlassButton button(QStringLiteral("Tom & Jerry export every single archived conversation"));
    // The ampersand is no mnemonic: the label reads as written and no shortcut is taken.
    EXPECT_EQ(button.text(), QStringLiteral("Tom && Jerry export every single archived conversation"));
    EXPECT_EQ(button.label(), QStringLiteral("Tom & Jerry export every single archived conversation"));
    const int oneLine = button.sizeHint().height();
    button.resize(120, oneLine);
    button.show();
    EXPECT_EQ(button.height(), oneLine);
    EXPECT_LT(button.minimumSizeHint().width(), 120);
    EXPECT_FALSE(test::saveArtifact(button, "ZirnGlassButton-elided").empty());
}

// A button never asks for more room at its smallest than at its ideal size: a symbol alone has
// no label to cut short, and a row once gave such buttons an empty stretch beside the symbol.
TEST_F(GlassWidgets, ButtonsNeedNoMoreThanTheirIdealWidth)
{
    ZirnGlassButton glassSymbol;
    glassSymbol.setSymbol("gearshape.fill");
    ZirnGlassButton glassLabel(QStringLiteral("Sync"));
    glassLabel.setSymbol("arrow.triangle.2.circlepath");
    ZirnPrimaryButton primarySymbol;
    primarySymbol.setSymbol("paperplane.fill");
    ZirnPrimaryButton primaryLabel(QStringLiteral("Send"));
    const struct {
        const char* name;
        const QWidget& button;
    } rows[] = {
        { "glass, symbol only", glassSymbol },
        { "glass, symbol and label", glassLabel },
        { "primary, symbol only", primarySymbol },
        { "primary, label", primaryLabel },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_LE(row.button.minimumSizeHint().width(), row.button.sizeHint().width());
        EXPECT_EQ(row.button.minimumSizeHint().height(), row.button.sizeHint().height());
    }
    EXPECT_LT(glassLabel.minimumSizeHint().width(), glassLabel.sizeHint().width()) << "a label may still be cut short";
}

TEST_F(GlassWidgets, GlassButtonTurnsASpinnerInItsSymbolsPlaceWhileBusy)
{
    ZirnGlassButton button(QStringLiteral("Poll"));
    button.setSymbol("arrow.down.circle.fill");
    const QSize withSymbol = button.sizeHint();
    button.resize(withSymbol);
    button.show();
    const QImage idle = button.grab().toImage();

    button.setBusy(true);
    EXPECT_TRUE(button.isBusy());
    EXPECT_EQ(button.sizeHint(), withSymbol); // the label does not move
    const QImage busy = button.grab().toImage();
    EXPECT_NE(busy, idle);
    // It turns: a later frame differs from the first.
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return button.grab().toImage() != busy; }));

    button.setBusy(false);
    EXPECT_EQ(button.grab().toImage(), idle);

    // A button without a symbol makes room for the spinner while busy.
    ZirnGlassButton plain(QStringLiteral("Poll"));
    const int narrow = plain.sizeHint().width();
    plain.setBusy(true);
    EXPECT_GT(plain.sizeHint().width(), narrow);
}

TEST_F(GlassWidgets, PrimaryButtonEasesToItsPressedLook)
{
    ZirnPrimaryButton button(QStringLiteral("Send"));
    button.resize(button.sizeHint());
    button.show();
    EXPECT_EQ(button.pressAnimation()->duration(), 120);
    EXPECT_EQ(button.drawnScale(), 1.0);
    EXPECT_NEAR(button.drawnFill().alphaF(), 0.96, 0.005);

    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return button.pressProgress() == 1.0; }));
    EXPECT_DOUBLE_EQ(button.drawnScale(), 0.98);
    EXPECT_NEAR(button.drawnFill().alphaF(), 0.82, 0.005);
    // Half way through, the curve eases out: more than half of the change is done.
    const auto& curve = button.pressAnimation()->easingCurve();
    EXPECT_GT(curve.valueForProgress(0.5), 0.5);

    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return button.pressProgress() == 0.0; }));
    EXPECT_EQ(button.drawnScale(), 1.0);
}

// Sheets lay their whole content inside their ground: a click must reach what lies in it, and one
// on the bare ground the window that holds it.
TEST_F(GlassWidgets, GroundPassesClicksToItsContentAndItsHolder)
{
    QWidget window;
    window.resize(320, 200);
    auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &window);
    ground->setGeometry(window.rect());
    auto* inside = new QPushButton(QStringLiteral("Inside"), ground);
    inside->setGeometry(20, 20, 120, 40);
    window.show();
    int clicks = 0;
    QObject::connect(inside, &QPushButton::clicked, [&] { ++clicks; });
    struct PressCounter final : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            presses += event->type() == QEvent::MouseButtonPress;
            return false;
        }
    } holder;
    window.installEventFilter(&holder);

    ASSERT_EQ(window.childAt(QPoint(60, 40)), inside);
    QTest::mouseClick(window.childAt(QPoint(60, 40)), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(holder.presses, 0);

    QWidget* bare = window.childAt(QPoint(250, 150));
    ASSERT_NE(bare, nullptr);
    QTest::mouseClick(bare, Qt::LeftButton, {}, bare->mapFrom(&window, QPoint(250, 150)));
    EXPECT_EQ(holder.presses, 1);

    // Glow at the top-left corner, the darkest stop at the bottom-right.
    const QImage image = ground->grab().toImage();
    EXPECT_GT(QColor(image.pixel(2, 2)).lightness(), QColor(image.pixel(317, 197)).lightness());
    EXPECT_FALSE(test::saveArtifact(window, "ZirnGroundBackground-deepCobalt").empty());
}

TEST_F(GlassWidgets, ToastShowsOutsideTextLiterallyWithTheRightIcon)
{
    const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\"> <b>bold</b> & more");
    ZirnToastBanner error(hostile, true);
    error.resize(420, error.sizeHint().height());
    error.show();
    const auto labels = error.findChildren<QLabel*>();
    const auto message = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return !l->text().isEmpty(); });
    ASSERT_NE(message, labels.end());
    EXPECT_EQ((*message)->textFormat(), Qt::PlainText);
    EXPECT_EQ((*message)->text(), hostile);
    EXPECT_TRUE((*message)->wordWrap());
    EXPECT_TRUE(error.isError());

    QWidget stage;
    auto* column = new QVBoxLayout(&stage);
    auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &stage);
    column->addWidget(new ZirnToastBanner(QStringLiteral("Message archived"), false));
    column->addWidget(new ZirnToastBanner(QStringLiteral("Could not reach imap.example.com"), true));
    column->addWidget(new ZirnToastBanner(hostile, true));
    column->addWidget(new ZirnToastBanner(QString(), false));
    stage.resize(460, 260);
    ground->setGeometry(stage.rect());
    ground->lower();
    stage.show();
    EXPECT_FALSE(test::saveArtifact(stage, "ZirnToastBanner").empty());
}

// Whatever text reaches a toast, it stays a few lines high, the last ending in "…": 64 KB of a
// server's words made one 13,858 px high in an 800 px window. One word longer than a line is
// broken, not run past the edge.
TEST_F(GlassWidgets, AToastStaysAFewLinesHighWhateverTextReachesIt)
{
    QString words;
    while (words.size() < 64 * 1024)
        words += QStringLiteral("Permission denied by the server. ");
    const QString oneWord(64 * 1024, QLatin1Char('x'));
    QString lines;
    for (int i = 0; i < 5000; ++i)
        lines += QStringLiteral("line\n");
    const struct {
        const char* name;
        QString message;
        bool cut;
    } cases[] = {
        { "short", QStringLiteral("Archived"), false },
        { "a-few-sentences",
            QStringLiteral("The mail server refused to move 3 messages to the Trash: Permission denied. The list shows "
                           "what the server holds. ")
                .repeated(2),
            false },
        { "64-kb-of-words", words, true },
        { "64-kb-of-one-word", oneWord, true },
        { "5000-line-breaks", lines, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* toast = new ZirnToastBanner(c.message, true);
        column->addStretch(1);
        column->addWidget(toast, 0, Qt::AlignHCenter);
        window.resize(800, 600);
        window.show();
        QCoreApplication::processEvents();
        const int lineHeight = QFontMetrics(zirnFont(ZirnTextStyle::callout, QFont::Medium)).lineSpacing();
        EXPECT_LE(toast->height(), ZirnToastBanner::kMaxLines * lineHeight + 20 + 2);
        EXPECT_LE(toast->sizeHint().height(), ZirnToastBanner::kMaxLines * lineHeight + 20 + 2);
        EXPECT_LE(toast->width(), 800);
        // High enough for every line it draws.
        EXPECT_GE(toast->height(), toast->heightForWidth(toast->width())) << toast->width();
        EXPECT_EQ(toast->message(), c.message);
        const QStringList shown = toast->shownLines();
        ASSERT_FALSE(shown.isEmpty());
        // A message that fits is drawn whole; one that does not fills every line.
        if (c.cut)
            EXPECT_EQ(shown.size(), ZirnToastBanner::kMaxLines) << shown.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(shown.join(QString()), c.message) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(shown.back().endsWith(QChar(0x2026)), c.cut) << shown.back().toStdString();
        const QFontMetrics metrics(zirnFont(ZirnTextStyle::callout, QFont::Medium));
        for (const QString& line : shown)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), ZirnToastBanner::kMaxLineWidth) << line.toStdString();
        EXPECT_FALSE(test::saveArtifact(window, std::string("ZirnToastBanner-bounded-") + c.name).empty());
    }
}

// A screen reader speaks a toast as it shows: the banner is a notification named by its message,
// also once the message is replaced. Before, it was an unnamed panel, and a person who cannot see
// never learned what their action did.
TEST_F(GlassWidgets, AToastIsANotificationNamedByItsMessage)
{
    QWidget stage;
    auto* column = new QVBoxLayout(&stage);
    auto* toast = new ZirnToastBanner(QStringLiteral("Message archived"), false);
    column->addWidget(toast);
    stage.show();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(toast);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Notification);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Message archived"));
    toast->setMessage(QStringLiteral("Arşivlendi"), false);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Arşivlendi"));
}

TEST_F(GlassWidgets, SymbolsComeFromTheBundledIconsAndUnknownNamesDrawANeutralGlyph)
{
    struct Row {
        const char* symbol;
        const char* file;
    };
    constexpr Row rows[] = {
        { "xmark.circle.fill", "x-circle-fill" },
        { "safari", "compass" },
        { "checkmark.circle.fill", "check-circle-fill" },
        { "exclamationmark.triangle.fill", "warning-fill" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(ZirnSymbols::iconFile(row.symbol), row.file);
        const QImage drawn = ZirnSymbols::pixmap(row.symbol, Qt::red, 32).toImage();
        EXPECT_GT(opaquePixels(drawn), 32 * 32 / 8);
    }
    EXPECT_FALSE(ZirnSymbols::iconFile("no.such.symbol").has_value());
    const QImage neutral = ZirnSymbols::pixmap("no.such.symbol", Qt::white, 32).toImage();
    EXPECT_GT(opaquePixels(neutral), 0);
    EXPECT_NE(neutral, ZirnSymbols::pixmap("xmark.circle.fill", Qt::white, 32).toImage());
    const QImage tinted = ZirnSymbols::pixmap("xmark.circle.fill", QColor(0, 255, 0), 32).toImage();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (qAlpha(tinted.pixel(x, y)) == 255) {
                ASSERT_EQ(QColor(tinted.pixel(x, y)), QColor(0, 255, 0));
            }
        }
    }
}

// The files parsed ahead on another thread while the GUI thread draws the same symbols: either
// may parse a file first, the other's copy goes, and every symbol draws the same before and after.
TEST_F(GlassWidgets, SymbolsParsedAheadOnAnotherThreadDrawAsTheGuiThreadsOwn)
{
    constexpr const char* symbols[] = { "bell.slash.fill", "bell.badge", "person.text.rectangle.fill",
        "arrow.uturn.backward.circle", "eye.circle", "curlybraces", "arrow.down.doc.fill", "folder.badge.plus",
        "shippingbox.and.arrow.backward.fill", "cursorarrow.click.2" };
    std::vector<QImage> during;
    std::thread ahead([] { ZirnSymbols::parseAhead(); });
    for (const char* symbol : symbols)
        during.push_back(ZirnSymbols::pixmap(symbol, Qt::red, 24).toImage());
    ahead.join();
    // The copies that lost go with the GUI thread's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QPixmapCache::clear();
    for (std::size_t i = 0; i < std::size(symbols); ++i) {
        SCOPED_TRACE(symbols[i]);
        const QImage after = ZirnSymbols::pixmap(symbols[i], Qt::red, 24).toImage();
        EXPECT_GT(opaquePixels(after), 24 * 24 / 16);
        EXPECT_EQ(after, during[i]);
    }
}

TEST_F(GlassWidgets, CardsButtonsAndFieldsOnTheGround)
{
    QWidget stage;
    stage.resize(420, 220);
    auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &stage);
    ground->setGeometry(stage.rect());
    auto* outer = new QVBoxLayout(&stage);
    outer->setContentsMargins(18, 18, 18, 18);
    auto* card = new ZirnGlassCard(16, 14);
    outer->addWidget(card);
    auto* row = new QHBoxLayout;
    auto* idle = new ZirnGlassButton(QStringLiteral("Copy"));
    idle->setSymbol("doc.on.doc");
    auto* active = new ZirnGlassButton(QStringLiteral("Active"));
    active->setActive(true);
    row->addWidget(idle);
    row->addWidget(active);
    row->addWidget(new ZirnPrimaryButton(QStringLiteral("Continue")));
    card->contentLayout()->addLayout(row);
    auto* field = new QLineEdit(QStringLiteral("alice@example.com"));
    zirnGlassInputField(field, 8, 10, 7);
    card->contentLayout()->addSpacing(12);
    card->contentLayout()->addWidget(field);
    stage.show();
    EXPECT_TRUE(active->isActive());
    EXPECT_FALSE(field->hasFrame());
    EXPECT_FALSE(test::saveArtifact(stage, "ZirnGlassCard-buttons-field").empty());
}

} // namespace
