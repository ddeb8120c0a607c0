#include "ZeveZaziApp/Views/Palette/MailCommandPaletteView.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Glass/ZirnScrollPane.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/Views/Common/MailPainting.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi {

namespace {

namespace tokens = reruvaz::ZirnGlassTokens;

// A key hint or "ESC": bold monospaced caption text in the muted tone on a surface2 capsule.
struct KeyCapsule {
    static QFont font() { return reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold, true); }
    static QSize size(const QString& text, int vertical)
    {
        const QFontMetrics metrics(font());
        return { metrics.horizontalAdvance(text) + 12, metrics.height() + 2 * vertical };
    }
    static void paint(QPainter& painter, const QRect& rect, const QString& text)
    {
        fillRounded(painter, rect, 5, tokens::surface2());
        painter.setFont(font());
        painter.setPen(tokens::textMuted());
        painter.drawText(rect, Qt::AlignCenter, text);
    }
};

// The ESC capsule: closes the sheet and runs nothing.
class EscapeButton final : public QAbstractButton {
public:
    explicit EscapeButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("ESC"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return KeyCapsule::size(text(), 3); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KeyCapsule::paint(painter, rect(), text());
    }
};

// One command: its symbol in a 22-point column, the title over the subtitle, and the key hint
// right-aligned in its capsule, on a surface1 card. Rows have no hover or selection state.
class CommandRow final : public QAbstractButton {
public:
    CommandRow(const MailCommandItem& item, const QColor& accent, QWidget* parent)
        : QAbstractButton(parent)
        , m_title(toQString(item.title))
        , m_subtitle(toQString(item.subtitle))
        , m_shortcut(toQString(item.shortcut))
        , m_symbol(reruvaz::ZirnSymbols::pixmap(item.symbol, accent, 14, devicePixelRatioF()))
    {
        setText(m_title);
        setAccessibleName(m_title);
        setAccessibleDescription(m_subtitle);
        setToolTip(m_subtitle);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The row that Return runs is drawn a step lighter.
    void setMarked(bool marked)
    {
        if (marked == m_marked)
            return;
        m_marked = marked;
        update();
    }

    QSize sizeHint() const override
    {
        const int text = QFontMetrics(titleFont()).height() + 1 + QFontMetrics(subtitleFont()).height();
        return { 300, text + 2 * kVertical };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), 9, m_marked ? tokens::surface3() : tokens::surface1());

        QRect content = rect().adjusted(kHorizontal, kVertical, -kHorizontal, -kVertical);
        const QSize symbolSize = m_symbol.deviceIndependentSize().toSize();
        painter.drawPixmap(QPoint(content.left() + (kSymbolColumn - symbolSize.width()) / 2,
                               content.center().y() - symbolSize.height() / 2 + 1),
            m_symbol);
        content.setLeft(content.left() + kSymbolColumn + kSpacing);

        if (!m_shortcut.isEmpty()) {
            const QSize capsule = KeyCapsule::size(m_shortcut, 2);
            const QRect at(content.right() - capsule.width() + 1, content.center().y() - capsule.height() / 2 + 1,
                capsule.width(), capsule.height());
            KeyCapsule::paint(painter, at, m_shortcut);
            content.setRight(at.left() - kSpacing);
        }

        const QFontMetrics titleMetrics(titleFont());
        const QFontMetrics subtitleMetrics(subtitleFont());
        painter.setFont(titleFont());
        painter.setPen(Qt::white);
        painter.drawText(QRect(content.left(), content.top(), content.width(), titleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(m_title, Qt::ElideRight, content.width()));
        painter.setFont(subtitleFont());
        painter.setPen(tokens::textSecondary());
        painter.drawText(
            QRect(content.left(), content.top() + titleMetrics.height() + 1, content.width(), subtitleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, content.width()));
    }

private:
    bool m_marked = false;
    static constexpr int kHorizontal = 12;
    static constexpr int kVertical = 8;
    static constexpr int kSpacing = 10;
    static constexpr int kSymbolColumn = 22;

    static QFont titleFont() { return reruvaz::zirnFont(13, QFont::DemiBold); }
    static QFont subtitleFont() { return reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2); }

    QString m_title;
    QString m_subtitle;
    QString m_shortcut;
    QPixmap m_symbol;
};

// The hairline under the search bar.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tokens::borderSubtle()); }
};

} // namespace

MailCommandPaletteView::MailCommandPaletteView(std::function<MailCommandContext()> context, QWidget* parent)
    : QDialog(parent)
    , m_context(std::move(context))
{
    reruvaz::zirnMakeSheetWindow(this);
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
    // The palette's mark is a magnifier: this desktop names its keys "Ctrl", not with the ⌘ glyph.
    auto* symbol = new QLabel(this);
    symbol->setPixmap(reruvaz::ZirnSymbols::pixmap("magnifyingglass", accent, 16, devicePixelRatioF()));
    symbol->setFixedSize(18, 18);
    symbol->setAlignment(Qt::AlignCenter);
    bar->addWidget(symbol);
    m_search = new QLineEdit(this);
    const QString placeholder
        = toQString(reruvaz::zirnText("Type a command or action…", "Bir komut veya eylem yazın…", language));
    m_search->setPlaceholderText(placeholder);
    m_search->setAccessibleName(placeholder);
    m_search->setFrame(false);
    m_search->setFont(reruvaz::zirnFont(14, QFont::Medium));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    bar->addWidget(m_search, 1);
    m_escape = new EscapeButton(this);
    m_escape->setAccessibleName(toQString(reruvaz::zirnText("Close", "Kapat", language)));
    bar->addWidget(m_escape);
    column->addLayout(bar);
    column->addWidget(new Divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The keys stay with the query field, whose arrows move through the rows.
    reruvaz::zirnMakeScrollPane(m_scroll, Qt::NoFocus);
    auto* rowsHolder = new QWidget;
    rowsHolder->setAttribute(Qt::WA_TranslucentBackground);
    rowsHolder->setStyleSheet(QStringLiteral("background: transparent;"));
    m_rowsLayout = new QVBoxLayout(rowsHolder);
    m_rowsLayout->setContentsMargins(12, 12, 12, 12);
    m_rowsLayout->setSpacing(5);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(rowsHolder);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    m_search->installEventFilter(this);
    connect(m_escape, &QAbstractButton::clicked, this, &QDialog::reject);
    refresh();
    m_search->setFocus();
}

void MailCommandPaletteView::refresh()
{
    const MailCommandContext context = m_context ? m_context() : MailCommandContext {};
    m_shown = filterMailCommands(buildMailCommands(context), m_search->text());
    for (QAbstractButton* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const QColor accent = reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt);
    QWidget* holder = m_scroll->widget();
    for (std::size_t index = 0; index < m_shown.size(); ++index) {
        auto* row = new CommandRow(m_shown[index], accent, holder);
        connect(row, &QAbstractButton::clicked, this, [this, index] { runRow(static_cast<int>(index)); });
        m_rowsLayout->insertWidget(static_cast<int>(index), row);
        m_rows.push_back(row);
    }
    m_marked = -1;
    markRow(m_rows.empty() ? -1 : 0);
}

void MailCommandPaletteView::markRow(int index)
{
    if (index < -1 || index >= static_cast<int>(m_rows.size()))
        return;
    m_marked = index;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        static_cast<CommandRow*>(m_rows[i])->setMarked(static_cast<int>(i) == index);
    if (index >= 0)
        m_scroll->ensureWidgetVisible(m_rows[static_cast<std::size_t>(index)], 0, 12);
}

bool MailCommandPaletteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_search || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Down:
        markRow(std::min(m_marked + 1, static_cast<int>(m_rows.size()) - 1));
        return true;
    case Qt::Key_Up:
        markRow(std::max(m_marked - 1, m_rows.empty() ? -1 : 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        runRow(m_marked);
        return true;
    default:
        return QDialog::eventFilter(watched, event);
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

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailCommandPaletteView.cpp"
