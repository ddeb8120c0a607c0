#include "ZeveZaziApp/Views/Shell/MailBulkActionBar.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailFaceButton.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

namespace tokens = reruvaz::ZirnGlassTokens;
using reruvaz::zirnText;

namespace {

QWidget* verticalDivider()
{
    auto* line = new QWidget;
    line->setFixedSize(1, 16);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, tokens::borderSubtle());
    line->setPalette(palette);
    return line;
}

} // namespace

MailBulkActionBar::MailBulkActionBar(
    DuruVuvezoViewModel& viewModel, QColor accent, std::optional<MailReaderCommands> commands, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_accent(accent)
    , m_commands(commands ? std::move(*commands) : mailReaderCommands(viewModel))
    , m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("bulkActionBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row->setContentsMargins(14, 8, 14, 8);
    m_row->setSpacing(8);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 128));
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
    const auto redraw = [this] { rebuild(); };
    m_connections.push_back(m_viewModel.selectedThreadIDs.changed().connect(redraw));
    m_connections.push_back(m_viewModel.labels.changed().connect(redraw));
    m_connections.push_back(m_viewModel.language.changed().connect(redraw));
    rebuild();
}

MailBulkActionBar::~MailBulkActionBar() { m_connections.clear(); }

void MailBulkActionBar::rebuild()
{
    reruvaz::ZirnViewParts::clearLayout(m_row);
    const auto language = *m_viewModel.language;
    const auto caption = reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::DemiBold);

    auto* count = new QWidget(this);
    auto* countRow = new QHBoxLayout(count);
    countRow->setContentsMargins(0, 0, 4, 0);
    countRow->setSpacing(5);
    countRow->addWidget(reruvaz::ZirnViewParts::symbol("checkmark.circle.fill", m_accent, 13));
    auto* countText = reruvaz::zirnPlainLabel(
        toQString(mailcontrols::bulkSelectionText(m_viewModel.selectedThreadIDs->size(), language)),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), Qt::white);
    countText->setObjectName(QStringLiteral("bulkCount"));
    countRow->addWidget(countText);
    m_row->addWidget(count);
    m_row->addWidget(verticalDivider());

    const auto actionButton
        = [&](const char* icon, const std::string& title, QColor tint, std::function<void()> run, const char* name) {
              auto* button = new MailFaceButton(tokens::surface2(), QColor(0, 0, 0, 0), 11, this);
              button->setObjectName(QString::fromLatin1(name));
              auto* face = new QHBoxLayout(button);
              face->setContentsMargins(9, 5, 9, 5);
              face->setSpacing(4);
              face->addWidget(reruvaz::ZirnViewParts::symbol(icon, tint, 12));
              face->addWidget(reruvaz::zirnPlainLabel(toQString(title), caption, Qt::white));
              button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
              button->setEnabled(bool(run));
              if (run)
                  connect(button, &QAbstractButton::clicked, this, std::move(run));
              m_row->addWidget(button);
              return button;
          };
    actionButton(
        "archivebox", zirnText("Archive", "Ar\u015fivle", language), Qt::white, m_commands.bulkArchive, "bulkArchive");
    std::function<void()> markRead;
    if (m_commands.bulkMarkRead)
        markRead = [run = m_commands.bulkMarkRead] { run(true); };
    actionButton("envelope.open", zirnText("Read", "Okundu", language), Qt::white, markRead, "bulkRead");
    actionButton("star.fill", zirnText("Star", "Y\u0131ld\u0131zla", language), tokens::warning(), m_commands.bulkStar,
        "bulkStar");

    auto* labelMenu = new QToolButton(this);
    labelMenu->setObjectName(QStringLiteral("bulkLabel"));
    labelMenu->setText(toQString(zirnText("Label", "Etiketle", language)));
    labelMenu->setIcon(reruvaz::ZirnSymbols::icon("tag.fill", Qt::white, 12));
    labelMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    labelMenu->setPopupMode(QToolButton::InstantPopup);
    labelMenu->setFont(caption);
    labelMenu->setStyleSheet(
        QStringLiteral("QToolButton{color:white;background:%1;border:none;border-radius:11px;padding:5px 9px}"
                       "QToolButton::menu-indicator{image:none;width:0}")
            .arg(tokens::surface2().name(QColor::HexArgb)));
    auto* menu = new QMenu(labelMenu);
    for (const auto& label : *m_viewModel.labels) {
        auto* item = menu->addAction(reruvaz::ZirnSymbols::icon(label.symbolName, tokens::textPrimary(), 14),
            reruvaz::zirnEscapedMnemonic(toQString(label.name)));
        item->setEnabled(bool(m_commands.bulkApplyLabel));
        connect(item, &QAction::triggered, this, [run = m_commands.bulkApplyLabel, label] {
            if (run)
                run(label);
        });
    }
    labelMenu->setMenu(menu);
    m_row->addWidget(labelMenu);
    actionButton(
        "trash", zirnText("Trash", "\u00c7\u00f6p", language), tokens::danger(), m_commands.bulkTrash, "bulkTrash");
    m_row->addWidget(verticalDivider());

    auto* clear = new MailFaceButton(QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0, this);
    clear->setObjectName(QStringLiteral("bulkClear"));
    auto* clearFace = new QHBoxLayout(clear);
    clearFace->setContentsMargins(8, 5, 8, 5);
    clearFace->addWidget(
        reruvaz::zirnPlainLabel(toQString(zirnText("Clear", "Temizle", language)), caption, tokens::textSecondary()));
    clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(clear, &QAbstractButton::clicked, this, [this] {
        m_viewModel.selectedThreadIDs.set({});
        m_viewModel.isMultiSelectMode.set(false);
    });
    m_row->addWidget(clear);
    reruvaz::ZirnViewParts::showLaidOutWidgets(m_row);
    adjustSize();
}

void MailBulkActionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    QColor border = m_accent;
    border.setAlphaF(0.6f);
    painter.setPen(QPen(border, 1.2));
    painter.setBrush(QColor(0, 0, 0, 230));
    painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailBulkActionBar.cpp"
