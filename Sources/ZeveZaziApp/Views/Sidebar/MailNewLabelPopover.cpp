#include "ZeveZaziApp/Views/Sidebar/MailNewLabelPopover.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailControlValues.h"
#include "ZeveZaziApp/Views/Common/MailPopover.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"

namespace zevezazi {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;

QColor swatchColour(std::string_view hex) { return mailcontrols::mailColor(hex); }

// One choice of the form: a colour circle or a symbol box.
class ChoiceButton final : public QAbstractButton {
public:
    ChoiceButton(std::string colourHex, std::string symbol, bool selected, QColor selectedFill, QWidget* parent)
        : QAbstractButton(parent)
        , m_colour(swatchColour(colourHex))
        , m_symbol(std::move(symbol))
        , m_selected(selected)
        , m_selectedFill(selectedFill)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(m_symbol.empty() ? QSize(20, 20) : QSize(24, 24));
        setProperty("selected", selected);
        // Shows no text: screen readers read the colour or the symbol it stands for.
        setAccessibleName(QString::fromStdString(m_symbol.empty() ? colourHex : m_symbol));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        if (m_symbol.empty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_colour);
            p.drawEllipse(box);
            if (m_selected) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(Qt::white, 2));
                p.drawEllipse(box.adjusted(1, 1, -1, -1));
            }
            return;
        }
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        p.fillPath(path, m_selected ? m_selectedFill : Tokens::surface2());
        p.drawPixmap(QPointF(6, 6),
            reruvaz::ZirnSymbols::pixmap(
                m_symbol, m_selected ? QColor(Qt::black) : QColor(Qt::white), 12, devicePixelRatioF()));
    }

private:
    QColor m_colour;
    std::string m_symbol;
    bool m_selected;
    QColor m_selectedFill;
};

} // namespace

MailNewLabelPopover::MailNewLabelPopover(
    std::shared_ptr<DuruVuvezoViewModel> viewModel, MailSidebarUIState& uiState, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_viewModel(std::move(viewModel))
    , m_uiState(uiState)
{
    setObjectName(QStringLiteral("newLabelPopover"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(260);
    const auto language = *m_viewModel->language;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(reruvaz::zirnPlainLabel(toQString(reruvaz::zirnText("New Label", "Yeni Etiket", language)),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::Bold), Qt::white));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("newLabelName"));
    reruvaz::zirnGlassInputField(m_name, 7, 9, 6);
    m_name->setPlaceholderText(toQString(reruvaz::zirnText("Label name…", "Etiket adı…", language)));
    // Return creates nothing; only the button does.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_uiState.newLabelName = text.toStdString();
        updateCreateEnabled();
    });
    layout->addWidget(m_name);
    m_choices = new QWidget(this);
    layout->addWidget(m_choices);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* create = new reruvaz::ZirnPrimaryButton(toQString(reruvaz::zirnText("Create", "Oluştur", language)), this);
    create->setObjectName(QStringLiteral("newLabelCreate"));
    create->setDisabledReason(
        toQString(reruvaz::zirnText("Enter a label name first", "Önce bir etiket adı girin", language)));
    connect(create, &QAbstractButton::clicked, this, [this] {
        const std::string name = m_uiState.newLabelName; // as typed; the view model trims it
        m_viewModel->createLabel(name, m_uiState.newLabelColorHex, m_uiState.newLabelSymbol);
        hide();
    });
    m_create = create;
    bottom->addWidget(create);
    layout->addLayout(bottom);
    rebuildChoices();
}

void MailNewLabelPopover::rebuildChoices()
{
    delete m_choices->layout();
    // Off screen at once: the swatch whose click started this is deleted once it has returned.
    for (QWidget* child : m_choices->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto* rows = new QVBoxLayout(m_choices);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    auto* colours = new QHBoxLayout;
    colours->setSpacing(6);
    for (const std::string_view hex : MailLabel::paletteHexSwatches) {
        auto* swatch = new ChoiceButton(std::string(hex), {}, hex == m_uiState.newLabelColorHex, {}, m_choices);
        swatch->setObjectName(QStringLiteral("swatch-") + toQString(hex));
        swatch->setAccessibleName(toQString(mailcontrols::swatchName(hex, *m_viewModel->language)));
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] {
            m_uiState.newLabelColorHex = std::string(hex);
            rebuildChoices();
        });
        colours->addWidget(swatch);
    }
    colours->addStretch(1);
    rows->addLayout(colours);
    auto* symbols = new QHBoxLayout;
    symbols->setSpacing(6);
    for (const std::string& symbol : MailSidebarView::labelSymbols()) {
        auto* choice = new ChoiceButton(m_uiState.newLabelColorHex, symbol, symbol == m_uiState.newLabelSymbol,
            swatchColour(m_uiState.newLabelColorHex), m_choices);
        choice->setObjectName(QStringLiteral("symbol-") + toQString(symbol));
        connect(choice, &QAbstractButton::clicked, this, [this, symbol] {
            m_uiState.newLabelSymbol = symbol;
            rebuildChoices();
        });
        symbols->addWidget(choice);
    }
    symbols->addStretch(1);
    rows->addLayout(symbols);
}

void MailNewLabelPopover::updateCreateEnabled()
{
    m_create->setEnabled(!reruvaz::text::trimWhitespaceAndNewlines(m_uiState.newLabelName).empty());
}

void MailNewLabelPopover::showBelow(QWidget* anchor)
{
    m_name->setText(toQString(m_uiState.newLabelName));
    updateCreateEnabled();
    rebuildChoices();
    adjustSize();
    // Its right edge under the control's, which sits at the sidebar's right.
    move(MailPopover::placement(*anchor, size(), anchor->mapToGlobal(QPoint(anchor->width(), 0)).x() - width()));
    show();
    m_name->setFocus();
}

void MailNewLabelPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.setClipPath(shape);
    reruvaz::ZirnGroundBackground::paint(p, QRectF(rect()), reruvaz::ZirnProductPalette::deepCobalt);
}

void MailNewLabelPopover::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    reruvaz::zirnCutCornersWithoutCompositor(this, 12);
}

void MailNewLabelPopover::hideEvent(QHideEvent* event)
{
    // Closed from outside or by Create: the flag follows.
    m_uiState.showNewLabelPopover = false;
    QFrame::hideEvent(event);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailNewLabelPopover.cpp"
