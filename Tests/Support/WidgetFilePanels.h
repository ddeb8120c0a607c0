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
    // The warning runs an event loop of its own; this answers it from there, whenever it shows
    // (a single look after a fixed delay missed it on a busy machine, and the test hung in it).
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&warning, &answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer.stop();
            warning = box->text().toStdString();
            box->accept();
        }
    });
    answer.start();
    QTest::keyClick(name, Qt::Key_Return);
    answer.stop();
    return warning;
}

} // namespace reruvaz::test
