#include "ZeveZaziApp/Views/Palette/MailCommandPaletteView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

MailCommandPaletteView::MailCommandPaletteView(std::function<MailCommandContext()> context, QWidget* parent)
    : QDialog(parent), m_context(std::move(context))
{
    setObjectName(QStringLiteral("MailCommandPaletteView"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(fixedSize);
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    const auto language = m_context ? m_context().language : reruvaz::ZirnLanguage::en;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 13, 16, 13);
    bar->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(reruvaz::ZirnSymbols::pixmap("command", accent, 18, devicePixelRatioF()));
    bar->addWidget(symbol);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QString::fromStdString(reruvaz::zirnText("Type a command or action…",
        "Bir komut veya eylem yazın…", language)));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("background: transparent; color: white; font-size: 14px; font-weight: 500;"));
    bar->addWidget(m_search, 1);
    auto* escape = new QLabel(QStringLiteral("ESC"), this);
    escape->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(reruvaz::ZirnGlassTokens::textMuted().name(QColor::HexArgb)));
    bar->addWidget(escape);
    column->addLayout(bar);

    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows run on a click only; there is no row to move between with the keys.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setIconSize(QSize(18, 18));
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: white; }"
                                         "QListWidget::item { padding: 6px 12px; }"
                                         "QListWidget::item:selected { background: %1; }")
                              .arg(reruvaz::ZirnGlassTokens::surface2().name(QColor::HexArgb)));
    column->addWidget(m_list, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { runRow(m_list->row(item)); });
    refresh();
    m_search->setFocus();
}

void MailCommandPaletteView::refresh()
{
    const MailCommandContext context = m_context ? m_context() : MailCommandContext {};
    m_shown = filterMailCommands(buildMailCommands(context), m_search->text());
    m_list->clear();
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    for (const auto& command : m_shown) {
        QString label = QString::fromStdString(command.title) + QStringLiteral("\n") + QString::fromStdString(command.subtitle);
        if (!command.shortcut.empty())
            label += QStringLiteral("    ") + QString::fromStdString(command.shortcut);
        auto* item = new QListWidgetItem(reruvaz::ZirnSymbols::icon(command.symbol, accent, 18), label, m_list);
        item->setToolTip(QString::fromStdString(command.subtitle));
    }
}

void MailCommandPaletteView::runRow(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_shown.size())
        return;
    const MailCommandAction action = m_shown[static_cast<std::size_t>(index)].action;
    accept();
    Q_EMIT commandChosen(action);
}

void MailCommandPaletteView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    reruvaz::ZirnGroundBackground::paint(painter, rect(), reruvaz::ZirnProductPalette::deepCobalt);
}

} // namespace zevezazi
