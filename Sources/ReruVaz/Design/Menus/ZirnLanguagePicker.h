#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QComboBox;
class QLabel;

namespace reruvaz {

// Right to left for Arabic, Persian and Hebrew, left to right for every other language.
Qt::LayoutDirection zirnLayoutDirection(ZirnLanguage language);
// Gives a widget tree the language's locale and writing direction.
void zirnApplyLocaleEnvironment(QWidget* widget, ZirnLanguage language);
void zirnApplyContentLayoutDirection(QWidget* widget, ZirnLanguage language);
// "System Language (Deutsch)": the entry that follows the system, named in `language`.
QString zirnSystemLanguageLabel(ZirnLanguage language);

using ZirnLanguageSelectAction = std::function<void(ZirnLanguage)>;

// The interface-language picker of settings screens: "follow the system" first, then the 37
// languages by English name. A choice is stored at once as the kit's language preference and
// reported through `onSelect`; choosing the system entry keeps "system" stored even when the host
// passes the resolved language on to language::setCurrent in its callback.
class ZirnLanguagePicker final : public QWidget {
    Q_OBJECT

public:
    // A missing title is "Language" / "Dil". Without `showTitle` the label is hidden and the menu
    // is between 190 and 260 pixels wide.
    ZirnLanguagePicker(std::optional<QString> title, ZirnLanguage language, bool showTitle,
        ZirnLanguageSelectAction onSelect, QWidget* parent = nullptr);

    // The host's language changed: texts and the shown selection follow it.
    void setLanguage(ZirnLanguage language);
    ZirnLanguage language() const { return m_language; }
    // What the picker shows as chosen: the system while the stored preference follows it, else
    // the host's language.
    ZirnLanguageSelection selection() const;
    // What picking an entry does.
    void choose(const ZirnLanguageSelection& selection);
    // Re-reads the stored preference (done each time the picker is shown).
    void syncFromDefaults();

    QComboBox* menu() const { return m_menu; }
    QLabel* titleLabel() const { return m_title; }

Q_SIGNALS:
    // The choice applies but could not be stored (the settings file cannot be written): the
    // message, in the chosen language, is for the person, who would otherwise lose the choice
    // at the next start.
    void choiceNotKept(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildEntries();
    void showSelection();

    ZirnLanguage m_language;
    ZirnLanguageSelectAction m_onSelect;
    bool m_isFollowingSystem = true;
    QLabel* m_title;
    QComboBox* m_menu;
};

// The compact capsule with a globe and the language's short code ("DE", "PT-PT", "ZH-TW") that
// opens the same choices as a menu, the chosen one checked.
class ZirnLanguageMenuButton final : public QToolButton {
    Q_OBJECT

public:
    ZirnLanguageMenuButton(ZirnLanguage language, ZirnLanguageSelectAction onSelect, QWidget* parent = nullptr);

    void setLanguage(ZirnLanguage language);
    ZirnLanguageSelection selection() const;
    void choose(const ZirnLanguageSelection& selection);
    void syncFromDefaults();
    QSize sizeHint() const override;

Q_SIGNALS:
    // As ZirnLanguagePicker::choiceNotKept.
    void choiceNotKept(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildMenu();

    ZirnLanguage m_language;
    ZirnLanguageSelectAction m_onSelect;
    bool m_isFollowingSystem = true;
};

} // namespace reruvaz
