#include "ReruVaz/UI/ZirnCreditsHeaderPill.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/UI/ZirnCreditsWalletPopover.h"
#include "ReruVaz/UI/ZirnToneColor.h"

namespace reruvaz {

using namespace ZirnViewParts;
namespace V = ZirnCreditsViewValues;

namespace {

constexpr qreal horizontalPadding = 9;
constexpr qreal verticalPadding = 4.5;
constexpr int dotSize = 7;
constexpr int markSize = 10;
constexpr int spacing = 5;

QFont labelFont() { return zirnFont(11.5, QFont::DemiBold, true); }

// Closes itself on a click outside (Qt::Popup) and tells the pill.
class PopoverWindow final : public ZirnCreditsWalletPopover {
public:
    using ZirnCreditsWalletPopover::ZirnCreditsWalletPopover;
    std::function<void()> onHidden;

protected:
    void hideEvent(QHideEvent* event) override
    {
        ZirnCreditsWalletPopover::hideEvent(event);
        if (onHidden)
            onHidden();
    }
};

} // namespace

ZirnCreditsHeaderPill::ZirnCreditsHeaderPill(
    ZirnCreditsAccountStore& store, const QColor& accentColor, std::optional<ZirnLanguage> language, QWidget* parent)
    : QAbstractButton(parent)
    , m_store(store)
    , m_accentColor(accentColor)
    , m_languageOverride(language)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ZirnCreditsHeaderPill::togglePopover);
    connect(&m_uiState, &ZirnLanguageAwareUIState::changed, this, &ZirnCreditsHeaderPill::update_);
    m_storeConnection = m_store.published.connect([weak = QPointer(this)](ZirnCreditsAccountStore::Field) {
        if (weak)
            weak->update_();
    });
    update_();
}

ZirnCreditsHeaderPill::~ZirnCreditsHeaderPill() { delete m_popover; }

ZirnLanguage ZirnCreditsHeaderPill::language() const { return m_languageOverride.value_or(language::current()); }

void ZirnCreditsHeaderPill::setLanguage(std::optional<ZirnLanguage> language)
{
    m_languageOverride = language;
    update_();
}

V::PillInputs ZirnCreditsHeaderPill::inputs() const
{
    return { m_store.isSignedIn(), m_store.profile(), m_store.budgetWarnings(), m_store.healthStatus() };
}

std::string ZirnCreditsHeaderPill::pillLabel() const { return V::pillLabel(inputs(), language()); }
std::string ZirnCreditsHeaderPill::tooltipText() const { return V::tooltipText(inputs(), language()); }

void ZirnCreditsHeaderPill::update_()
{
    setText(qs(pillLabel()));
    // Tooltips are read as rich text when they look like markup; an e-mail or a gateway message
    // must show as written.
    setToolTip(qs(tooltipText()).toHtmlEscaped());
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize ZirnCreditsHeaderPill::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    qreal width = horizontalPadding * 2 + dotSize + spacing + metrics.horizontalAdvance(text());
    if (V::warningMark(inputs()))
        width += spacing + markSize;
    return QSize(
        static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + verticalPadding * 2)));
}

void ZirnCreditsHeaderPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    const auto border = V::pillBorder(m_store.healthStatus());
    painter.setBrush(ZirnGlassTokens::surface2());
    painter.setPen(QPen(withOpacity(toneColor(border.tone), border.opacity), 1));
    painter.drawRoundedRect(bounds, radius, radius);

    qreal x = horizontalPadding;
    const qreal middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneColor(V::healthTone(m_store.healthStatus())));
    painter.drawEllipse(QRectF(x, middle - dotSize / 2.0, dotSize, dotSize));
    x += dotSize + spacing;
    painter.setFont(labelFont());
    painter.setPen(ZirnGlassTokens::textPrimary());
    const QFontMetricsF metrics(labelFont());
    const qreal textWidth = metrics.horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + spacing;
    if (const auto mark = V::warningMark(inputs())) {
        painter.drawPixmap(QRectF(x, middle - markSize / 2.0, markSize, markSize),
            ZirnSymbols::pixmap("exclamationmark.triangle.fill", toneColor(*mark), markSize, devicePixelRatioF()),
            QRectF());
    }
}

void ZirnCreditsHeaderPill::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    m_store.refreshIfStale(300);
}

void ZirnCreditsHeaderPill::togglePopover()
{
    if (m_popover && m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    delete m_popover;
    // Built anew at every opening, with the pill's resolved language.
    auto* window = new PopoverWindow(m_store, m_accentColor, language(), this);
    window->setWindowFlags(Qt::Popup);
    window->onHidden = [weak = QPointer(this)] {
        if (weak)
            weak->m_uiState.setPopoverPresented(false);
    };
    m_popover = window;
    m_uiState.setPopoverPresented(true);
    window->move(mapToGlobal(QPoint(width() / 2 - window->width() / 2, height() + 4)));
    window->show();
}

} // namespace reruvaz
