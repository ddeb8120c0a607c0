#include "ReruVaz/Design/Glass/ZirnStandardWidgetsLook.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include <string_view>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnPngFile.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"

namespace reruvaz {

namespace {

QString rgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// `top` laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
        static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
        static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

constexpr int kIconPixels = 32;

} // namespace

QString ZirnStandardWidgetsLook::styleSheet(const QString& iconFolder)
{
    namespace tokens = ZirnGlassTokens;
    const QColor ground = palette::groundStops(ZirnProductPalette::deepCobalt).middle;
    const QColor popup = over(tokens::surface2(), ground);
    const QColor tip = over(tokens::surface3(), ground);
    const QColor selected = over(tokens::surface3(), popup);
    const QColor accent = tokens::accentViolet();
    const QString icon = iconFolder + QLatin1Char('/');
    QString sheet = QStringLiteral(R"(
QToolTip { color: @text; background-color: @tip; border: 1px solid @strong; border-radius: 6px; padding: 4px 7px; }
QMenu { color: @text; background-color: @popup; border: 1px solid @subtle; padding: 5px; }
QMenu::item { padding: 5px 22px 5px 10px; border-radius: 5px; background: transparent; }
QMenu::item:selected { background-color: @selected; }
QMenu::item:disabled { color: @muted; }
QMenu::separator { height: 1px; background: @subtle; margin: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 11px; margin: 0px; border: none; }
QScrollBar:horizontal { background: transparent; height: 11px; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: @surface3; border-radius: 3px; min-height: 28px; margin: 2px 2px 2px 3px; }
QScrollBar::handle:horizontal { background: @surface3; border-radius: 3px; min-width: 28px; margin: 3px 2px 2px 2px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: @strong; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QComboBox QAbstractItemView { color: @text; background-color: @popup; border: 1px solid @subtle; selection-background-color: @selected; selection-color: @text; outline: 0px; }
QCheckBox { color: @text; spacing: 7px; }
QCheckBox:disabled { color: @muted; }
QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid @strong; border-radius: 4px; background: @surface2; }
QCheckBox::indicator:checked { background: @accent; border-color: @accent; image: url(@iconcheck.png); }
QCheckBox::indicator:disabled { background: @surface1; border-color: @subtle; }
QAbstractSpinBox { color: @text; background: @surface2; border: 1px solid @subtle; border-radius: 6px; padding: 3px 18px 3px 6px; selection-background-color: @accent; }
QAbstractSpinBox:disabled { color: @muted; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 16px; border: none; background: transparent; }
QAbstractSpinBox::up-button { subcontrol-position: top right; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; }
QAbstractSpinBox::up-arrow { image: url(@iconup.png); width: 9px; height: 9px; }
QAbstractSpinBox::down-arrow { image: url(@icondown.png); width: 9px; height: 9px; }
QMenuBar { color: @text; background-color: @popup; border: none; padding: 2px 4px; }
QMenuBar::item { background: transparent; padding: 4px 10px; border-radius: 5px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background-color: @selected; }
QMenuBar::item:disabled { color: @muted; }
QComboBox { color: @text; background-color: @surface2; border: 1px solid @subtle; border-radius: 6px; padding: 3px 8px; }
QComboBox:disabled { color: @muted; }
QComboBox::drop-down { border: none; width: 18px; }
QComboBox::down-arrow { image: url(@icondown.png); width: 9px; height: 9px; }
QComboBox QAbstractItemView::item { min-height: 22px; }
QCalendarWidget QWidget#qt_calendar_navigationbar { background-color: @popup; }
QCalendarWidget QToolButton { color: @text; background: transparent; border: none; border-radius: 5px; padding: 3px 6px; }
QCalendarWidget QToolButton:hover { background-color: @selected; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }
QCalendarWidget QAbstractItemView { color: @text; background-color: @popup; alternate-background-color: @selected; selection-background-color: @accent; selection-color: @ink; outline: 0px; }
QCalendarWidget QAbstractItemView:disabled { color: @muted; }
QMessageBox QLabel { color: @text; }
QMessageBox QPushButton, QFileDialog QPushButton, QDialogButtonBox QPushButton { color: @text; background-color: @surface2; border: 1px solid @subtle; border-radius: 6px; padding: 5px 16px; min-width: 60px; }
QMessageBox QPushButton:hover, QFileDialog QPushButton:hover, QDialogButtonBox QPushButton:hover { background-color: @surface3; }
QMessageBox QPushButton:default, QFileDialog QPushButton:default, QDialogButtonBox QPushButton:default, QMessageBox QPushButton:focus, QFileDialog QPushButton:focus { border-color: @accent; }
QMessageBox QPushButton:disabled, QFileDialog QPushButton:disabled, QDialogButtonBox QPushButton:disabled { color: @muted; }
QFileDialog QAbstractItemView, QFileDialog QLineEdit { color: @text; background-color: @field; border: 1px solid @subtle; border-radius: 6px; selection-background-color: @accent; selection-color: @ink; }
QFileDialog QHeaderView::section { color: @secondary; background-color: @popup; border: none; border-right: 1px solid @subtle; padding: 4px 6px; }
QFileDialog QToolButton { background: transparent; border: 1px solid transparent; border-radius: 5px; padding: 2px; }
QFileDialog QToolButton:hover { background-color: @selected; border-color: @subtle; }
)");
    // Longest names first, so that "@surface3" is not read as "@surface" and a "3".
    const std::pair<const char*, QString> values[] = {
        { "@secondary", rgba(tokens::textSecondary()) },
        { "@selected", rgba(selected) },
        { "@surface1", rgba(tokens::surface1()) },
        { "@surface2", rgba(tokens::surface2()) },
        { "@surface3", rgba(tokens::surface3()) },
        { "@accent", rgba(accent) },
        { "@strong", rgba(tokens::borderStrong()) },
        { "@subtle", rgba(tokens::borderSubtle()) },
        { "@popup", rgba(popup) },
        { "@muted", rgba(tokens::textMuted()) },
        { "@field", rgba(over(tokens::surface1(), ground)) },
        { "@ink", rgba(QColor(0x14, 0x10, 0x2A)) },
        { "@text", rgba(tokens::textPrimary()) },
        { "@icon", icon },
        { "@tip", rgba(tip) },
    };
    for (const auto& [name, value] : values)
        sheet.replace(QLatin1String(name), value);
    return sheet;
}

QPalette ZirnStandardWidgetsLook::palette()
{
    namespace tokens = ZirnGlassTokens;
    const QColor ground = palette::groundStops(ZirnProductPalette::deepCobalt).middle;
    const QColor popup = over(tokens::surface2(), ground);
    const QColor field = over(tokens::surface1(), ground);
    const QColor text = over(tokens::textPrimary(), ground);
    const QColor muted = over(tokens::textMuted(), ground);
    QPalette colours;
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool off = group == QPalette::Disabled;
        const auto set = [&](QPalette::ColorRole role, const QColor& colour) { colours.setColor(group, role, colour); };
        set(QPalette::Window, ground);
        set(QPalette::WindowText, off ? muted : text);
        set(QPalette::Base, field);
        set(QPalette::AlternateBase, popup);
        set(QPalette::Text, off ? muted : text);
        set(QPalette::PlaceholderText, muted);
        set(QPalette::Button, popup);
        set(QPalette::ButtonText, off ? muted : text);
        set(QPalette::BrightText, Qt::white);
        set(QPalette::ToolTipBase, over(tokens::surface3(), ground));
        set(QPalette::ToolTipText, text);
        set(QPalette::Highlight, off ? over(tokens::surface3(), ground) : tokens::accentViolet());
        set(QPalette::HighlightedText, QColor(0x14, 0x10, 0x2A));
        set(QPalette::Link, tokens::accentViolet());
        set(QPalette::LinkVisited, tokens::accentViolet().darker(115));
        // Fusion draws bevels, frames and separators from these.
        set(QPalette::Light, over(tokens::borderStrong(), ground));
        set(QPalette::Midlight, over(tokens::borderSubtle(), ground));
        set(QPalette::Mid, over(tokens::surface3(), ground));
        set(QPalette::Dark, ground.darker(160));
        set(QPalette::Shadow, ground.darker(250));
    }
    return colours;
}

ZirnStandardWidgetsLook::ZirnStandardWidgetsLook(QApplication& application)
    : m_application(application)
    , m_formerStyle(QApplication::style() ? QApplication::style()->name() : QString())
    , m_formerSheet(application.styleSheet())
    , m_formerPalette(QApplication::palette())
{
    namespace tokens = ZirnGlassTokens;
    const std::string name = QCoreApplication::applicationName().toStdString();
    if (auto made = ScratchFolder::create(ScratchFolder::defaultParent(name), "widget-icons"))
        m_icons.emplace(std::move(made).value());
    const QString iconFolder = m_icons ? QString::fromStdString(m_icons->path().string()) : QString();
    if (m_icons) {
        const QString folder = iconFolder + QLatin1Char('/');
        const auto save = [&folder](std::string_view symbol, const QColor& colour, const QString& name) {
            ZirnPngFile::write(ZirnSymbols::pixmap(symbol, colour, kIconPixels).toImage(), folder + name);
        };
        save("checkmark", QColor(0, 0, 0, 230), QStringLiteral("check.png"));
        save("chevron.up", tokens::textSecondary(), QStringLiteral("up.png"));
        save("chevron.down", tokens::textSecondary(), QStringLiteral("down.png"));
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(palette());
    application.setStyleSheet(styleSheet(iconFolder));
}

ZirnStandardWidgetsLook::~ZirnStandardWidgetsLook()
{
    m_application.setStyleSheet(m_formerSheet);
    if (!m_formerStyle.isEmpty())
        QApplication::setStyle(m_formerStyle);
    QApplication::setPalette(m_formerPalette);
}

} // namespace reruvaz
