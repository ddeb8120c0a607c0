#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Controllers/ModalQuitShortcut.h"

namespace {

using namespace zevezazi;

// Ctrl+Q typed into a field of a window-modal sheet asks for the quit once; other keys go on to
// the field, and without a sheet the press is left to the menu.
TEST(ModalQuitShortcut, CtrlQInASheetQuitsAndOtherKeysReachTheField)
{
    reruvaz::test::widgetApplication();
    int quits = 0;
    ModalQuitShortcut shortcut([&] { ++quits; });
    QMainWindow window;
    auto* mainField = new QLineEdit;
    window.setCentralWidget(mainField);
    window.show();
    QTest::keyClick(mainField, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 0) << "without a sheet the menu's key is the one that quits";

    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    auto* field = new QLineEdit(&sheet);
    sheet.open();
    field->setFocus();
    ASSERT_EQ(QApplication::activeModalWidget(), &sheet);

    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int quits;
        const char* typed; // what the field then holds; null: not looked at
    };
    const Row rows[] = {
        { "plain q types", Qt::Key_Q, Qt::NoModifier, 0, "q" },
        { "Ctrl+Shift+Q is another key", Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, 0, nullptr },
        { "Alt+Q is another key", Qt::Key_Q, Qt::AltModifier, 0, nullptr },
        { "Ctrl+W is another key", Qt::Key_W, Qt::ControlModifier, 0, nullptr },
        { "Ctrl+Q quits", Qt::Key_Q, Qt::ControlModifier, 1, "" },
        { "Ctrl+Q with the keypad flag quits", Qt::Key_Q, Qt::ControlModifier | Qt::KeypadModifier, 1, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        field->clear();
        quits = 0;
        QTest::keyClick(field, row.key, row.modifiers);
        EXPECT_EQ(quits, row.quits);
        if (row.typed) {
            EXPECT_EQ(field->text().toStdString(), row.typed);
        }
    }
    sheet.close();
}

} // namespace
