#include "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

using reruvaz::withOpacity;
using reruvaz::ZirnLanguage;
namespace tokens = reruvaz::ZirnGlassTokens;

namespace {

// The drop zone: a dashed rounded frame that lights up while a drag of local files hovers over it.
class MailPluginDropZone final : public QWidget {
public:
    MailPluginDropZone(QColor accent, std::function<bool(const QMimeData&)> onDrop)
        : m_accent(accent)
        , m_onDrop(std::move(onDrop))
    {
        setAcceptDrops(true);
        // 175 as drawn, and room for the description's three lines in Turkish.
        setMinimumHeight(205);
        setObjectName(QStringLiteral("pluginDropZone"));
    }

    bool targeted() const { return m_targeted; }
    std::function<void(bool)> onTargetedChanged;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (MailPluginDeveloperSDKTab::droppedFiles(*event->mimeData()).empty())
            return event->ignore();
        event->acceptProposedAction();
        setTargeted(true);
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        setTargeted(false);
        QWidget::dragLeaveEvent(event);
    }
    void dropEvent(QDropEvent* event) override
    {
        setTargeted(false);
        if (m_onDrop && m_onDrop(*event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal width = m_targeted ? 2.0 : 1.2;
        const QRectF shape = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPainterPath path;
        path.addRoundedRect(shape, 12, 12);
        painter.fillPath(path, m_targeted ? withOpacity(m_accent, 0.18) : tokens::surface1());
        QPen pen(m_targeted ? m_accent : tokens::borderSubtle(), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({ 7 / width, 5 / width });
        pen.setMiterLimit(10);
        painter.strokePath(path, pen);
    }

private:
    void setTargeted(bool targeted)
    {
        if (m_targeted == targeted)
            return;
        m_targeted = targeted;
        update();
        if (onTargetedChanged)
            onTargetedChanged(targeted);
    }

    QColor m_accent;
    std::function<bool(const QMimeData&)> m_onDrop;
    bool m_targeted = false;
};

// A starter template's button: its runtime tag above its title, accent-filled while chosen.
class MailTemplateTile final : public QAbstractButton {
public:
    MailTemplateTile(QString tag, QString title, QColor accent)
        : m_tag(std::move(tag))
        , m_title(std::move(title))
        , m_accent(accent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(m_title);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics tag(tagFont());
        const QFontMetrics title(titleFont());
        return { 160, 9 + tag.height() + 3 + 2 * title.height() + 9 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(path, isChecked() ? m_accent : tokens::surface2());
        const QRectF content = QRectF(rect()).adjusted(9, 9, -9, -9);
        painter.setFont(tagFont());
        painter.setPen(isChecked() ? QColor(Qt::black) : m_accent);
        const int tagHeight = QFontMetrics(tagFont()).height();
        painter.drawText(
            QRectF(content.left(), content.top(), content.width(), tagHeight), Qt::AlignLeft | Qt::AlignVCenter, m_tag);
        painter.setFont(titleFont());
        painter.setPen(isChecked() ? QColor(Qt::black) : QColor(Qt::white));
        const QRectF titleRect(content.left(), content.top() + tagHeight + 3, content.width(),
            content.bottom() - content.top() - tagHeight - 3);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_title);
    }

private:
    static QFont tagFont() { return reruvaz::zirnFont(9.5, QFont::Bold, true); }
    static QFont titleFont() { return reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::DemiBold); }

    QString m_tag;
    QString m_title;
    QColor m_accent;
};

QLineEdit* inputField(const QString& placeholder, bool monospaced)
{
    auto* field = new QLineEdit;
    reruvaz::zirnGlassInputField(field, 7, 10, 7);
    field->setFont(reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Normal, monospaced));
    field->setPlaceholderText(placeholder);
    return field;
}

QWidget* cardHeader(const QString& text, std::string_view symbol)
{
    return reruvaz::zirnSymbolLabel(
        text, symbol, reruvaz::zirnFont(reruvaz::ZirnTextStyle::subheadline, QFont::Bold), Qt::white);
}

} // namespace

MailPluginDeveloperSDKTab::MailPluginDeveloperSDKTab(
    DuruVuvezoViewModel& viewModel, std::function<void()> onPluginCreated, QColor accent, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_onPluginCreated(std::move(onPluginCreated))
    , m_accent(accent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(makeSheetScrollArea(column));
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(buildDropZone(), 1);
    top->addWidget(buildRemoteCard(), 1);
    column->addLayout(top);
    column->addWidget(buildStarterCard());
    column->addWidget(buildProtocolCard());
    column->addStretch(1);
}

bool MailPluginDeveloperSDKTab::isDropTargeted() const
{
    return static_cast<MailPluginDropZone*>(m_dropZone)->targeted();
}

QWidget* MailPluginDeveloperSDKTab::buildDropZone()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    auto* zone = new MailPluginDropZone(m_accent, [this](const QMimeData& data) { return handleDrop(data); });
    m_dropZone = zone;
    auto* layout = new QVBoxLayout(zone);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);
    auto* symbol = new QLabel;
    const auto paintSymbol = [this, symbol](bool targeted) {
        symbol->setPixmap(ZirnSymbols::pixmap("shippingbox.and.arrow.backward.fill",
            targeted ? QColor(Qt::white) : m_accent, 28, symbol->devicePixelRatioF()));
    };
    paintSymbol(false);
    zone->onTargetedChanged = paintSymbol;
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(zirnPlainLabel(zirnQText("Plug-and-Play Drop Zone", "Sürükle-Bırak Kurulum Alanı", lang),
                          zirnFont(ZirnTextStyle::subheadline, QFont::Bold), Qt::white),
        0, Qt::AlignHCenter);
    QLabel* text = zirnPlainLabel(
        zirnQText("Drop a .rureruzoridavu, .zip, plugin folder, or plugin.json here. ZipSlip & symlink "
                  "checks run automatically.",
            ".rureruzoridavu, .zip, eklenti klasörü veya plugin.json dosyasını buraya bırakın. ZipSlip ve "
            "symlink güvenliği otomatik doğrulanır.",
            lang),
        zirnFont(ZirnTextStyle::caption2), tokens::textSecondary(), true);
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);
    m_choose = new ZirnPrimaryButton(zirnQText("Choose Package or Folder…", "Paket veya Klasör Seç…", lang));
    m_choose->setObjectName(QStringLiteral("choosePackage"));
    connect(m_choose, &QAbstractButton::clicked, this, [this] { m_viewModel.presentInstallPluginPanel(); });
    layout->addWidget(m_choose, 0, Qt::AlignHCenter);
    return zone;
}

QWidget* MailPluginDeveloperSDKTab::buildRemoteCard()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    auto* card = new ZirnGlassCard(14, 12);
    card->setMinimumHeight(175);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(9);
    column->addWidget(
        cardHeader(zirnQText("Install from HTTPS URL", "HTTPS Adresinden Kur", lang), "arrow.down.doc.fill"));
    m_remoteURL = inputField(QStringLiteral("https://example.com/plugins/crm-open-logger.rureruzoridavu"), true);
    m_remoteURL->setObjectName(QStringLiteral("remoteURL"));
    column->addWidget(m_remoteURL);
    m_remoteSHA256 = inputField(
        zirnQText("Optional SHA-256 digest (64 hex chars)", "Opsiyonel SHA-256 özeti (64 hex karakter)", lang), true);
    m_remoteSHA256->setObjectName(QStringLiteral("remoteSHA256"));
    column->addWidget(m_remoteSHA256);
    auto* row = new QHBoxLayout;
    row->addWidget(zirnPlainLabel(zirnQText("HTTPS only · 15 MiB max", "Yalnızca HTTPS · Maks. 15 MiB", lang),
        zirnFont(ZirnTextStyle::caption2), tokens::textMuted()));
    row->addStretch(1);
    m_download = new ZirnPrimaryButton(zirnQText("Download & Install", "İndir & Kur", lang));
    m_download->setObjectName(QStringLiteral("downloadInstall"));
    m_download->setEnabled(false);
    m_download->setDisabledReason(zirnQText(
        "Enter an address that begins with https:// first", "Önce https:// ile başlayan bir adres girin", lang));
    // Only an address that begins with https:// can be sent; the package manager checks the rest.
    connect(m_remoteURL, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_download->setEnabled(text.trimmed().toLower().startsWith(QStringLiteral("https://")));
    });
    connect(m_download, &QAbstractButton::clicked, this, [this] {
        const std::string url = m_remoteURL->text().toStdString();
        const QString digest = m_remoteSHA256->text();
        m_viewModel.installPluginFromRemoteURL(
            url, digest.isEmpty() ? std::nullopt : std::optional(digest.toStdString()));
        m_remoteURL->clear();
        m_remoteSHA256->clear();
    });
    row->addWidget(m_download);
    column->addLayout(row);
    column->addStretch(1);
    return card;
}

QWidget* MailPluginDeveloperSDKTab::buildStarterCard()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    auto* card = new ZirnGlassCard(14, 12);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(cardHeader(zirnQText("1-Click Developer Starter Plugin Generator",
                                     "Tek Tıkla Geliştirici Başlangıç Eklentisi Üret", lang),
                          "wand.and.stars"),
        1);
    header->addWidget(zirnPlainLabel(zirnQText("Hot-reloads immediately", "Anında canlı yüklenir", lang),
        zirnFont(ZirnTextStyle::caption2, QFont::Bold), tokens::success()));
    column->addLayout(header);

    auto* templates = new QHBoxLayout;
    templates->setSpacing(8);
    for (const MailPluginStarterTemplate starter : allMailPluginStarterTemplates()) {
        auto* tile = new MailTemplateTile(toQString(runtimeBadge(starter)), toQString(title(starter, lang)), m_accent);
        tile->setObjectName(toQString(toRaw(starter)));
        connect(tile, &QAbstractButton::clicked, this, [this, starter] { selectTemplate(starter); });
        templates->addWidget(tile);
        m_templates.push_back(tile);
    }
    column->addLayout(templates);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(10);
    m_starterName
        = inputField(zirnQText("Plugin Display Name (optional)", "Eklenti Görünen Adı (opsiyonel)", lang), false);
    m_starterName->setObjectName(QStringLiteral("starterName"));
    fields->addWidget(m_starterName, 1);
    m_starterSlug = inputField({}, true);
    m_starterSlug->setObjectName(QStringLiteral("starterSlug"));
    fields->addWidget(m_starterSlug, 1);
    m_generate = new ZirnPrimaryButton(zirnQText("Generate Plugin", "Eklenti Oluştur", lang));
    m_generate->setObjectName(QStringLiteral("generatePlugin"));
    connect(m_generate, &QAbstractButton::clicked, this, [this] {
        m_viewModel.createStarterPlugin(
            m_selectedTemplate, m_starterName->text().toStdString(), m_starterSlug->text().toStdString());
        m_starterName->clear();
        m_starterSlug->clear();
        if (m_onPluginCreated)
            m_onPluginCreated();
    });
    fields->addWidget(m_generate);
    column->addLayout(fields);
    refreshTemplates();
    return card;
}

QString MailPluginDeveloperSDKTab::wireProtocolReference()
{
    return QStringLiteral(
        "stdin  → {\"protocolVersion\": 1, \"hook\": \"beforeSend|afterSend|onReceive|onMessageOpen|onAction|test\", "
        "\"pluginId\": \"...\", \"payload\": {...}, \"config\": {...}, \"secrets\": {...}}\n"
        "stdout ← beforeSend:    {\"appendHTML\": \"...\", \"extraHeaders\": {\"X-Tag\": \"1\"}, \"badges\": [...], "
        "\"blockSendReason\": null}\n"
        "stdout ← onReceive:     {\"badges\": [...], \"addLabels\": [\"VIP\"], \"markStarred\": true, \"markRead\": "
        "false, "
        "\"autoArchive\": false}\n"
        "stdout ← onMessageOpen: {\"cards\": [{\"title\": \"...\", \"subtitle\": \"...\", \"metadata\": [{\"key\": "
        "\"Status\", "
        "\"value\": \"OK\"}], \"actions\": [{\"label\": \"Run\", \"actionKey\": \"sync\"}]}]}");
}

QWidget* MailPluginDeveloperSDKTab::buildProtocolCard()
{
    using namespace reruvaz;
    const ZirnLanguage lang = *m_viewModel.language;
    auto* card = new ZirnGlassCard(14, 12);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(cardHeader(zirnQText("Wire Protocol v1 Quick Reference (JSON stdin → JSON stdout)",
                                     "Wire Protocol v1 Hızlı Başvuru (JSON stdin → JSON stdout)", lang),
                          "curlybraces"),
        1);
    m_runtimes = zirnPlainLabel(QStringLiteral("Python 3 · Node.js · Bash · Native executable"),
        zirnFont(ZirnTextStyle::caption2, QFont::Normal, true), m_accent);
    header->addWidget(m_runtimes);
    column->addLayout(header);
    auto* ground = new ZirnRoundedFill(tokens::surface1(), 8);
    auto* groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(10, 10, 10, 10);
    m_protocol
        = zirnPlainLabel(wireProtocolReference(), zirnFont(10.5, QFont::Normal, true), tokens::textPrimary(), true);
    m_protocol->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_protocol->setObjectName(QStringLiteral("wireProtocol"));
    groundLayout->addWidget(m_protocol);
    column->addWidget(ground);
    return card;
}

void MailPluginDeveloperSDKTab::selectTemplate(MailPluginStarterTemplate starter)
{
    m_selectedTemplate = starter;
    // Only an empty slug takes the template's default: a typed or earlier one stays.
    if (m_starterSlug->text().isEmpty())
        m_starterSlug->setText(toQString(defaultSlug(starter)));
    refreshTemplates();
}

void MailPluginDeveloperSDKTab::refreshTemplates()
{
    const auto all = allMailPluginStarterTemplates();
    for (std::size_t i = 0; i < m_templates.size(); ++i)
        m_templates[i]->setChecked(all[i] == m_selectedTemplate);
    const ZirnLanguage lang = *m_viewModel.language;
    const std::string slug(defaultSlug(m_selectedTemplate));
    m_starterSlug->setPlaceholderText(
        toQString(reruvaz::zirnText("Slug ID (e.g. " + slug + ")", "Slug Kimliği (örn. " + slug + ")", lang)));
}

std::vector<std::string> MailPluginDeveloperSDKTab::droppedFiles(const QMimeData& data)
{
    std::vector<std::string> files;
    if (!data.hasUrls())
        return files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(url.toLocalFile().toStdString());
    }
    return files;
}

bool MailPluginDeveloperSDKTab::handleDrop(const QMimeData& data)
{
    const std::vector<std::string> files = droppedFiles(data);
    // Every file of the drop installs on its own; the package manager says yes or no to each.
    for (const std::string& file : files)
        m_viewModel.installPluginFromURL(std::filesystem::path(file));
    return !files.empty();
}

} // namespace zevezazi
