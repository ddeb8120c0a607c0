#include "ReruVaz/Design/Glass/ZirnFileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace reruvaz::ZirnFileDialogs {

namespace {

// Main thread only, like the dialogs.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString startFolder()
{
    const QString& last = lastFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void remember(const QString& chosen)
{
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    lastFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void prepare(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(startFolder());
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [](const QStringList& files) {
        if (!files.isEmpty())
            remember(files.constFirst());
    });
}

} // namespace reruvaz::ZirnFileDialogs
