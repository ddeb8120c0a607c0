#include "ReruVaz/Design/Menus/ZirnAppMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Localization/ZirnLanguageChoice.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

namespace reruvaz {

namespace {

using ZirnViewParts::qs;

// The widget that edits text and has the focus, if any.
QWidget* focusedTextInput()
{
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// Hands an editing command ("undo", "cut", ...) to the focused text input.
void sendToTextInput(const char* slot)
{
    if (QWidget* input = focusedTextInput())
        QMetaObject::invokeMethod(input, slot);
}

} // namespace

QString zirnShortcutText(const std::string& keyEquivalent, Qt::KeyboardModifiers modifiers)
{
    if (keyEquivalent.empty())
        return {};
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("Meta+");
    return text + qs(keyEquivalent).toUpper();
}

ZirnMenuElement ZirnMenuElement::item(std::function<std::string()> title, std::string keyEquivalent,
    Qt::KeyboardModifiers modifiers, std::function<void()> action, std::function<bool()> isEnabled,
    std::function<bool()> isHidden, bool skipWhenEditingText)
{
    ZirnMenuElement element;
    element.kind = Kind::item;
    element.title = std::move(title);
    element.keyEquivalent = std::move(keyEquivalent);
    element.modifiers = modifiers;
    element.action = std::move(action);
    element.isEnabled = std::move(isEnabled);
    element.isHidden = std::move(isHidden);
    element.skipWhenEditingText = skipWhenEditingText;
    return element;
}

ZirnMenuElement ZirnMenuElement::divider(std::function<bool()> isHidden)
{
    ZirnMenuElement element;
    element.kind = Kind::divider;
    element.isHidden = std::move(isHidden);
    return element;
}

ZirnMenuElement ZirnMenuElement::submenu(
    std::function<std::string()> title, std::function<std::vector<ZirnMenuElement>()> items)
{
    ZirnMenuElement element;
    element.kind = Kind::submenu;
    element.title = std::move(title);
    element.items = std::move(items);
    return element;
}

ZirnMenuElement ZirnMenuElement::languageSubmenu(std::function<ZirnLanguage()> current,
    std::function<void(ZirnLanguage)> onSelect, std::function<void(const std::string&)> onNotKept)
{
    auto title = [current] { return zirnText("Language", "Dil", current()); };
    auto items = [current, onSelect, onNotKept] {
        const ZirnLanguage now = current();
        const bool followsSystem = language::isFollowingSystem();
        const ZirnLanguage system = language::systemResolved();
        const std::string check = "\u2713 ";
        std::vector<ZirnMenuElement> rows;
        const std::string systemTitle = (followsSystem ? check : std::string())
            + zirnText("System Language", "Sistem Dili", now) + " (" + std::string(nativeName(system)) + ")";
        rows.push_back(item([systemTitle] { return systemTitle; }, {}, Qt::ControlModifier,
            [onSelect, onNotKept] {
                const auto notKept = language::applyFollowSystem([&] {
                    if (onSelect)
                        onSelect(language::systemResolved());
                });
                if (notKept && onNotKept)
                    onNotKept(zirnLanguageChoiceNotKeptDescription(notKept, language::systemResolved()));
            }));
        rows.push_back(divider());
        for (const ZirnLanguage candidate : language::sortedCases()) {
            const std::string rowTitle
                = (!followsSystem && candidate == now ? check : std::string()) + displayName(candidate);
            rows.push_back(item([rowTitle] { return rowTitle; }, {}, Qt::ControlModifier,
                [candidate, onSelect, onNotKept] {
                    const auto notKept = language::setCurrent(candidate);
                    if (onSelect)
                        onSelect(candidate);
                    if (notKept && onNotKept)
                        onNotKept(zirnLanguageChoiceNotKeptDescription(notKept, candidate));
                }));
        }
        return rows;
    };
    return submenu(std::move(title), std::move(items));
}

ZirnCustomMenu::ZirnCustomMenu(std::function<std::string()> titleClosure, std::vector<ZirnMenuElement> menuElements)
    : title(std::move(titleClosure))
    , elements(std::move(menuElements))
{
}

ZirnCustomMenu::ZirnCustomMenu(std::string fixedTitle, std::vector<ZirnMenuElement> menuElements)
    : title([fixedTitle = std::move(fixedTitle)] { return fixedTitle; })
    , elements(std::move(menuElements))
{
}

ZirnAppMenuController::ZirnAppMenuController(Options options, QWidget* window)
    : QObject(window)
    , m_options(std::move(options))
{
    if (!m_options.language)
        m_options.language = [] { return language::current(); };
    if (!m_options.openFeedback) {
        const std::string appName = m_options.appName;
        const auto languageOf = m_options.language;
        m_options.openFeedback = [appName, languageOf] {
            ZirnFeedbackService::openInBrowser(appName, ZirnAppVersion::currentMain(), ZirnFeedbackKind::feature,
                languageOf(), std::nullopt, nullptr, [](std::string_view url) { return ZirnWebBrowser::open(url); });
        };
    }
    m_menuBar = new QMenuBar(window);
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(m_menuBar);
    else if (window && window->layout())
        window->layout()->setMenuBar(m_menuBar);

    const std::string appName = m_options.appName;
    const auto lang = m_options.language;

    // Application menu: its title is the application's name in every language.
    QMenu* app = m_menuBar->addMenu(zirnEscapedMnemonic(qs(appName)));
    connect(app, &QMenu::aboutToShow, this, [this, app] { refresh(app); });
    if (m_options.onOpenSettings) {
        auto settingsTitle = m_options.settingsTitle;
        addBound(app,
            Binding { .title =
                          [this, settingsTitle] {
                              return settingsTitle ? settingsTitle()
                                                   : zirnText("Settings…", "Ayarlar…", m_options.language());
                          },
                .isEnabled = {},
                .isHidden = {},
                .skipWhenEditingText = false,
                .action = m_options.onOpenSettings },
            QStringLiteral("Ctrl+,"));
        app->addSeparator();
    }
    addBound(app,
        Binding { .title =
                      [this] {
                          return zirnText(
                              "Send Feedback & Ideas…", "Geri Bildirim & Fikir Gönder…", m_options.language());
                      },
            .isEnabled = {},
            .isHidden = {},
            .skipWhenEditingText = false,
            .action = [this] { m_options.openFeedback(); } },
        {});
    app->addSeparator();
    addStandard(
        app, [appName, lang] { return zirnText("Hide " + appName, appName + " Uygulamasını Gizle", lang()); },
        QStringLiteral("Ctrl+H"),
        [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isWindow() && top->isVisible() && !top->isMinimized())
                    top->showMinimized();
        });
    app->addSeparator();
    addStandard(
        app, [appName, lang] { return zirnText("Quit " + appName, appName + " Uygulamasından Çık", lang()); },
        QStringLiteral("Ctrl+Q"),
        [] {
            QApplication::closeAllWindows();
            QApplication::quit();
        });

    if (!m_options.fileMenuItems.empty()) {
        QMenu* file = addTopMenu([lang] { return zirnText("File", "Dosya", lang()); });
        appendElements(m_options.fileMenuItems, file);
    }
    populateEditMenu(addTopMenu([lang] { return zirnText("Edit", "Düzen", lang()); }));
    for (const auto& custom : m_options.customMenus)
        appendElements(custom.elements, addTopMenu(custom.title));

    m_windowsMenu = addTopMenu([lang] { return zirnText("Window", "Pencere", lang()); });
    addStandard(
        m_windowsMenu, [lang] { return zirnText("Minimize", "Küçült", lang()); }, QStringLiteral("Ctrl+M"),
        [] {
            if (QWidget* active = QApplication::activeWindow())
                active->showMinimized();
        });
    addStandard(
        m_windowsMenu, [lang] { return zirnText("Close Window", "Pencereyi Kapat", lang()); },
        zirnShortcutText(m_options.closeWindowKeyEquivalent, m_options.closeWindowModifiers),
        [] {
            if (QWidget* active = QApplication::activeWindow())
                active->close();
        });
    m_windowsMenu->addSeparator();
    addStandard(
        m_windowsMenu, [lang] { return zirnText("Bring All to Front", "Tümünü Öne Getir", lang()); }, {},
        [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isWindow() && top->isVisible())
                    top->raise();
        });
    connect(m_windowsMenu, &QMenu::aboutToShow, this, [this] { refreshWindowList(); });
}

ZirnAppMenuController::~ZirnAppMenuController() = default;

QString ZirnAppMenuController::text(const char* en, const char* tr) const
{
    return qs(zirnText(en, tr, m_options.language()));
}

bool ZirnAppMenuController::isTextInputFocused() { return focusedTextInput() != nullptr; }

QMenu* ZirnAppMenuController::addTopMenu(std::function<std::string()> title)
{
    QMenu* menu = m_menuBar->addMenu(zirnEscapedMnemonic(qs(title())));
    m_menuTitleUpdaters[menu] = std::move(title);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { refresh(menu); });
    return menu;
}

QAction* ZirnAppMenuController::addStandard(
    QMenu* menu, std::function<std::string()> title, const QString& key, std::function<void()> run)
{
    QAction* action = menu->addAction(zirnEscapedMnemonic(qs(title())));
    if (!key.isEmpty())
        action->setShortcut(QKeySequence::fromString(key));
    m_titleUpdaters[action] = std::move(title);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

QAction* ZirnAppMenuController::addBound(QMenu* menu, Binding binding, const QString& key)
{
    QAction* action = menu->addAction(zirnEscapedMnemonic(qs(binding.title())));
    if (!key.isEmpty())
        action->setShortcut(QKeySequence::fromString(key));
    if (binding.isHidden)
        action->setVisible(!binding.isHidden());
    m_itemBindings[action] = std::move(binding);
    connect(action, &QAction::triggered, this, [this, action] { handle(action); });
    connect(action, &QObject::destroyed, this, [this, action] {
        m_itemBindings.erase(action);
        m_hiddenChecks.erase(action);
        m_titleUpdaters.erase(action);
    });
    return action;
}

void ZirnAppMenuController::appendElements(const std::vector<ZirnMenuElement>& elements, QMenu* menu)
{
    for (const auto& element : elements) {
        switch (element.kind) {
        case ZirnMenuElement::Kind::item:
            addBound(menu,
                Binding {
                    element.title, element.isEnabled, element.isHidden, element.skipWhenEditingText, element.action },
                zirnShortcutText(element.keyEquivalent, element.modifiers));
            break;
        case ZirnMenuElement::Kind::submenu: {
            auto* sub = new QMenu(zirnEscapedMnemonic(qs(element.title())), menu);
            QAction* host = menu->addMenu(sub);
            m_menuTitleUpdaters[sub] = element.title;
            m_dynamicSubmenuBuilders[sub] = element.items;
            m_titleUpdaters[host] = element.title;
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { refresh(sub); });
            appendElements(element.items ? element.items() : std::vector<ZirnMenuElement> {}, sub);
            break;
        }
        case ZirnMenuElement::Kind::divider: {
            QAction* separator = menu->addSeparator();
            if (element.isHidden) {
                separator->setVisible(!element.isHidden());
                m_hiddenChecks[separator] = element.isHidden;
            }
            break;
        }
        }
    }
}

void ZirnAppMenuController::populateEditMenu(QMenu* menu)
{
    const auto& overrides = m_options.editOverrides;
    const auto lang = m_options.language;
    const auto title
        = [lang](const char* en, const char* tr) { return [lang, en, tr] { return zirnText(en, tr, lang()); }; };
    // A row with an override runs it, except that a focused text input gets the command itself.
    const auto row = [&](const char* en, const char* tr, const QString& key, const char* slot,
                         const std::function<void()>& override, const std::function<bool()>& can) {
        if (!override) {
            addStandard(menu, title(en, tr), key, [slot] { sendToTextInput(slot); });
            return;
        }
        std::function<bool()> enabled;
        if (can)
            enabled = [can] { return isTextInputFocused() || can(); };
        addBound(menu,
            Binding { .title = title(en, tr),
                .isEnabled = enabled,
                .isHidden = {},
                .skipWhenEditingText = false,
                .action =
                    [override, slot] {
                        if (isTextInputFocused())
                            sendToTextInput(slot);
                        else
                            override();
                    } },
            key);
    };
    const auto pick = [&](std::function<void()> ZirnEditMenuOverrides::*field) {
        return overrides ? (*overrides).*field : std::function<void()> {};
    };
    const auto pickCheck = [&](std::function<bool()> ZirnEditMenuOverrides::*field) {
        return overrides ? (*overrides).*field : std::function<bool()> {};
    };
    row("Undo", "Geri Al", QStringLiteral("Ctrl+Z"), "undo", pick(&ZirnEditMenuOverrides::undo),
        pickCheck(&ZirnEditMenuOverrides::canUndo));
    row("Redo", "Yinele", QStringLiteral("Ctrl+Shift+Z"), "redo", pick(&ZirnEditMenuOverrides::redo),
        pickCheck(&ZirnEditMenuOverrides::canRedo));
    menu->addSeparator();
    row("Cut", "Kes", QStringLiteral("Ctrl+X"), "cut", pick(&ZirnEditMenuOverrides::cut), {});
    row("Copy", "Kopyala", QStringLiteral("Ctrl+C"), "copy", pick(&ZirnEditMenuOverrides::copy), {});
    row("Paste", "Yapıştır", QStringLiteral("Ctrl+V"), "paste", pick(&ZirnEditMenuOverrides::paste), {});
    if (auto duplicate = pick(&ZirnEditMenuOverrides::duplicate))
        addBound(menu,
            Binding { .title = title("Duplicate", "Çoğalt"),
                .isEnabled = {},
                .isHidden = {},
                .skipWhenEditingText = false,
                .action = duplicate },
            QStringLiteral("Ctrl+D"));
    row("Select All", "Tümünü Seç", QStringLiteral("Ctrl+A"), "selectAll", pick(&ZirnEditMenuOverrides::selectAll), {});
}

void ZirnAppMenuController::refresh(QMenu* menu)
{
    if (const auto found = m_menuTitleUpdaters.find(menu); found != m_menuTitleUpdaters.end())
        menu->setTitle(zirnEscapedMnemonic(qs(found->second())));
    if (const auto found = m_dynamicSubmenuBuilders.find(menu); found != m_dynamicSubmenuBuilders.end()) {
        unregisterBindings(menu);
        menu->clear();
        // Submenus created for the old rows go with them.
        for (QMenu* child : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            child->deleteLater();
        appendElements(found->second ? found->second() : std::vector<ZirnMenuElement> {}, menu);
        return;
    }
    for (QAction* action : menu->actions()) {
        if (m_itemBindings.contains(action)) {
            validate(action);
            continue;
        }
        if (const auto title = m_titleUpdaters.find(action); title != m_titleUpdaters.end())
            action->setText(zirnEscapedMnemonic(qs(title->second())));
        if (const auto hidden = m_hiddenChecks.find(action); hidden != m_hiddenChecks.end())
            action->setVisible(!hidden->second());
    }
}

bool ZirnAppMenuController::validate(QAction* action)
{
    const auto found = m_itemBindings.find(action);
    if (found == m_itemBindings.end())
        return true;
    const Binding& binding = found->second;
    action->setText(zirnEscapedMnemonic(qs(binding.title())));
    const bool hidden = binding.isHidden && binding.isHidden();
    action->setVisible(!hidden);
    bool enabled = !hidden && !(binding.skipWhenEditingText && isTextInputFocused());
    if (enabled && binding.isEnabled)
        enabled = binding.isEnabled();
    action->setEnabled(enabled);
    return enabled;
}

void ZirnAppMenuController::handle(QAction* action)
{
    // A shortcut may fire long after the menu was last shown: check the row again first.
    if (!m_itemBindings.contains(action) || !validate(action))
        return;
    const auto run = m_itemBindings.at(action).action;
    if (run)
        run();
}

void ZirnAppMenuController::unregisterBindings(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        m_itemBindings.erase(action);
        m_hiddenChecks.erase(action);
        m_titleUpdaters.erase(action);
        if (QMenu* sub = action->menu()) {
            unregisterBindings(sub);
            m_menuTitleUpdaters.erase(sub);
            m_dynamicSubmenuBuilders.erase(sub);
        }
    }
}

std::size_t ZirnAppMenuController::registrationCount() const
{
    return m_itemBindings.size() + m_hiddenChecks.size() + m_titleUpdaters.size() + m_menuTitleUpdaters.size()
        + m_dynamicSubmenuBuilders.size();
}

void ZirnAppMenuController::refreshWindowList()
{
    for (QAction* row : m_windowRows)
        delete row;
    m_windowRows.clear();
    QAction* separator = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isWindow() || !top->isVisible() || qobject_cast<QMenu*>(top) || top->windowTitle().isEmpty())
            continue;
        if (!separator) {
            separator = m_windowsMenu->addSeparator();
            m_windowRows.push_back(separator);
        }
        QAction* row = m_windowsMenu->addAction(zirnEscapedMnemonic(top->windowTitle()));
        row->setCheckable(true);
        row->setChecked(top == QApplication::activeWindow());
        QPointer<QWidget> target = top;
        connect(row, &QAction::triggered, this, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
        m_windowRows.push_back(row);
    }
}

} // namespace reruvaz
