#include "ReruVaz/Design/Glass/ZirnAccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace reruvaz {

namespace {

// Marks a name this object gave, which may be given again; a name set by the code is never touched.
constexpr char derivedMark[] = "zirnDerivedAccessibleName";

bool isField(const QWidget& widget)
{
    return qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget)
        || qobject_cast<const QTextEdit*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget);
}

QString placeholder(const QWidget& field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(&field))
        return line->placeholderText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&field))
        return plain->placeholderText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(&field))
        return rich->placeholderText();
    return {};
}

// The label that says what `field` is for (QLabel::setBuddy), among its siblings. It names the
// field before its placeholder: a placeholder is an example ("name@example.com"), and read alone
// it leaves a screen reader's user guessing what the field is for.
QString buddyLabel(const QWidget& field)
{
    const QWidget* parent = field.parentWidget();
    if (!parent)
        return {};
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == &field)
            return label->text();
    return {};
}

// The label standing just before `widget` in its parent's layout (a form's "To", "Subject").
QString labelBefore(const QWidget& widget)
{
    const QWidget* parent = widget.parentWidget();
    if (!parent)
        return {};
    const QList<QLayout*> layouts = parent->findChildren<QLayout*>();
    for (QLayout* layout : layouts) {
        const int index = layout->indexOf(&widget);
        if (index <= 0)
            continue;
        if (QLayoutItem* before = layout->itemAt(index - 1); before && before->widget())
            if (const auto* label = qobject_cast<const QLabel*>(before->widget()))
                return label->text();
    }
    return {};
}

// The text a person reads in the control's tool tip: a rich one (outside text is escaped and
// marked so, to wrap) without its markup.
QString toolTipText(const QWidget& control)
{
    const QString tip = control.toolTip();
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// What a face button shows: the texts of its labels, in order.
QString faceText(const QWidget& button)
{
    QStringList texts;
    for (const QLabel* label : button.findChildren<QLabel*>())
        if (!label->isHidden() && !label->text().trimmed().isEmpty() && label->textFormat() != Qt::RichText)
            texts << label->text().trimmed();
    return texts.join(QStringLiteral(", "));
}

} // namespace

ZirnAccessibleNames::ZirnAccessibleNames(QApplication& application)
    : QObject(&application)
{
    application.installEventFilter(this);
}

QString ZirnAccessibleNames::derivedName(const QWidget& control)
{
    QString name;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        if (!button->text().isEmpty())
            return {};
        name = toolTipText(control);
        if (name.isEmpty())
            name = faceText(control);
    } else if (isField(control)) {
        name = buddyLabel(control);
        if (name.isEmpty())
            name = placeholder(control);
        if (name.isEmpty())
            name = toolTipText(control);
        if (name.isEmpty())
            name = labelBefore(control);
    } else if (qobject_cast<const QAbstractItemView*>(&control)) {
        name = toolTipText(control);
    }
    return name.trimmed();
}

bool ZirnAccessibleNames::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A paint too: a placeholder or a face's text changes without an event of its own, and what is
    // painted is what a person reads.
    if ((type == QEvent::Show || type == QEvent::Paint || type == QEvent::FocusIn || type == QEvent::ToolTipChange)
        && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool derived = widget->property(derivedMark).toBool();
        if (widget->accessibleName().isEmpty() || derived) {
            const QString name = derivedName(*widget);
            if (name != widget->accessibleName()) {
                widget->setAccessibleName(name);
                widget->setProperty(derivedMark, !name.isEmpty());
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace reruvaz
