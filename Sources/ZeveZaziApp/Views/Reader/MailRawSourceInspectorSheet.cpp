#include "ZeveZaziApp/Views/Reader/MailRawSourceInspectorSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailCopyMenu.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneValues.h"

namespace zevezazi {

namespace tokens = reruvaz::ZirnGlassTokens;
using reruvaz::zirnText;

namespace {

void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (auto* child = item->layout()) {
            clear(child);
        }
        delete item;
    }
}

} // namespace

MailRawSourceInspectorSheet::MailRawSourceInspectorSheet(DuruVuvezoViewModel& viewModel, MailMessage message,
    std::function<void()> onClose, QColor accent, std::optional<MailReaderCommands> commands, QWidget* parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
    , m_message(std::move(message))
    , m_onClose(std::move(onClose))
    , m_accent(accent)
    , m_commands(commands ? std::move(*commands) : mailReaderCommands(viewModel))
{
    reruvaz::zirnMakeSheetWindow(this);
    setObjectName(QStringLiteral("rawSourceInspector"));
    setMinimumSize(680, 500);
    resize(740, 580);
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
    // Escape and the close button end the sheet the same way.
    connect(this, &QDialog::finished, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_connections.push_back(m_viewModel.language.changed().connect([this] { rebuild(); }));
    rebuild();
}

MailRawSourceInspectorSheet::~MailRawSourceInspectorSheet() { m_connections.clear(); }

QString MailRawSourceInspectorSheet::sourceText() const
{
    return QString::fromStdString(readerpane::rawSourceText(m_message, *m_viewModel.language).text);
}

void MailRawSourceInspectorSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    reruvaz::ZirnGroundBackground::paint(painter, QRectF(rect()), reruvaz::ZirnProductPalette::deepCobalt);
}

void MailRawSourceInspectorSheet::rebuild()
{
    const auto language = *m_viewModel.language;
    clear(layout());
    setWindowTitle(
        toQString(zirnText("Raw Headers & MIME Source", "Ham Ba\u015fl\u0131klar & MIME Kayna\u011f\u0131", language)));
    auto* stack = static_cast<QVBoxLayout*>(layout());

    auto* header
        = new reruvaz::ZirnSheetHeader(reruvaz::ZirnViewParts::symbol("doc.text.magnifyingglass", m_accent, 17),
            { .margins = { 16, 12, 16, 12 },
                .spacing = 10,
                .titleFont = reruvaz::zirnFont(15, QFont::Bold),
                .hasSubtitle = true,
                .titlesStretch = 1,
                .closeLook = reruvaz::ZirnSheetHeader::CloseLook::bare },
            language, this);
    header->title()->setText(windowTitle());
    QLabel* subject = header->subtitle();
    subject->setText(toQString(m_message.subject));
    subject->setMinimumWidth(40);
    subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const auto source = readerpane::rawSourceText(m_message, language);
    auto* copy = new reruvaz::ZirnGlassButton(toQString(zirnText("Copy", "Kopyala", language)), header);
    copy->setObjectName(QStringLiteral("rawSourceCopy"));
    copy->setSymbol("doc.on.doc");
    copy->setLabelFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption));
    connect(copy, &QAbstractButton::clicked, this, [this, text = source.text] {
        if (const auto& clipboard = m_viewModel.desktop().clipboard)
            clipboard->setText(text, false);
        m_viewModel.showToast(
            zirnText("Raw source copied", "Ham kaynak kopyaland\u0131", *m_viewModel.language), false);
    });
    header->addWidget(copy);
    auto* exportButton = new reruvaz::ZirnPrimaryButton(
        toQString(zirnText("Export .eml", ".eml D\u0131\u015fa Aktar", language)), header);
    exportButton->setObjectName(QStringLiteral("rawSourceExport"));
    exportButton->setEnabled(bool(m_commands.exportMessageEML));
    connect(exportButton, &QAbstractButton::clicked, this, [this] {
        if (m_commands.exportMessageEML)
            m_commands.exportMessageEML(m_message);
    });
    header->addWidget(exportButton);
    header->addCloseButton([this] { reject(); })->setObjectName(QStringLiteral("rawSourceClose"));
    stack->addWidget(header);
    stack->addWidget(reruvaz::ZirnViewParts::divider());

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    reruvaz::zirnMakeScrollPane(scroll);
    auto* content = new QWidget;
    auto* cards = new QVBoxLayout(content);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(12);

    auto* delivery = new reruvaz::ZirnGlassCard(12, 10, content);
    delivery->setObjectName(QStringLiteral("rawSourceHeaders"));
    delivery->contentLayout()->setSpacing(6);
    delivery->contentLayout()->addWidget(
        reruvaz::zirnPlainLabel(toQString(zirnText("Authentication & Delivery Headers",
                                    "Kimlik Do\u011frulama & Teslimat Ba\u015fl\u0131klar\u0131", language)),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), m_accent));
    for (const auto& [name, value] : readerpane::rawHeaderRows(m_message, language)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        auto* nameLabel = reruvaz::zirnPlainLabel(toQString(name),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold, true), tokens::textMuted());
        nameLabel->setFixedWidth(96);
        nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(nameLabel);
        auto* valueLabel = reruvaz::zirnPlainLabel(toQString(value),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Normal, true), Qt::white, true);
        valueLabel->setObjectName(QStringLiteral("rawSourceRow-") + toQString(name));
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        giveCopyMenu(valueLabel, [vm = &m_viewModel] { return *vm->language; });
        line->addWidget(valueLabel, 1);
        delivery->contentLayout()->addLayout(line);
    }
    cards->addWidget(delivery);

    auto* sourceCard = new reruvaz::ZirnGlassCard(12, 10, content);
    sourceCard->contentLayout()->setSpacing(6);
    sourceCard->contentLayout()->addWidget(reruvaz::zirnPlainLabel(QStringLiteral("RFC 5322 / MIME Source"),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), tokens::textSecondary()));
    if (source.truncated) {
        auto* note = reruvaz::zirnPlainLabel(toQString(readerpane::rawSourceTruncatedNote(language)),
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2), tokens::warning(), true);
        note->setObjectName(QStringLiteral("rawSourceTruncated"));
        sourceCard->contentLayout()->addWidget(note);
    }
    m_source = new QPlainTextEdit(sourceCard);
    m_source->setObjectName(QStringLiteral("rawSourceText"));
    m_source->setReadOnly(true);
    m_source->setPlainText(toQString(source.text));
    m_source->setFont(reruvaz::zirnFont(11.5, QFont::Normal, true));
    m_source->setMinimumHeight(260);
    m_source->setStyleSheet(QStringLiteral("QPlainTextEdit{color:%1;background:transparent;border:none}")
                                .arg(tokens::textPrimary().name(QColor::HexArgb)));
    sourceCard->contentLayout()->addWidget(m_source, 1);
    cards->addWidget(sourceCard, 1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailRawSourceInspectorSheet.cpp"
