#include "ReruVaz/Design/Glass/ZirnChoiceAccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

namespace reruvaz {

namespace {

constexpr char roleProperty[] = "zirnChoiceRole";
constexpr char chosenProperty[] = "zirnChosen";

bool isChosen(const QAbstractButton& button) { return button.property(chosenProperty).toBool(); }

class ChoiceInterface final : public QAccessibleWidget {
public:
    explicit ChoiceInterface(QAbstractButton* button)
        : QAccessibleWidget(
            button, zirnChoiceRole(*button) == ZirnChoiceRole::tab ? QAccessible::PageTab : QAccessible::RadioButton)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        // A button's text escapes "&" as "&&" (a single one marks a shortcut).
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (zirnChoiceRole(*button()) == ZirnChoiceRole::tab) {
            state.selectable = true;
            state.selected = isChosen(*button());
        } else {
            state.checkable = true;
            state.checked = isChosen(*button());
        }
        return state;
    }

    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action != pressAction())
            return QAccessibleWidget::doAction(action);
        if (button()->isEnabled())
            button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* choiceInterface(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && zirnChoiceRole(*button) != ZirnChoiceRole::none)
        return new ChoiceInterface(button);
    return nullptr;
}

} // namespace

void zirnReadAsChoice(QAbstractButton& button, ZirnChoiceRole role)
{
    static const bool installed = [] {
        QAccessible::installFactory(choiceInterface);
        return true;
    }();
    (void)installed;
    if (role == zirnChoiceRole(button))
        return;
    button.setProperty(roleProperty, static_cast<int>(role));
    // An interface made before (a label set while a screen reader listens asks for one) would
    // keep reading the button as a push button: it goes, and the next reader gets the choice.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&button))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

ZirnChoiceRole zirnChoiceRole(const QAbstractButton& button)
{
    switch (button.property(roleProperty).toInt()) {
    case static_cast<int>(ZirnChoiceRole::tab):
        return ZirnChoiceRole::tab;
    case static_cast<int>(ZirnChoiceRole::option):
        return ZirnChoiceRole::option;
    default:
        return ZirnChoiceRole::none;
    }
}

void zirnSetChosen(QAbstractButton& button, bool chosen)
{
    if (isChosen(button) == chosen)
        return;
    button.setProperty(chosenProperty, chosen);
    const ZirnChoiceRole role = zirnChoiceRole(button);
    if (role == ZirnChoiceRole::none)
        return;
    QAccessible::State changed;
    (role == ZirnChoiceRole::tab ? changed.selected : changed.checked) = true;
    QAccessibleStateChangeEvent event(&button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace reruvaz
