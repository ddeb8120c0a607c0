#include "ZeveZaziApp/Views/Common/MailDateTimeField.h"

#include <QLineEdit>
#include <QMouseEvent>

namespace zevezazi {

MailDateTimeField::MailDateTimeField(QWidget* parent)
    : QDateTimeEdit(parent)
{
    // The clicks land on the field's inner line edit, not on the field.
    lineEdit()->installEventFilter(this);
}

MailDateTimeField::MailDateTimeField(const QDateTime& moment, QWidget* parent)
    : QDateTimeEdit(moment, parent)
{
    lineEdit()->installEventFilter(this);
}

bool MailDateTimeField::eventFilter(QObject* watched, QEvent* event)
{
    // The press has placed the cursor in a part by the time the button comes up; a selection the
    // person dragged is kept.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()
        && currentSection() != NoSection)
        setSelectedSection(currentSection());
    return QDateTimeEdit::eventFilter(watched, event);
}

} // namespace zevezazi
