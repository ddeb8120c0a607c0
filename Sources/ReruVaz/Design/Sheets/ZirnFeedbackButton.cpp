#include "ReruVaz/Design/Sheets/ZirnFeedbackButton.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolTip>

#include <cmath>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

namespace {

constexpr std::string_view kSymbol = "bubble.left.and.exclamationmark.bubble.right";

// The compact look: the symbol alone on a surface2 capsule.
class CompactSymbolButton final : public QAbstractButton {
public:
    explicit CompactSymbolButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFont(zirnFont(10, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        const qreal side = QFontMetricsF(font()).height();
        return { static_cast<int>(std::ceil(side + 2 * 6.5)), static_cast<int>(std::ceil(side + 2 * 3)) };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        zirnPaintGlassShape(
            painter, rect(), height() / 2.0, ZirnGlassTokens::surface2(), ZirnGlassTokens::borderSubtle());
        const int side = static_cast<int>(std::lround(QFontMetricsF(font()).height()));
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
            ZirnSymbols::pixmap(kSymbol, ZirnGlassTokens::textSecondary(), side, devicePixelRatioF()));
    }
};

} // namespace

ZirnFeedbackButton::ZirnFeedbackButton(std::string appName, ZirnAppVersion version, ZirnFeedbackKind kind,
    ZirnLanguage language, ZirnFeedbackButtonStyle style, std::optional<std::string> baseURL, QWidget* parent)
    : QWidget(parent)
    , m_appName(std::move(appName))
    , m_version(std::move(version))
    , m_kind(kind)
    , m_language(language)
    , m_baseURL(std::move(baseURL))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const QString tip = tooltipText(language);
    if (style == ZirnFeedbackButtonStyle::compactIcon) {
        m_button = new CompactSymbolButton(this);
        m_button->setAccessibleName(tip);
    } else {
        auto* pill = new ZirnGlassButton(pillLabel(language), this);
        pill->setSymbol(std::string(kSymbol));
        pill->setLabelFont(zirnFont(ZirnTextStyle::caption, QFont::Medium));
        m_button = pill;
    }
    m_button->setToolTip(tip);
    row->addWidget(m_button);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QAbstractButton::clicked, this, [this] { open(); });
}

QString ZirnFeedbackButton::pillLabel(ZirnLanguage language)
{
    return QString::fromStdString(zirnText("Send Feedback & Ideas", "Geri Bildirim & Fikir Gönder", language));
}

void ZirnFeedbackButton::setLanguage(ZirnLanguage language)
{
    m_language = language;
    const QString tip = tooltipText(language);
    m_button->setToolTip(tip);
    if (auto* pill = qobject_cast<ZirnGlassButton*>(m_button))
        pill->setLabel(pillLabel(language));
    else
        m_button->setAccessibleName(tip);
}

QString ZirnFeedbackButton::tooltipText(ZirnLanguage language)
{
    return QString::fromStdString(zirnText("Listening to you — Report a bug or share an idea",
        "Sizi dinliyoruz — Hata bildir veya fikir paylaş", language));
}

QString zirnOpenFeedbackPage(std::string_view appName, const ZirnAppVersion& version, ZirnFeedbackKind kind,
    ZirnLanguage language, std::optional<std::string_view> baseURL)
{
    bool hadPage = false;
    bool started = false;
    ZirnFeedbackService::openInBrowser(appName, version, kind, language, baseURL, nullptr, [&](std::string_view url) {
        hadPage = true;
        started = ZirnWebBrowser::open(url);
        return started;
    });
    if (!hadPage)
        return QString::fromStdString(zirnText("The feedback page could not be opened: its address is not a web "
                                               "address. Check the feedback address setting.",
            "Geri bildirim sayfası açılamadı: adresi bir web adresi değil. Geri bildirim adresi ayarını kontrol edin.",
            language));
    if (!started)
        return QString::fromStdString(zirnText("The feedback page could not be opened: no browser could be started "
                                               "(xdg-open). Install xdg-utils or set a default browser.",
            "Geri bildirim sayfası açılamadı: tarayıcı başlatılamadı (xdg-open). xdg-utils paketini kurun veya "
            "varsayılan bir tarayıcı seçin.",
            language));
    return {};
}

void ZirnFeedbackButton::open()
{
    m_lastHint = zirnOpenFeedbackPage(m_appName, m_version, m_kind, m_language,
        m_baseURL ? std::optional<std::string_view>(*m_baseURL) : std::nullopt);
    if (m_lastHint.isEmpty())
        return;
    QToolTip::showText(m_button->mapToGlobal(QPoint(0, m_button->height())), m_lastHint, m_button);
}

} // namespace reruvaz
