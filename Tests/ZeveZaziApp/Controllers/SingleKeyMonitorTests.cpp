#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Controllers/SingleKeyMonitor.h"

namespace {

using namespace zevezazi;

TEST(SingleKeyMonitor, OffersOnlyPlainSingleCharactersOutsideTextFields)
{
    struct Row {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool focusIsText;
        QString text;
        std::optional<SingleKeyOffer> expected;
    };
    const Row rows[] = {
        { "plain e", Qt::NoModifier, false, QStringLiteral("e"), SingleKeyOffer { "e", false } },
        { "shift R", Qt::ShiftModifier, false, QStringLiteral("R"), SingleKeyOffer { "R", true } },
        { "keypad flag does not count", Qt::KeypadModifier, false, QStringLiteral("1"), SingleKeyOffer { "1", false } },
        { "Ctrl+K", Qt::ControlModifier, false, QStringLiteral("k"), std::nullopt },
        { "Ctrl+A", Qt::ControlModifier, false, QStringLiteral("\x01"), std::nullopt },
        { "Alt+E", Qt::AltModifier, false, QStringLiteral("e"), std::nullopt },
        { "Meta+E", Qt::MetaModifier, false, QStringLiteral("e"), std::nullopt },
        { "typing in a field", Qt::NoModifier, true, QStringLiteral("e"), std::nullopt },
        { "no text (an arrow key)", Qt::NoModifier, false, QString(), std::nullopt },
        { "two characters", Qt::NoModifier, false, QStringLiteral("ab"), std::nullopt },
        // One user-perceived character of two code points.
        { "e with a combining accent", Qt::NoModifier, false, QString::fromUtf8("e\xCC\x81"),
            SingleKeyOffer { "e\xCC\x81", false } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(singleKeyOffer(row.modifiers, row.focusIsText, row.text), row.expected);
    }
}

TEST(SingleKeyMonitor, TakesKeysTheHandlerWantsAndLeavesTextFieldsAlone)
{
    reruvaz::test::widgetApplication();
    std::vector<SingleKeyOffer> offered;
    SingleKeyMonitor monitor([&](const std::string& key, bool shift) {
        offered.push_back({ key, shift });
        return key == "e";
    });
    monitor.install();
    monitor.install();
    EXPECT_TRUE(monitor.isInstalled());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* search = new QLineEdit(&window);
    auto* plain = new QWidget(&window);
    plain->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(search);
    layout->addWidget(plain);
    window.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&window));

    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("hello"));
    search->setCursorPosition(0);
    QTest::keyClick(search, Qt::Key_Delete);
    EXPECT_EQ(search->text(), QStringLiteral("ello")) << "Delete edits the text field";
    EXPECT_TRUE(offered.empty());

    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_E);
    // As the keyboard sends it: the capital letter with the Shift flag.
    QTest::keyClick(plain, 'R', Qt::ShiftModifier);
    QTest::keyClick(plain, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(plain, Qt::Key_Delete);
    QTest::keyClick(plain, Qt::Key_Delete, Qt::ShiftModifier);
    // Each key is offered once, although the application filter sees it at every widget it passes.
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0], (SingleKeyOffer { "e", false }));
    EXPECT_EQ(offered[1], (SingleKeyOffer { "R", true }));
    EXPECT_EQ(offered[2], (SingleKeyOffer { "Delete", false }));

    monitor.remove();
    monitor.remove();
    QTest::keyClick(plain, Qt::Key_E);
    EXPECT_EQ(offered.size(), 3u);
}

} // namespace
