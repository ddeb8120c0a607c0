#include "ZeveZaziApp/Views/Common/MailLinkQuestion.h"

#include <QMessageBox>
#include <QString>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

namespace zevezazi {

bool askBeforeOpening(QWidget* parent, const std::string& title, const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
        QMessageBox::Open | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Open;
}

bool askToOpenMismatchedLink(QWidget* parent, const MailLinkMismatch& mismatch, reruvaz::ZirnLanguage language)
{
    return askBeforeOpening(parent,
        reruvaz::zirnText("Open this link?", "Bu ba\u011flant\u0131 a\u00e7\u0131ls\u0131n m\u0131?", language),
        MailLinkTextCheck::question(mismatch, language));
}

} // namespace zevezazi
