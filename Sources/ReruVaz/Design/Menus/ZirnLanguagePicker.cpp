#include "ReruVaz/Design/Menus/ZirnLanguagePicker.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>

#include <cmath>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnLanguageChoice.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

namespace {

constexpr std::string_view kSystemEntry = "system";

using ZirnViewParts::qs;

bool storedFollowsSystem() { return language::isFollowingSystem(); }

// The picker's choice, for both controls. Returns why the choice could not be stored; it still
// applies to this run.
std::error_code applyChoice(
    const ZirnLanguageSelection& selection, bool& isFollowingSystem, const ZirnLanguageSelectAction& onSelect)
{
    if (const auto chosen = selection.explicitValue()) {
        const auto stored = language::setCurrent(*chosen);
        isFollowingSystem = false;
        if (onSelect)
            onSelect(*chosen);
        return stored;
    }
    isFollowingSystem = true;
    return language::applyFollowSystem([&] {
        if (onSelect)
            onSelect(language::systemResolved());
    });
}

} // namespace

Qt::LayoutDirection zirnLayoutDirection(ZirnLanguage language)
{
    return isRTL(language) ? Qt::RightToLeft : Qt::LeftToRight;
}

void zirnApplyLocaleEnvironment(QWidget* widget, ZirnLanguage language)
{
    widget->setLocale(QLocale(qs(toRaw(language))));
}

void zirnApplyContentLayoutDirection(QWidget* widget, ZirnLanguage language)
{
    widget->setLayoutDirection(zirnLayoutDirection(language));
}

QString zirnSystemLanguageLabel(ZirnLanguage language)
{
    return QString::fromStdString(zirnText("System Language", "Sistem Dili", language)) + QStringLiteral(" (")
        + qs(nativeName(language::systemResolved())) + QStringLiteral(")");
}

ZirnLanguagePicker::ZirnLanguagePicker(std::optional<QString> title, ZirnLanguage language, bool showTitle,
    ZirnLanguageSelectAction onSelect, QWidget* parent)
    : QWidget(parent)
    , m_language(language)
    , m_onSelect(std::move(onSelect))
    , m_isFollowingSystem(storedFollowsSystem())
    , m_title(new QLabel(this))
    , m_menu(new QComboBox(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_title);
    row->addWidget(m_menu);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title.value_or(QString::fromStdString(zirnText("Language", "Dil", language))));
    m_title->setVisible(showTitle);
    m_menu->setAccessibleName(m_title->text());
    // A combo box's name is its current entry here; what it chooses reaches a screen reader as
    // the label that names it, also while the label is hidden.
    m_title->setBuddy(m_menu);
    if (!showTitle) {
        m_menu->setMinimumWidth(190);
        m_menu->setMaximumWidth(260);
        m_menu->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    rebuildEntries();
    showSelection();
    connect(m_menu, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString code = m_menu->itemData(index).toString();
        if (code == qs(kSystemEntry)) {
            choose(ZirnLanguageSelection::system());
        } else if (const auto chosen = language::fromRaw(code.toStdString())) {
            choose(ZirnLanguageSelection::explicitLanguage(*chosen));
        }
    });
}

void ZirnLanguagePicker::rebuildEntries()
{
    m_menu->clear();
    m_menu->addItem(zirnSystemLanguageLabel(m_language), qs(kSystemEntry));
    m_menu->insertSeparator(1);
    for (const ZirnLanguage entry : language::sortedCases())
        m_menu->addItem(QString::fromStdString(displayName(entry)), qs(toRaw(entry)));
}

void ZirnLanguagePicker::showSelection()
{
    const auto chosen = selection().explicitValue();
    const QString code = chosen ? qs(toRaw(*chosen)) : qs(kSystemEntry);
    m_menu->setCurrentIndex(m_menu->findData(code));
}

void ZirnLanguagePicker::setLanguage(ZirnLanguage language)
{
    m_language = language;
    m_menu->setItemText(0, zirnSystemLanguageLabel(language));
    showSelection();
}

ZirnLanguageSelection ZirnLanguagePicker::selection() const
{
    return m_isFollowingSystem ? ZirnLanguageSelection::system() : ZirnLanguageSelection::explicitLanguage(m_language);
}

void ZirnLanguagePicker::choose(const ZirnLanguageSelection& selection)
{
    const auto notKept = applyChoice(selection, m_isFollowingSystem, m_onSelect);
    if (const auto chosen = selection.explicitValue())
        m_language = *chosen;
    if (notKept)
        Q_EMIT choiceNotKept(QString::fromStdString(zirnLanguageChoiceNotKeptDescription(notKept, m_language)));
    // The system entry's text names the system language, which the host may not redraw.
    m_menu->setItemText(0, zirnSystemLanguageLabel(m_language));
    showSelection();
}

void ZirnLanguagePicker::syncFromDefaults()
{
    m_isFollowingSystem = storedFollowsSystem();
    m_menu->setItemText(0, zirnSystemLanguageLabel(m_language));
    showSelection();
}

void ZirnLanguagePicker::showEvent(QShowEvent* event)
{
    syncFromDefaults();
    QWidget::showEvent(event);
}

ZirnLanguageMenuButton::ZirnLanguageMenuButton(
    ZirnLanguage language, ZirnLanguageSelectAction onSelect, QWidget* parent)
    : QToolButton(parent)
    , m_language(language)
    , m_onSelect(std::move(onSelect))
    , m_isFollowingSystem(storedFollowsSystem())
{
    setPopupMode(QToolButton::InstantPopup);
    setFont(zirnFont(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    setLanguage(language);
}

void ZirnLanguageMenuButton::setLanguage(ZirnLanguage language)
{
    m_language = language;
    setText(qs(shortCode(language).c_str()));
    const QString tip = QString::fromStdString(zirnText("Language", "Dil", language));
    setToolTip(tip);
    setAccessibleName(tip);
    rebuildMenu();
    updateGeometry();
    update();
}

ZirnLanguageSelection ZirnLanguageMenuButton::selection() const
{
    return m_isFollowingSystem ? ZirnLanguageSelection::system() : ZirnLanguageSelection::explicitLanguage(m_language);
}

void ZirnLanguageMenuButton::choose(const ZirnLanguageSelection& selection)
{
    const auto notKept = applyChoice(selection, m_isFollowingSystem, m_onSelect);
    if (const auto chosen = selection.explicitValue())
        m_language = *chosen;
    if (notKept)
        Q_EMIT choiceNotKept(QString::fromStdString(zirnLanguageChoiceNotKeptDescription(notKept, m_language)));
    setLanguage(m_language);
}

void ZirnLanguageMenuButton::syncFromDefaults()
{
    m_isFollowingSystem = storedFollowsSystem();
    rebuildMenu();
}

void ZirnLanguageMenuButton::rebuildMenu()
{
    QMenu* items = menu();
    items->clear();
    const QIcon check = ZirnSymbols::icon("checkmark", palette().color(QPalette::WindowText), 14);
    QAction* system
        = items->addAction(zirnSystemLanguageLabel(m_language).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (m_isFollowingSystem)
        system->setIcon(check);
    connect(system, &QAction::triggered, this, [this] { choose(ZirnLanguageSelection::system()); });
    items->addSeparator();
    for (const ZirnLanguage entry : language::sortedCases()) {
        QAction* action = items->addAction(zirnEscapedMnemonic(QString::fromStdString(displayName(entry))));
        action->setData(qs(toRaw(entry)));
        if (!m_isFollowingSystem && entry == m_language)
            action->setIcon(check);
        connect(action, &QAction::triggered, this,
            [this, entry] { choose(ZirnLanguageSelection::explicitLanguage(entry)); });
    }
}

QSize ZirnLanguageMenuButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal symbol = 11;
    const qreal width = 8 + symbol + 4 + metrics.horizontalAdvance(text()) + 8;
    const qreal height = 4 + std::max(symbol, metrics.height()) + 4;
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

void ZirnLanguageMenuButton::showEvent(QShowEvent* event)
{
    syncFromDefaults();
    QToolButton::showEvent(event);
}

void ZirnLanguageMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    zirnPaintGlassShape(painter, rect(), height() / 2.0, ZirnGlassTokens::surface2(), ZirnGlassTokens::borderSubtle());
    const QFontMetricsF metrics(font());
    const int symbol = 11;
    qreal x = 8;
    painter.drawPixmap(QPointF(x, (height() - symbol) / 2.0),
        ZirnSymbols::pixmap("globe", ZirnGlassTokens::textPrimary(), symbol, devicePixelRatioF()));
    x += symbol + 4;
    painter.setFont(font());
    painter.setPen(ZirnGlassTokens::textPrimary());
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace reruvaz
