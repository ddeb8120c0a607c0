#pragma once

#include <QString>

class QFileDialog;

// The stock file dialogs as the program shows them.
namespace reruvaz::ZirnFileDialogs {

// The folder a file dialog opens in: the one a person last chose something in during this run,
// else the home folder, never the folder the program happened to be started from.
QString startFolder();
// Remembers where `chosen` lies (the folder of a file, or a folder itself) for the next dialog.
void remember(const QString& chosen);
// Qt's own dialog rather than the desktop's, so that it follows the application's look (a
// desktop dialog is drawn in the desktop's colours), opening in startFolder() and remembering
// what is chosen in it.
void prepare(QFileDialog& dialog);

} // namespace reruvaz::ZirnFileDialogs
