#include "ZeveZaziApp/Views/Common/MailLinkQuestion.h"

#include <QMessageBox>
#include <QString>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

namespace zevezazi {

bool askToOpenMismatchedLink(QWidget* parent, const MailLinkMismatch& mismatch, reruvaz::ZirnLanguage language)
{
    QMessageBox box(QMessageBox::Warning,
        QString::fromStdString(
            reruvaz::zirnText("Open this link?", "Bu ba\u011flant\u0131 a\u00e7\u0131ls\u0131n m\u0131?", language)),
        QString::fromStdString(MailLinkTextCheck::question(mismatch, language)),
        QMessageBox::Open | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Open;
}

} // namespace zevezazi
