#include "ReruVaz/Design/Sheets/ZirnFeedbackSheet.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"
#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFileDialogs.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Menus/ZirnLanguagePicker.h"
#include "ReruVaz/Design/Sheets/ZirnFeedbackButton.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"
#include "ReruVaz/Feedback/ZirnFeedbackError.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

namespace {

using ZirnViewParts::qs;

QString rgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

std::string lowerASCII(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// The accent-filled button of the submit row and the receipt: white semibold text, and a small
// spinner before it while busy.
class AccentButton final : public QAbstractButton {
public:
    AccentButton(QColor accent, const QString& label, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_accent(accent)
    {
        setText(label);
        setFont(zirnFont(ZirnTextStyle::callout, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setBusy(bool busy)
    {
        if (m_busy == busy)
            return;
        m_busy = busy;
        updateGeometry();
        update();
    }
    bool isBusy() const { return m_busy; }
    void advance()
    {
        m_angle = (m_angle + 30) % 360;
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        qreal width = metrics.horizontalAdvance(text()) + 2 * 14;
        if (m_busy)
            width += spinnerSide() + 6;
        return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 2 * 7)) };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_accent;
        if (!isEnabled())
            fill = withOpacity(fill, 0.55);
        else if (isDown())
            fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        const QFontMetricsF metrics(font());
        qreal x = 14;
        if (m_busy) {
            const qreal side = spinnerSide();
            const QRectF ring(x, (height() - side) / 2.0, side, side);
            painter.setPen(QPen(QColor(255, 255, 255, 220), 2, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(ring.adjusted(1, 1, -1, -1), -m_angle * 16, 270 * 16);
            x += side + 6;
        }
        painter.setPen(isEnabled() ? Qt::white : QColor(255, 255, 255, 170));
        painter.setFont(font());
        const QRectF textRect(x, 0, width() - x - 14, height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    qreal spinnerSide() const { return 14; }

    QColor m_accent;
    bool m_busy = false;
    int m_angle = 0;
};

// A kind of feedback: its symbol and title on a rounded tile; the selected tile is brighter and
// stroked in the accent colour.
class KindTile final : public QAbstractButton {
public:
    KindTile(ZirnFeedbackKind kind, QColor accent, ZirnLanguage language, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_kind(kind)
        , m_accent(accent)
    {
        setText(qs(title(kind, language)));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(10);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(zirnFont(ZirnTextStyle::caption, QFont::DemiBold));
        return { static_cast<int>(std::ceil(10 + 13 + 8 + metrics.horizontalAdvance(text()) + 10)),
            static_cast<int>(std::ceil(std::max<qreal>(metrics.height(), 15) + 2 * 8)) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(shape, selected ? ZirnGlassTokens::surface3() : ZirnGlassTokens::surface1());
        painter.setPen(QPen(selected ? withOpacity(m_accent, 0.85) : ZirnGlassTokens::borderSubtle(), 1));
        painter.drawPath(shape);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int side = 15;
        const int symbolX = rtl ? width() - 10 - side : 10;
        painter.drawPixmap(symbolX, (height() - side) / 2,
            ZirnSymbols::pixmap(
                symbolName(m_kind), selected ? m_accent : ZirnGlassTokens::textSecondary(), side, devicePixelRatioF()));
        const QFont font = zirnFont(ZirnTextStyle::caption, selected ? QFont::DemiBold : QFont::Medium);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const int textStart = 10 + side + 8;
        const QRect textRect = rtl ? QRect(10, 0, width() - textStart - 10, height())
                                   : QRect(textStart, 0, width() - textStart - 10, height());
        painter.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
            QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    ZirnFeedbackKind m_kind;
    QColor m_accent;
};

// A decoded thumbnail, drawn clipped to a rounded rectangle; never decodes anything itself.
class ThumbnailPicture final : public QWidget {
public:
    ThumbnailPicture(QImage image, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setFixedSize(112, 68);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

ZirnGlassButton* glassButton(const QString& label, std::string_view symbol)
{
    auto* button = new ZirnGlassButton(label);
    if (!symbol.empty())
        button->setSymbol(std::string(symbol));
    button->setLabelFont(zirnFont(ZirnTextStyle::caption));
    return button;
}

QLabel* captionHeading(const QString& text)
{
    return zirnPlainLabel(text, zirnFont(ZirnTextStyle::caption, QFont::DemiBold), ZirnGlassTokens::textSecondary());
}

QWidget* labelledColumn(QLabel* label, QWidget* field)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label);
    layout->addWidget(field);
    return column;
}

} // namespace

// ---- Intake --------------------------------------------------------------------------------

namespace ZirnFeedbackIntake {

std::string imageMimeType(std::string_view bytes, std::string_view filename)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    const auto dot = filename.rfind('.');
    const auto slash = filename.find_last_of("/");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "image/png";
    const std::string extension = lowerASCII(filename.substr(dot + 1));
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "webp")
        return "image/webp";
    if (extension == "gif")
        return "image/gif";
    return "image/png";
}

namespace {

bool withinLimits(const QSize& size)
{
    return size.isValid() && size.width() > 0 && size.height() > 0 && size.width() <= maxImageSide
        && size.height() <= maxImageSide && static_cast<std::int64_t>(size.width()) * size.height() <= maxImagePixels;
}

// Decodes the bytes after checking the size their header announces; a null image otherwise.
QImage decodeChecked(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!withinLimits(size))
        return {};
    return reader.read();
}

} // namespace

QImage thumbnail(const QByteArray& bytes, QSize target, qreal devicePixelRatio)
{
    if (target.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!withinLimits(size))
        return {};
    const QSize pixels = (QSizeF(target) * devicePixelRatio).toSize();
    // Scale to fill, then crop the middle: decoding straight to the scaled size where the format
    // can (JPEG); otherwise a quick halving close to the size before the smooth step. Other
    // readers that take a scaled size (PNG) decode it whole and scale it smoothly in one step,
    // a third more than the decode itself for a large screenshot.
    const QSize filled = size.scaled(pixels, Qt::KeepAspectRatioByExpanding);
    if (reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(filled);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > 4 * filled.width() && image.height() > 4 * filled.height())
        image = image.scaled(filled * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (image.size() != filled)
        image = image.scaled(filled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.copy(
        QRect(QPoint((filled.width() - pixels.width()) / 2, (filled.height() - pixels.height()) / 2), pixels));
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

std::optional<std::vector<std::uint8_t>> clipboardPNG(const QMimeData* data)
{
    if (!data)
        return std::nullopt;
    const auto toVector = [](const QByteArray& bytes) {
        return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
    };
    if (data->hasFormat(QStringLiteral("image/png"))) {
        const QByteArray png = data->data(QStringLiteral("image/png"));
        if (!png.isEmpty())
            return toVector(png);
    }
    QImage image;
    for (const QString& format : data->formats()) {
        if (!format.startsWith(QStringLiteral("image/")))
            continue;
        image = decodeChecked(data->data(format));
        if (!image.isNull())
            break;
    }
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return toVector(png);
}

} // namespace ZirnFeedbackIntake

// ---- Sheet ---------------------------------------------------------------------------------

ZirnFeedbackSheet::ZirnFeedbackSheet(std::string appName, ZirnAppVersion version, ZirnProductPalette palette,
    ZirnLanguage language, std::optional<std::string> baseURL, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_appName(std::move(appName))
    , m_version(std::move(version))
    , m_palette(palette)
    , m_language(language)
    , m_baseURL(std::move(baseURL))
    , m_onClose(std::move(onClose))
    , m_state(std::make_shared<ZirnFeedbackSheetState>())
    , m_changed(std::make_shared<std::function<void()>>([this] { refresh(); }))
{
    // The submission reports back through the main actor.
    if (!MainActor::isInstalled())
        MainActor::install(std::make_shared<QtMainActorBackend>());

    setLayoutDirection(zirnLayoutDirection(language));
    setMinimumSize(560, 540);
    setAttribute(Qt::WA_StyledBackground, false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    zirnMakeScrollPane(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildHeader());
    m_faces = new QStackedWidget;
    m_faces->addWidget(buildForm());
    m_faces->addWidget(buildReceipt());
    column->addWidget(m_faces);
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget() turns the background on; the ground shows through instead.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
    m_scroll = scroll;

    if (m_onClose) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, [this] { m_onClose(); });
    }

    m_spin = new QTimer(this);
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] { static_cast<AccentButton*>(m_submit)->advance(); });
    refresh();
    // Typing starts in the first field; the window would give the focus to the close button, the
    // first Tab stop, where Space or Return pressed at once closes the form.
    m_email->setFocus();
}

ZirnFeedbackSheet::~ZirnFeedbackSheet()
{
    // A submission still under way finds no sheet to redraw.
    *m_changed = nullptr;
}

void ZirnFeedbackSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ZirnGroundBackground::paint(painter, QRectF(rect()), m_palette);
}

QString ZirnFeedbackSheet::text(const char* en, const char* tr) const { return qs(zirnText(en, tr, m_language)); }

QWidget* ZirnFeedbackSheet::buildHeader()
{
    const auto identity = appIdentity::resolve(m_appName);
    auto* header = new ZirnSheetHeader(
        new ZirnBrandMark(28, identity ? ZirnBrandMark::Style::app(*identity) : ZirnBrandMark::Style::currentApp()),
        { .margins = {},
            .spacing = 12,
            .titleFont = zirnFont(16, QFont::Bold),
            .wrapsTitle = true,
            .hasSubtitle = true,
            .subtitleGap = 4,
            .titlesStretch = 1,
            .alignsTop = true,
            .closeLook = ZirnSheetHeader::CloseLook::bare },
        m_language);
    header->title()->setText(text("We continuously improve our programs by listening to you",
        "Sizi dinleyerek programlarımızı sürekli geliştiriyoruz"));
    header->subtitle()->setText(qs(zirnText("Spotted a bug in " + m_appName
            + ", have a feature wish, or a new app idea? Share your email and an optional screenshot.",
        m_appName
            + " içinde bir hata mı gördünüz, özellik öneriniz ya da yeni bir program fikriniz mi var? E-postanız ve "
              "ekran görüntüsüyle bize yazın.",
        m_language)));
    if (m_onClose) {
        m_close = header->addCloseButton([this] { m_onClose(); });
        m_close->setObjectName(QStringLiteral("closeButton"));
    }
    return header;
}

QWidget* ZirnFeedbackSheet::buildForm()
{
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildKindCard());
    column->addWidget(buildFieldsCard());
    column->addWidget(buildScreenshotsCard());

    auto* banner = new ZirnRoundedFill(withOpacity(ZirnGlassTokens::danger(), 0.22), 10);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->setSpacing(8);
    auto* warning = new QLabel;
    warning->setPixmap(
        ZirnSymbols::pixmap("exclamationmark.triangle.fill", ZirnGlassTokens::warning(), 14, devicePixelRatioF()));
    bannerRow->addWidget(warning, 0, Qt::AlignTop);
    m_bannerText = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), Qt::white, true);
    m_bannerText->setObjectName(QStringLiteral("errorBanner"));
    bannerRow->addWidget(m_bannerText, 1);
    m_banner = banner;
    column->addWidget(banner);

    column->addWidget(buildSubmitRow());
    return form;
}

QWidget* ZirnFeedbackSheet::buildKindCard()
{
    auto* card = new ZirnGlassCard(14, 14);
    auto* column = card->contentLayout();
    column->setSpacing(10);
    column->addWidget(captionHeading(text("What is this about?", "Konu türü")));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(8);
    int index = 0;
    for (const ZirnFeedbackKind kind : allFeedbackKinds()) {
        auto* tile = new KindTile(kind, palette::accentColor(m_palette), m_language);
        tile->setObjectName(QStringLiteral("kind-")
            + QString::fromUtf8(toRaw(kind).data(), static_cast<qsizetype>(toRaw(kind).size())));
        connect(tile, &QAbstractButton::clicked, this, [this, kind] {
            m_state->kind = kind;
            refresh();
        });
        grid->addWidget(tile, index / 2, index % 2);
        m_tiles.emplace_back(kind, tile);
        ++index;
    }
    column->addLayout(grid);
    return card;
}

QWidget* ZirnFeedbackSheet::buildFieldsCard()
{
    auto* card = new ZirnGlassCard(14, 14);
    auto* column = card->contentLayout();
    column->setSpacing(12);
    const auto field = [](const QString& placeholder) {
        auto* edit = new QLineEdit;
        zirnGlassInputField(edit, 6, 8, 5);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    m_email = field(text("you@example.com", "ornek@eposta.com.tr"));
    m_email->setObjectName(QStringLiteral("email"));
    m_name = field(text("Optional", "Opsiyonel"));
    m_name->setObjectName(QStringLiteral("senderName"));
    m_subject = field(text("Summarize in one line…", "Konuyu tek cümlede özetleyin…"));
    m_subject->setObjectName(QStringLiteral("subject"));
    connect(
        m_email, &QLineEdit::textChanged, this, [this](const QString& value) { m_state->email = value.toStdString(); });
    connect(m_name, &QLineEdit::textChanged, this,
        [this](const QString& value) { m_state->senderName = value.toStdString(); });
    connect(m_subject, &QLineEdit::textChanged, this,
        [this](const QString& value) { m_state->subject = value.toStdString(); });

    auto* pair = new QHBoxLayout;
    pair->setSpacing(10);
    pair->addWidget(labelledColumn(captionHeading(text("Your Email *", "E-posta Adresiniz *")), m_email), 1);
    pair->addWidget(labelledColumn(captionHeading(text("Name (optional)", "Adınız (opsiyonel)")), m_name), 1);
    column->addLayout(pair);
    column->addWidget(labelledColumn(captionHeading(text("Short Title *", "Kısa Başlık *")), m_subject));

    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFont(zirnFont(13));
    m_message->setMinimumHeight(105);
    m_message->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; "
                                            "border-radius: 8px; padding: 5px; }")
                                 .arg(rgba(ZirnGlassTokens::textPrimary()), rgba(ZirnGlassTokens::surface1()),
                                     rgba(ZirnGlassTokens::borderSubtle())));
    connect(m_message, &QPlainTextEdit::textChanged, this,
        [this] { m_state->message = m_message->toPlainText().toStdString(); });
    column->addWidget(labelledColumn(captionHeading(text("Details *", "Detaylar / Fikriniz *")), m_message));
    return card;
}

QWidget* ZirnFeedbackSheet::buildScreenshotsCard()
{
    auto* card = new ZirnGlassCard(14, 14);
    auto* column = card->contentLayout();
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->addWidget(
        zirnSymbolLabel(text("Screenshots (optional, up to 5)", "Ekran Görüntüleri (opsiyonel, en fazla 5)"),
            "photo.on.rectangle.angled", zirnFont(ZirnTextStyle::caption, QFont::DemiBold), Qt::white),
        1);
    m_paste = glassButton(text("Paste Clipboard", "Panodan Yapıştır"), "doc.on.clipboard");
    m_paste->setObjectName(QStringLiteral("paste"));
    m_choose = glassButton(text("Choose Image…", "Görsel Seç…"), "plus.circle");
    m_choose->setObjectName(QStringLiteral("choose"));
    connect(m_paste, &QAbstractButton::clicked, this, [this] { pasteFromClipboard(); });
    connect(m_choose, &QAbstractButton::clicked, this, [this] { pickScreenshotsFromDisk(); });
    heading->addWidget(m_paste);
    heading->addWidget(m_choose);
    column->addLayout(heading);

    m_hint = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption2), ZirnGlassTokens::textSecondary(), true);
    m_hint->setObjectName(QStringLiteral("statusHint"));
    column->addWidget(m_hint);

    auto* strip = new QScrollArea;
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->viewport()->setAutoFillBackground(false);
    zirnMakeScrollPane(strip, Qt::NoFocus);
    auto* stripContent = new QWidget;
    stripContent->setAutoFillBackground(false);
    m_stripRow = new QHBoxLayout(stripContent);
    m_stripRow->setContentsMargins(0, 0, 0, 0);
    m_stripRow->setSpacing(10);
    m_stripRow->addStretch(1);
    strip->setWidget(stripContent);
    stripContent->setAutoFillBackground(false);
    strip->setFixedHeight(68 + 2 * 6 + 4 + QFontMetrics(zirnFont(ZirnTextStyle::caption)).height() + 6);
    m_strip = strip;
    column->addWidget(strip);
    return card;
}

QWidget* ZirnFeedbackSheet::buildSubmitRow()
{
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_browser = glassButton(text("Open in Browser", "Tarayıcıda Aç"), "safari");
    m_browser->setObjectName(QStringLiteral("openInBrowser"));
    connect(m_browser, &QAbstractButton::clicked, this, [this] { openInBrowser(); });
    row->addWidget(m_browser);
    row->addStretch(1);
    row->addWidget(zirnPlainLabel(qs(m_appName) + QStringLiteral(" v") + qs(m_version.shortVersion),
        zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), ZirnGlassTokens::textMuted()));
    auto* submit = new AccentButton(palette::accentColor(m_palette), text("Send Feedback", "Geri Bildirimi Gönder"));
    submit->setObjectName(QStringLiteral("submit"));
    connect(submit, &QAbstractButton::clicked, this, [this] { submitFeedback(); });
    m_submit = submit;
    row->addWidget(submit);
    return rowWidget;
}

QWidget* ZirnFeedbackSheet::buildReceipt()
{
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    auto* card = new ZirnGlassCard(20, 14);
    m_receiptColumn = card->contentLayout();
    m_receiptColumn->setSpacing(12);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    auto* seal = new QLabel;
    seal->setPixmap(ZirnSymbols::pixmap("checkmark.seal.fill", ZirnGlassTokens::success(), 22, devicePixelRatioF()));
    title->addWidget(seal);
    title->addWidget(zirnPlainLabel(text("Thank you for sharing!", "Zaman ayırıp yazdığınız için teşekkürler!"),
                         zirnFont(ZirnTextStyle::headline), Qt::white, true),
        1);
    m_receiptColumn->addLayout(title);

    m_receiptMessage = zirnPlainLabel({}, zirnFont(ZirnTextStyle::callout), ZirnGlassTokens::textSecondary(), true);
    m_receiptMessage->setObjectName(QStringLiteral("receiptMessage"));
    m_receiptColumn->addWidget(m_receiptMessage);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    auto* chip = new ZirnRoundedFill(ZirnGlassTokens::surface2(), 8);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 5, 10, 5);
    m_receiptReference = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption, QFont::Bold, true), Qt::white);
    m_receiptReference->setObjectName(QStringLiteral("receiptReference"));
    m_receiptReference->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chipRow->addWidget(m_receiptReference);
    chips->addWidget(chip);
    m_receiptAttachments = zirnPlainLabel({}, zirnFont(ZirnTextStyle::caption), ZirnGlassTokens::textSecondary());
    m_receiptAttachments->setObjectName(QStringLiteral("receiptAttachments"));
    chips->addWidget(m_receiptAttachments);
    chips->addStretch(1);
    m_receiptColumn->addLayout(chips);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    m_sendAnother = glassButton(text("Send Another Note", "Yeni Bildirim Gönder"), {});
    m_sendAnother->setObjectName(QStringLiteral("sendAnother"));
    connect(m_sendAnother, &QAbstractButton::clicked, this, [this] { sendAnotherNote(); });
    actions->addWidget(m_sendAnother);
    actions->addStretch(1);
    if (m_onClose) {
        auto* done = new AccentButton(palette::accentColor(m_palette), text("Done", "Tamam"));
        done->setFont(zirnFont(ZirnTextStyle::caption, QFont::DemiBold));
        done->setObjectName(QStringLiteral("done"));
        connect(done, &QAbstractButton::clicked, this, [this] { m_onClose(); });
        actions->addWidget(done);
        m_done = done;
    }
    m_receiptColumn->addLayout(actions);
    holderColumn->addWidget(card);
    holderColumn->addStretch(1);
    return holder;
}

void ZirnFeedbackSheet::submitFeedback()
{
    m_state->errorMessage.reset();
    m_state->isSubmitting = true;
    refresh();

    // What the form holds now is what is sent; later edits do not reach this submission.
    struct Snapshot {
        std::string appName;
        ZirnAppVersion version;
        ZirnLanguage language;
        std::optional<std::string> baseURL;
        ZirnFeedbackKind kind;
        std::string email, senderName, subject, message;
        std::vector<ZirnFeedbackScreenshot> screenshots;
    };
    auto snapshot = std::make_shared<Snapshot>(Snapshot { m_appName, m_version, m_language, m_baseURL, m_state->kind,
        m_state->email, m_state->senderName, m_state->subject, m_state->message, m_state->screenshots });
    std::weak_ptr<ZirnFeedbackSheetState> state = m_state;
    std::weak_ptr<std::function<void()>> changed = m_changed;

    WorkerPool::shared().post([snapshot, state, changed] {
        std::optional<ZirnFeedbackReceipt> receipt;
        std::optional<ZirnFeedbackError> failure;
        try {
            const auto& s = *snapshot;
            receipt
                = ZirnFeedbackService::submit(s.appName, s.version, s.kind, s.email, s.senderName, s.subject, s.message,
                    s.screenshots, s.language, s.baseURL ? std::optional<std::string_view>(*s.baseURL) : std::nullopt);
        } catch (const ZirnFeedbackError& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = ZirnFeedbackError::networkFailure(error.what());
        }
        MainActor::post([state, changed, receipt = std::move(receipt), failure = std::move(failure)] {
            const auto held = state.lock();
            if (!held)
                return;
            held->isSubmitting = false;
            if (receipt)
                held->receipt = *receipt;
            else if (failure)
                held->errorMessage = failure->description(language::current());
            if (const auto redraw = changed.lock(); redraw && *redraw)
                (*redraw)();
        });
    });
}

void ZirnFeedbackSheet::pasteFromClipboard()
{
    m_state->errorMessage.reset();
    if (m_state->screenshots.size() >= ZirnFeedbackService::maxScreenshots) {
        m_state->errorMessage
            = ZirnFeedbackError::tooManyScreenshots(static_cast<int>(ZirnFeedbackService::maxScreenshots))
                  .description(language::current());
        refresh();
        return;
    }
    auto png = ZirnFeedbackIntake::clipboardPNG(QGuiApplication::clipboard()->mimeData());
    if (!png) {
        m_state->statusHint = zirnText(
            "No image found on the clipboard right now. Take a screenshot first, then click Paste.",
            "Panoda görsel bulunamadı. Önce ekran görüntüsü alıp ardından Panodan Yapıştır'a tıklayın.", m_language);
    } else if (png->size() > ZirnFeedbackService::maxScreenshotBytes) {
        m_state->errorMessage = ZirnFeedbackError::screenshotTooLarge(
            static_cast<int>(ZirnFeedbackService::maxScreenshotBytes / (1024 * 1024)))
                                    .description(language::current());
    } else {
        addScreenshot(ZirnFeedbackScreenshot::fromClipboardPNG(std::move(*png)));
        m_state->statusHint
            = zirnText("Screenshot pasted from clipboard.", "Panodaki ekran görüntüsü eklendi.", m_language);
    }
    refresh();
}

void ZirnFeedbackSheet::pickScreenshotsFromDisk()
{
    m_state->errorMessage.reset();
    refresh();
    QFileDialog dialog(this, text("Choose Image…", "Görsel Seç…"));
    ZirnFileDialogs::prepare(dialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(text("Images", "Görseller") + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif)"));
    dialog.setObjectName(QStringLiteral("screenshotDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    addScreenshotFiles(dialog.selectedFiles());
}

void ZirnFeedbackSheet::addScreenshotFiles(const QStringList& paths)
{
    m_state->errorMessage.reset();
    const auto tooLarge = [] {
        return ZirnFeedbackError::screenshotTooLarge(
            static_cast<int>(ZirnFeedbackService::maxScreenshotBytes / (1024 * 1024)))
            .description(language::current());
    };
    for (const QString& path : paths) {
        if (m_state->screenshots.size() >= ZirnFeedbackService::maxScreenshots) {
            m_state->errorMessage
                = ZirnFeedbackError::tooManyScreenshots(static_cast<int>(ZirnFeedbackService::maxScreenshots))
                      .description(language::current());
            break;
        }
        const QString name = QFileInfo(path).fileName();
        // Bounded: a regular file only (a FIFO would never end), refused above the limit before
        // anything is read, and never more than the limit and one byte taken in.
        auto bytes = readFileBytes(std::filesystem::path(path.toStdString()), ZirnFeedbackService::maxScreenshotBytes);
        if (!bytes) {
            if (bytes.error() == std::make_error_code(std::errc::file_too_large)) {
                m_state->errorMessage = tooLarge();
                continue;
            }
            const std::string reason = bytes.error() == std::make_error_code(std::errc::invalid_argument)
                ? zirnText("it is not a regular file", "normal bir dosya değil", m_language)
                : bytes.error().message();
            m_state->statusHint
                = zirnText("“" + name.toStdString() + "” could not be read (" + reason + "). Choose another image.",
                    "“" + name.toStdString() + "” okunamadı (" + reason + "). Başka bir görsel seçin.", m_language);
            continue;
        }
        if (bytes->empty()) {
            m_state->statusHint = zirnText("“" + name.toStdString() + "” is empty. Choose another image.",
                "“" + name.toStdString() + "” boş. Başka bir görsel seçin.", m_language);
            continue;
        }
        const std::string filename = name.toStdString();
        std::string type = ZirnFeedbackIntake::imageMimeType(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), filename);
        // Kept as read: a copy of a 5 MB screenshot into fresh pages cost 11 ms, a fifth of the intake.
        addScreenshot(ZirnFeedbackScreenshot { Uuid::random(), filename, std::move(type), std::move(*bytes) });
    }
    refresh();
}

void ZirnFeedbackSheet::addScreenshot(ZirnFeedbackScreenshot screenshot)
{
    // Read in place: the screenshot keeps its bytes while the thumbnail is made.
    const QByteArray bytes = QByteArray::fromRawData(
        reinterpret_cast<const char*>(screenshot.data.data()), static_cast<qsizetype>(screenshot.data.size()));
    m_decoded[screenshot.id] = ZirnFeedbackIntake::thumbnail(bytes, QSize(112, 68), devicePixelRatioF());
    m_state->screenshots.push_back(std::move(screenshot));
}

void ZirnFeedbackSheet::removeScreenshot(const Uuid& id)
{
    std::erase_if(m_state->screenshots, [&](const ZirnFeedbackScreenshot& shot) { return shot.id == id; });
    m_decoded.erase(id);
    refresh();
}

void ZirnFeedbackSheet::sendAnotherNote()
{
    m_state->receipt.reset();
    m_state->subject.clear();
    m_state->message.clear();
    m_state->screenshots.clear();
    m_decoded.clear();
    m_state->errorMessage.reset();
    refresh();
}

void ZirnFeedbackSheet::openInBrowser()
{
    m_browserHint = zirnOpenFeedbackPage(m_appName, m_version, m_state->kind, m_language,
        m_baseURL ? std::optional<std::string_view>(*m_baseURL) : std::nullopt);
    if (!m_browserHint.isEmpty())
        QToolTip::showText(m_browser->mapToGlobal(QPoint(0, m_browser->height())), m_browserHint, m_browser);
}

QAbstractButton* ZirnFeedbackSheet::kindTile(ZirnFeedbackKind kind) const
{
    for (const auto& [tileKind, tile] : m_tiles)
        if (tileKind == kind)
            return tile;
    return nullptr;
}

bool ZirnFeedbackSheet::isErrorBannerShown() const { return !m_banner->isHidden(); }
bool ZirnFeedbackSheet::isSpinnerShown() const { return static_cast<AccentButton*>(m_submit)->isBusy(); }
bool ZirnFeedbackSheet::isReceiptShown() const { return m_faces->currentIndex() == 1; }

std::vector<std::pair<Uuid, QImage>> ZirnFeedbackSheet::thumbnails() const
{
    std::vector<std::pair<Uuid, QImage>> result;
    for (const auto& [id, widget] : m_thumbnailWidgets) {
        const auto found = m_decoded.find(id);
        result.emplace_back(id, found == m_decoded.end() ? QImage() : found->second);
    }
    return result;
}

QAbstractButton* ZirnFeedbackSheet::removeButton(const Uuid& id) const
{
    for (const auto& [shownId, widget] : m_thumbnailWidgets)
        if (shownId == id)
            return widget->findChild<QAbstractButton*>(QStringLiteral("remove"));
    return nullptr;
}

void ZirnFeedbackSheet::refresh()
{
    const auto& state = *m_state;
    for (const auto& [kind, tile] : m_tiles)
        tile->setChecked(kind == state.kind);
    const auto sync = [](QLineEdit* field, const std::string& value) {
        const QString wanted = qs(value);
        if (field->text() != wanted)
            field->setText(wanted);
    };
    sync(m_email, state.email);
    sync(m_name, state.senderName);
    sync(m_subject, state.subject);
    if (m_message->toPlainText().toStdString() != state.message)
        m_message->setPlainText(qs(state.message));

    m_hint->setVisible(state.statusHint.has_value());
    m_hint->setText(state.statusHint ? qs(*state.statusHint) : QString());
    const bool bannerComes = state.errorMessage.has_value() && m_banner->isHidden();
    m_banner->setVisible(state.errorMessage.has_value());
    m_bannerText->setText(state.errorMessage ? qs(*state.errorMessage) : QString());

    auto* submit = static_cast<AccentButton*>(m_submit);
    submit->setBusy(state.isSubmitting);
    // A focused button that turns disabled hands the focus on to the next control, and the scroll
    // area follows it to the close button at the top: the spinner and then the error beside the
    // button went out of sight, so a failed send looked like a click that did nothing. The focus
    // waits on the scroll area instead, which scrolls nowhere.
    if (state.isSubmitting && submit->hasFocus())
        m_scroll->setFocus(Qt::OtherFocusReason);
    submit->setEnabled(!state.isSubmitting);
    submit->setText(
        state.isSubmitting ? text("Sending…", "Gönderiliyor…") : text("Send Feedback", "Geri Bildirimi Gönder"));
    if (state.isSubmitting && !m_spin->isActive())
        m_spin->start();
    else if (!state.isSubmitting)
        m_spin->stop();

    refreshThumbnails();
    refreshReceipt();
    m_faces->setCurrentIndex(state.receipt ? 1 : 0);
    // A new error is brought into view with the button under it, wherever the form was scrolled.
    if (bannerComes) {
        QTimer::singleShot(0, this, [this] {
            if (!m_banner->isHidden()) {
                m_scroll->ensureWidgetVisible(m_submit, 0, 8);
                m_scroll->ensureWidgetVisible(m_banner, 0, 8);
            }
        });
    }
}

void ZirnFeedbackSheet::refreshThumbnails()
{
    const auto& shots = m_state->screenshots;
    bool same = shots.size() == m_thumbnailWidgets.size();
    for (std::size_t i = 0; same && i < shots.size(); ++i)
        same = shots[i].id == m_thumbnailWidgets[i].first;
    m_strip->setVisible(!shots.empty());
    if (same)
        return;
    for (auto& [id, widget] : m_thumbnailWidgets)
        delete widget;
    m_thumbnailWidgets.clear();
    int position = 0;
    for (const auto& shot : shots) {
        auto* tile = new ZirnRoundedFill(ZirnGlassTokens::surface1(), 10);
        tile->setFixedWidth(124);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        const auto found = m_decoded.find(shot.id);
        if (found != m_decoded.end() && !found->second.isNull())
            column->addWidget(new ThumbnailPicture(found->second));
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(zirnPlainLabel(qs(shot.formattedSize()), zirnFont(ZirnTextStyle::caption2, QFont::Normal, true),
            ZirnGlassTokens::textMuted()));
        row->addStretch(1);
        auto* remove = new ZirnSymbolButton("xmark.circle.fill", ZirnGlassTokens::danger(), 13);
        remove->setAccessibleName(text("Remove", "Kaldır"));
        remove->setObjectName(QStringLiteral("remove"));
        const Uuid id = shot.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] { removeScreenshot(id); });
        row->addWidget(remove);
        column->addLayout(row);
        m_stripRow->insertWidget(position++, tile);
        m_thumbnailWidgets.emplace_back(shot.id, tile);
    }
}

void ZirnFeedbackSheet::refreshReceipt()
{
    if (!m_state->receipt)
        return;
    const auto& receipt = *m_state->receipt;
    m_receiptMessage->setText(qs(receipt.message));
    m_receiptReference->setText(text("Reference", "Takip Kodu") + QStringLiteral(": ") + qs(receipt.referenceCode));
    m_receiptAttachments->setVisible(receipt.attachmentsCount >= 1);
    m_receiptAttachments->setText(receipt.attachmentsCount >= 1
            ? QStringLiteral("\U0001F4F7 ") + QString::number(receipt.attachmentsCount)
            : QString());
}

} // namespace reruvaz
