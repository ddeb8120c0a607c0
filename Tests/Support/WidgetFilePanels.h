#pragma once

// For widget tests (Qt): Qt's own file panel used from the keyboard, as a person types into it.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>

namespace reruvaz::test {

// Types `text` into the panel's file name field (emptied first) and presses Return. A warning the
// panel raises is read and closed; its text is returned (none when the panel raised none).
inline std::optional<std::string> typeIntoFilePanel(QFileDialog& panel, const QString& text)
{
    auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return std::string("(the panel has no file name field)");
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, text);
    std::optional<std::string> warning;
    // The warning runs an event loop of its own; this answers it from there.
    QTimer::singleShot(50, [&warning] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warning = box->text().toStdString();
            box->accept();
        }
    });
    QTest::keyClick(name, Qt::Key_Return);
    return warning;
}

} // namespace reruvaz::test
