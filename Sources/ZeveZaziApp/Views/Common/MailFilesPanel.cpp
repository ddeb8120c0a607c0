#include "ZeveZaziApp/Views/Common/MailFilesPanel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include "ReruVaz/Design/Glass/ZirnFileDialogs.h"

namespace zevezazi {

MailFilesPanel::MailFilesPanel(QWidget* parent, const QString& title, const QString& filter)
    : QFileDialog(parent, title, QString(), filter)
{
    reruvaz::ZirnFileDialogs::prepare(*this);
    setFileMode(QFileDialog::ExistingFiles);
}

QStringList MailFilesPanel::chosenFiles() const { return m_typed.isEmpty() ? selectedFiles() : m_typed; }

void MailFilesPanel::accept()
{
    const QStringList typed = typedNames();
    // One name or none: Qt's panel reads it itself and says when it is not there.
    if (typed.size() < 2) {
        QFileDialog::accept();
        return;
    }
    QStringList paths;
    QStringList missing;
    for (const QString& name : typed) {
        const QString path = directory().absoluteFilePath(name);
        if (!QFileInfo(path).isFile())
            missing << name;
        else if (!paths.contains(path))
            paths << path;
    }
    if (!missing.isEmpty()) {
        QMessageBox::warning(this, windowTitle(),
            QCoreApplication::translate(
                "QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.")
                .arg(missing.join(QStringLiteral(", "))));
        return;
    }
    m_typed = paths;
    reruvaz::ZirnFileDialogs::remember(paths.constFirst());
    QDialog::accept();
}

QStringList MailFilesPanel::typedNames() const
{
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit || !edit->text().contains(QLatin1Char('"')))
        return {};
    const QStringList pieces = edit->text().split(QLatin1Char('"'));
    QStringList names;
    for (qsizetype i = 1; i < pieces.size(); i += 2) {
        if (!pieces[i].isEmpty())
            names << pieces[i];
    }
    return names;
}

} // namespace zevezazi
