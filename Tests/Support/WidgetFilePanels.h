#pragma once

// For widget tests (Qt): Qt's own file panel used from the keyboard, as a person types into it.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>

#include "Support/WidgetWaits.h"

namespace reruvaz::test {

// Shows `folder` in the panel and waits until its list holds each of `names`, as a person waits for
// the list before typing: the panel reads a folder on a thread of its own, and a name typed before
// its row is there matches nothing (or the folder read later empties the field). False when the
// list never held them.
inline bool showFolderInFilePanel(QFileDialog& panel, const QString& folder, const QStringList& names)
{
    panel.setDirectory(folder);
    auto* list = panel.findChild<QListView*>(QStringLiteral("listView"));
    return list && waitWithEvents([&] {
        QStringList shown;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            shown << list->model()->index(row, 0, root).data().toString();
        return std::all_of(names.begin(), names.end(), [&](const QString& name) { return shown.contains(name); });
    });
}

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
