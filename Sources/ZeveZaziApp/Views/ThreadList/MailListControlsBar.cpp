#include "ZeveZaziApp/Views/ThreadList/MailListControlsBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnChoiceAccessible.h"
#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailKeyboardPlace.h"
#include "ZeveZaziApp/Views/Common/MailLabelPill.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziCore/Models/MailListOptions.h"

namespace zevezazi {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;

QColor listAccent() { return reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt); }

// A small square icon button on a rounded fill.
QToolButton* iconButton(const QString& name, std::string_view symbol, const QColor& tint, const QColor& fill,
    const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setProperty("symbol", toQString(symbol));
    button->setIcon(reruvaz::ZirnSymbols::icon(symbol, tint, 11));
    button->setIconSize(QSize(11, 11));
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(20, 20);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: %1; }")
                              .arg(fill.name(QColor::HexArgb)));
    return button;
}

} // namespace

MailListControlsBar::MailListControlsBar(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(10, 0, 10, 7);
    m_layout->setSpacing(6);
    auto& vm = *m_viewModel;
    for (reruvaz::Signal<>* signal :
        { &vm.settings.changed(), &vm.language.changed(), &vm.selectedMailbox.changed(), &vm.selectedLabelID.changed(),
            &vm.selectedRemoteFolderName.changed(), &vm.labels.changed(), &vm.isMultiSelectMode.changed() })
        m_connections.push_back(signal->connect([this] { refresh(); }));
    refresh();
}

MailListControlsBar::~MailListControlsBar() = default;

QWidget* MailListControlsBar::titleElement()
{
    const auto& vm = *m_viewModel;
    if (const auto& folder = *vm.selectedRemoteFolderName) {
        auto* title = reruvaz::zirnSymbolLabel(plainSingleLine(*folder), "folder.fill",
            reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption2, QFont::Bold), Qt::white);
        title->setObjectName(QStringLiteral("listTitleFolder"));
        return title;
    }
    if (const auto& id = *vm.selectedLabelID) {
        if (const auto label = vm.label(*id)) {
            auto* pill = new MailLabelPill(*label, true);
            pill->setObjectName(QStringLiteral("listTitleLabel"));
            return pill;
        }
    }
    auto* title = reruvaz::zirnPlainLabel(toQString(zevezazi::title(*vm.selectedMailbox, *vm.language)),
        reruvaz::zirnFont(reruvaz::ZirnTextStyle::caption, QFont::Bold), Tokens::textSecondary());
    title->setObjectName(QStringLiteral("listTitleMailbox"));
    return title;
}

void MailListControlsBar::refresh()
{
    // The old controls leave the screen at once (deleted later: the sort menu's own choice may
    // be what started this redraw) and the new ones are placed and shown before anything is
    // drawn again; else a picture taken in between shows both sets, the new one piled up in the
    // bar's top left corner. A control chosen by keyboard (density, multi-select) keeps the focus
    // in its new self, and the new ones stand in the Tab order where the bar stands.
    const MailKeyboardPlace keyboard(*this);
    reruvaz::ZirnViewParts::clearLayout(m_layout);
    auto& vm = *m_viewModel;
    const auto language = *vm.language;
    const QColor accent = listAccent();
    m_layout->addWidget(titleElement(), 0, Qt::AlignVCenter);
    m_layout->addStretch(1);

    // The sort menu.
    const MailSortOrder current = vm.settings->sortOrder;
    auto* sort = new QToolButton(this);
    sort->setObjectName(QStringLiteral("sortMenu"));
    sort->setText(toQString(zevezazi::title(current, language)));
    sort->setIcon(reruvaz::ZirnSymbols::icon("arrow.up.arrow.down", Tokens::textPrimary(), 10));
    sort->setIconSize(QSize(10, 10));
    sort->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sort->setPopupMode(QToolButton::InstantPopup);
    sort->setFont(reruvaz::zirnFont(10.5, QFont::Medium));
    sort->setCursor(Qt::PointingHandCursor);
    sort->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 3px 7px; color: %1; background: %2; }"
                       "QToolButton::menu-indicator { image: none; width: 0px; }")
            .arg(Tokens::textPrimary().name(QColor::HexArgb), Tokens::surface2().name(QColor::HexArgb)));
    auto* menu = new QMenu(sort);
    for (const MailSortOrder order : allMailSortOrders()) {
        QAction* action = menu->addAction(reruvaz::ZirnSymbols::icon(symbolName(order), Tokens::textPrimary(), 14),
            toQString(zevezazi::title(order, language)));
        action->setData(toQString(toRaw(order)));
        action->setCheckable(true);
        action->setChecked(order == current);
        connect(action, &QAction::triggered, this, [this, order] {
            m_viewModel->settings.modify([order](MailSettings& settings) { settings.sortOrder = order; });
            m_viewModel->persistAll();
        });
    }
    sort->setMenu(menu);
    m_layout->addWidget(sort, 0, Qt::AlignVCenter);

    // Density, multi-select and mark all read.
    const bool compact = vm.settings->listDensity == MailListDensity::compact;
    auto* density = iconButton(QStringLiteral("densityToggle"), compact ? "list.dash" : "rectangle.grid.1x2",
        compact ? accent : Tokens::textSecondary(), Tokens::surface2(),
        compact
            ? zirnQText("Density: Compact (click for Comfortable)", "Yoğunluk: Kompakt (Rahat için tıkla)", language)
            : zirnQText("Density: Comfortable (click for Compact)", "Yoğunluk: Rahat (Kompakt için tıkla)", language),
        this);
    connect(density, &QToolButton::clicked, this, [this] { m_viewModel->toggleListDensity(); });
    m_layout->addWidget(density, 0, Qt::AlignVCenter);

    const bool multi = *vm.isMultiSelectMode;
    auto* multiSelect = iconButton(QStringLiteral("multiSelectToggle"), multi ? "checklist.checked" : "checklist",
        multi ? QColor(Qt::black) : Tokens::textSecondary(), multi ? accent : Tokens::surface2(),
        zirnQText("Multi-Select Mode (Ctrl+Click)", "Çoklu Seçim Modu (Ctrl+Tık)", language), this);
    connect(multiSelect, &QToolButton::clicked, this, [this] {
        auto& model = *m_viewModel;
        if (*model.isMultiSelectMode) {
            model.selectedThreadIDs.set({});
            model.isMultiSelectMode.set(false);
        } else {
            model.isMultiSelectMode.set(true);
        }
    });
    m_layout->addWidget(multiSelect, 0, Qt::AlignVCenter);

    auto* markAll = iconButton(QStringLiteral("markAllRead"), "envelope.open.fill", Tokens::textSecondary(),
        Tokens::surface2(), zirnQText("Mark All Read", "Tümünü Okundu İşaretle", language), this);
    connect(markAll, &QToolButton::clicked, this, [this] { m_viewModel->markAllVisibleAsRead(); });
    m_layout->addWidget(markAll, 0, Qt::AlignVCenter);
    m_layout->activate();
    reruvaz::ZirnViewParts::showLaidOutWidgets(m_layout);
    std::vector<QWidget*> made;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget* widget = m_layout->itemAt(i)->widget())
            made.push_back(widget);
    }
    mailPlaceInTabOrder(*this, made);
    keyboard.restore();
}

MailSplitTab::MailSplitTab(
    SmartSplitCategory category, QString title, std::int64_t count, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_category(category)
    , m_count(count)
    , m_selected(selected)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("splitTab-") + toQString(toRaw(category)));
    setFixedSize(sizeHint());
    reruvaz::zirnReadAsChoice(*this, reruvaz::ZirnChoiceRole::tab);
    readAs();
}

void MailSplitTab::setFace(const QString& title, std::int64_t count, bool selected)
{
    if (text() == title && m_count == count && m_selected == selected)
        return;
    m_count = count;
    m_selected = selected;
    setText(title);
    setFixedSize(sizeHint());
    readAs();
    update();
}

void MailSplitTab::readAs()
{
    // The count is painted: read with the title, as the sidebar's rows are ("Primary, 2").
    const QString count = countText();
    setAccessibleName(count.isEmpty() ? QString() : text() + QStringLiteral(", ") + count);
    reruvaz::zirnSetChosen(*this, m_selected);
}

QString MailSplitTab::countText() const { return m_count >= 1 ? QString::number(m_count) : QString(); }

QSize MailSplitTab::sizeHint() const
{
    const QFontMetricsF title(reruvaz::zirnFont(11.5, m_selected ? QFont::DemiBold : QFont::Medium));
    qreal width = 9 + 10.5 + 4 + title.horizontalAdvance(text()) + 9;
    if (m_count >= 1)
        width += 4 + QFontMetricsF(reruvaz::zirnFont(9.5, QFont::Bold, true)).horizontalAdvance(countText()) + 8;
    return QSize(static_cast<int>(std::ceil(width)), 26);
}

void MailSplitTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(capsule, m_selected ? QColor(255, 255, 255, 242) : Tokens::surface2());
    const QColor ink = m_selected ? QColor(Qt::black) : Tokens::textPrimary();
    qreal x = 9;
    p.drawPixmap(QPointF(x, box.center().y() - 5.25),
        reruvaz::ZirnSymbols::pixmap(symbolName(m_category), ink, 11, devicePixelRatioF()));
    x += 10.5 + 4;
    const QFont titleFont = reruvaz::zirnFont(11.5, m_selected ? QFont::DemiBold : QFont::Medium);
    const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(text());
    p.setFont(titleFont);
    p.setPen(ink);
    p.drawText(QRectF(x, 0, titleWidth + 1, box.height()), Qt::AlignVCenter | Qt::TextSingleLine, text());
    x += titleWidth + 4;
    if (m_count >= 1) {
        const QFont countFont = reruvaz::zirnFont(9.5, QFont::Bold, true);
        const QString count = countText();
        const qreal width = QFontMetricsF(countFont).horizontalAdvance(count) + 8;
        const QRectF badge(x, box.center().y() - 7, width, 14);
        QPainterPath path;
        path.addRoundedRect(badge, 7, 7);
        p.fillPath(path, m_selected ? QColor(0, 0, 0, 56) : Tokens::surface3());
        p.setFont(countFont);
        p.drawText(badge, Qt::AlignCenter, count);
    }
}

MailSmartSplitTabs::MailSmartSplitTabs(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0); // the strip around the tabs keeps the margins
    m_layout->setSpacing(5);
    auto& vm = *m_viewModel;
    for (reruvaz::Signal<>* signal : { &vm.messages.changed(), &vm.language.changed(), &vm.selectedCategory.changed(),
             &vm.selectedAccountID.changed(), &vm.mutedThreadIDs.changed(), &vm.threadsRegrouped })
        m_connections.push_back(signal->connect([this] { refresh(); }));
    refresh();
}

MailSmartSplitTabs::~MailSmartSplitTabs() = default;

std::vector<MailSplitTab*> MailSmartSplitTabs::tabs() const
{
    std::vector<MailSplitTab*> result;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* tab = qobject_cast<MailSplitTab*>(m_layout->itemAt(i)->widget()))
            result.push_back(tab);
    }
    return result;
}

void MailSmartSplitTabs::refresh()
{
    const auto& vm = *m_viewModel;
    // The tabs stay; only their faces follow the counts, the language and the choice.
    if (const auto existing = tabs(); existing.size() == allSmartSplitCategories().size()) {
        for (MailSplitTab* tab : existing) {
            const SmartSplitCategory category = tab->category();
            tab->setFace(toQString(zevezazi::title(category, *vm.language)), vm.count(category),
                *vm.selectedCategory == category);
        }
        return;
    }
    reruvaz::ZirnViewParts::clearLayout(m_layout);
    for (const SmartSplitCategory category : allSmartSplitCategories()) {
        auto* tab = new MailSplitTab(category, toQString(zevezazi::title(category, *vm.language)), vm.count(category),
            *vm.selectedCategory == category, this);
        connect(tab, &QAbstractButton::clicked, this, [this, category] {
            auto& model = *m_viewModel;
            model.selectedCategory.set(category);
            // Straight to the first conversation of the tab: it is not marked read.
            const auto& threads = model.visibleThreads();
            model.selectedThreadID.set(threads.empty() ? std::nullopt : std::optional<std::string>(threads.front().id));
        });
        m_layout->addWidget(tab);
    }
    m_layout->addStretch(1);
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailListControlsBar.cpp"
