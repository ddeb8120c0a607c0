// The sidebar's accounts block: "All Accounts", one row per account with its sync status, the
// server folders of an unfolded account, and the account and folder menus.

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "ReruVaz/Design/Glass/ZirnLabels.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"

namespace zevezazi {

namespace {

namespace Tokens = reruvaz::ZirnGlassTokens;
using reruvaz::ZirnTextStyle;

// A filled circle; its colour is kept as the "color" property.
class StatusDot final : public QWidget {
public:
    StatusDot(QColor color, int side, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(side, side);
        setProperty("color", color);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

QLabel* oneLine(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = reruvaz::zirnPlainLabel(text, font, colour);
    label->setParent(parent);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

QString MailSidebarView::relativeSyncLabel(
    reruvaz::TimePoint lastSync, reruvaz::TimePoint now, reruvaz::ZirnLanguage language)
{
    // Whole minutes, truncated; a sync time ahead of the clock counts as none.
    const auto minutes
        = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::minutes>(now - lastSync).count());
    if (minutes < 1)
        return zirnQText("now", "şimdi", language);
    if (minutes < 60)
        return QString::number(minutes) + zirnQText("m", "dk", language);
    return QString::number(minutes / 60) + zirnQText("h", "sa", language);
}

void MailSidebarView::refreshSyncAges()
{
    const auto now = m_viewModel->clock().now();
    const auto language = *m_viewModel->language;
    for (QLabel* age : findChildren<QLabel*>(QStringLiteral("accountSyncAge"))) {
        const reruvaz::TimePoint lastSync(reruvaz::TimePoint::duration(age->property("lastSync").value<qint64>()));
        const QString text = QStringLiteral("· ") + relativeSyncLabel(lastSync, now, language);
        if (age->text() != text)
            age->setText(text);
    }
}

void MailSidebarView::addAccounts()
{
    auto& vm = *m_viewModel;
    const auto language = *vm.language;
    auto* layout = addSection(QStringLiteral("accounts"), reruvaz::zirnText("ACCOUNTS", "HESAPLAR", language), 4);
    QWidget* section = layout->parentWidget();
    // The header row gets the "+" of a new account.
    auto* plus = addSectionPlusButton(layout, QStringLiteral("addAccountButton"),
        zirnQText("Add IMAP / SMTP Account", "IMAP / SMTP Hesabı Ekle", language));
    connect(plus, &QToolButton::clicked, this, [this] {
        m_viewModel->editingAccount.set(std::nullopt);
        m_viewModel->showAccountSetupSheet.set(true);
    });

    const bool allSelected = !vm.selectedAccountID->has_value();
    auto* all = new MailSidebarButton(allSelected ? Tokens::surface2() : QColor(Qt::transparent), 8, section);
    all->setObjectName(QStringLiteral("allAccounts"));
    all->setProperty("selected", allSelected);
    auto* allLayout = new QHBoxLayout(all);
    allLayout->setContentsMargins(9, 6, 9, 6);
    allLayout->setSpacing(8);
    allLayout->addWidget(new StatusDot(allSelected ? m_accent : Tokens::textMuted(), 7, all), 0, Qt::AlignVCenter);
    auto* allTexts = new QVBoxLayout;
    allTexts->setSpacing(1);
    allTexts->addWidget(oneLine(zirnQText("All Accounts", "Tüm Hesaplar", language),
        reruvaz::zirnFont(ZirnTextStyle::caption, allSelected ? QFont::DemiBold : QFont::Medium), Tokens::textPrimary(),
        all));
    auto* count = oneLine(
        QString::number(vm.accounts->size()), reruvaz::zirnFont(ZirnTextStyle::caption2), Tokens::textMuted(), all);
    count->setObjectName(QStringLiteral("accountsCount"));
    allTexts->addWidget(count);
    allLayout->addLayout(allTexts, 1);
    connect(all, &QAbstractButton::clicked, this, [this] {
        m_viewModel->selectedAccountID.set(std::nullopt);
        m_viewModel->selectedRemoteFolderName.set(std::nullopt);
        m_viewModel->selectedRemoteFolderAccountID.set(std::nullopt);
    });
    layout->addWidget(all);

    for (const MailAccount& account : *vm.accounts)
        addAccountRowWithFolders(account, layout, section);
    for (const MailAccount& unknown : m_unknownAccounts)
        addAccountRowWithFolders(unknown, layout, section, true);
}

void MailSidebarView::addAccountRowWithFolders(
    const MailAccount& account, QVBoxLayout* layout, QWidget* section, bool isUnknown)
{
    auto& vm = *m_viewModel;
    const auto language = *vm.language;
    const QString id = toQString(account.id.string());
    const bool selected = vm.selectedAccountID.get() == account.id && !vm.selectedRemoteFolderName->has_value();
    const bool expanded = m_uiState.expandedAccountFolderIDs.contains(account.id);
    const bool isSample = account.isSampleAccount();
    const bool hasFolders = !isSample && !isUnknown && !account.customIMAPFolders.empty();

    auto* row = new MailSidebarButton(selected ? Tokens::surface2() : QColor(Qt::transparent), 8, section);
    row->setObjectName((isUnknown ? QStringLiteral("unknownAccount-") : QStringLiteral("account-")) + id);
    row->setProperty("selected", selected);
    // The stored error, while there is one, says what went wrong; otherwise the address.
    row->setToolTip(isUnknown ? zirnQText("Mail of an account that is no longer set up. Add an account with this "
                                          "address to take it over.",
                        "Artık kurulu olmayan bir hesabın postaları. Bu adresle bir hesap ekleyerek "
                        "postaları ona bağlayın.",
                        language)
                              : plainToolTip(account.lastError.value_or(account.emailAddress)));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(9, 6, 9, 6);
    rowLayout->setSpacing(6);
    auto* face = new QHBoxLayout;
    face->setSpacing(8);
    const QColor status = account.lastError ? Tokens::danger() : mailHexColor(account.accentHex, m_accent);
    auto* dot = new StatusDot(status, 8, row);
    dot->setObjectName(QStringLiteral("accountDot"));
    face->addWidget(dot, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(oneLine(plainSingleLine(account.displayName),
        reruvaz::zirnFont(ZirnTextStyle::caption, selected ? QFont::DemiBold : QFont::Medium), Tokens::textPrimary(),
        row));
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    auto* address = oneLine(
        plainSingleLine(account.emailAddress), reruvaz::zirnFont(ZirnTextStyle::caption2), Tokens::textMuted(), row);
    // The address gives way first when the row is narrow.
    address->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    address->setMinimumWidth(1);
    statusLine->addWidget(address);
    if (account.lastSyncDate && !isSample) {
        auto* age = oneLine(QStringLiteral("· ") + relativeSyncLabel(*account.lastSyncDate, vm.clock().now(), language),
            reruvaz::zirnFont(9.5), Tokens::textMuted(), row);
        age->setObjectName(QStringLiteral("accountSyncAge"));
        age->setProperty("lastSync", QVariant::fromValue<qint64>(account.lastSyncDate->time_since_epoch().count()));
        age->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        statusLine->addWidget(age);
    }
    statusLine->addStretch(1);
    texts->addLayout(statusLine);
    face->addLayout(texts, 1);
    rowLayout->addLayout(face, 1);
    if (hasFolders) {
        auto* chevron = new QToolButton(row);
        chevron->setObjectName(QStringLiteral("accountChevron"));
        // A bare arrow: what it does comes on hover, and a screen reader says it.
        chevron->setToolTip(expanded ? zirnQText("Hide Folders", "Klasörleri Gizle", *m_viewModel->language)
                                     : zirnQText("Show Folders", "Klasörleri Göster", *m_viewModel->language));
        chevron->setAccessibleName(chevron->toolTip());
        const std::string_view symbol = expanded ? "chevron.down" : "chevron.right";
        chevron->setProperty("symbol", toQString(symbol));
        chevron->setIcon(reruvaz::ZirnSymbols::icon(symbol, Tokens::textMuted(), 10));
        chevron->setIconSize(QSize(10, 10));
        chevron->setFixedSize(18, 18);
        chevron->setCursor(Qt::PointingHandCursor);
        chevron->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(chevron, &QToolButton::clicked, this, [this, accountID = account.id] {
            auto& folded = m_uiState.expandedAccountFolderIDs;
            if (!folded.erase(accountID))
                folded.insert(accountID);
            scheduleRebuild();
        });
        rowLayout->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    connect(row, &QAbstractButton::clicked, this, [this, accountID = account.id] {
        m_viewModel->selectedAccountID.set(accountID);
        m_viewModel->selectedRemoteFolderName.set(std::nullopt);
        m_viewModel->selectedRemoteFolderAccountID.set(std::nullopt);
    });
    if (!isUnknown)
        row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, account](const QPoint& at) {
        QMenu* menu = accountMenu(account);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(row->mapToGlobal(at));
    });
    layout->addWidget(row);

    if (!expanded || !hasFolders)
        return;
    auto* folders = new QWidget(section);
    folders->setObjectName(QStringLiteral("folders-") + id);
    auto* foldersLayout = new QVBoxLayout(folders);
    foldersLayout->setContentsMargins(0, 0, 0, 0);
    foldersLayout->setSpacing(2);
    for (const std::string& name : account.customIMAPFolders) {
        const bool folderSelected
            = vm.selectedRemoteFolderAccountID.get() == account.id && vm.selectedRemoteFolderName.get() == name;
        auto* folder = new MailSidebarButton(folderSelected ? Tokens::surface2() : QColor(Qt::transparent), 6, folders);
        folder->setObjectName(QStringLiteral("remoteFolder"));
        folder->setProperty("folderName", toQString(name));
        folder->setProperty("selected", folderSelected);
        auto* folderLayout = new QHBoxLayout(folder);
        folderLayout->setContentsMargins(22, 4, 8, 4);
        folderLayout->setSpacing(6);
        folderLayout->addWidget(mailSymbolLabel("folder", folderSelected ? m_accent : Tokens::textMuted(), 11, folder));
        folderLayout->addWidget(
            oneLine(plainSingleLine(name),
                reruvaz::zirnFont(ZirnTextStyle::caption2, folderSelected ? QFont::DemiBold : QFont::Normal),
                folderSelected ? QColor(Qt::white) : Tokens::textSecondary(), folder),
            1);
        connect(folder, &QAbstractButton::clicked, this,
            [this, account, name] { m_viewModel->selectRemoteFolder(account, name); });
        folder->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(folder, &QWidget::customContextMenuRequested, this, [this, folder, account, name](const QPoint& at) {
            QMenu* menu = remoteFolderMenu(account, name);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(folder->mapToGlobal(at));
        });
        foldersLayout->addWidget(folder);
    }
    layout->addWidget(folders);
}

QMenu* MailSidebarView::accountMenu(const MailAccount& account)
{
    auto* menu = new QMenu(this);
    const auto language = *m_viewModel->language;
    const QColor plain = Tokens::textPrimary();
    // The view model joins a sync of an account that is already syncing, so the menu need not
    // look at what runs.
    if (!account.isSampleAccount()) {
        QAction* sync = menu->addAction(reruvaz::ZirnSymbols::icon("arrow.triangle.2.circlepath", plain, 14),
            zirnQText("Sync Account Now", "Hesabı Şimdi Eşitle", language));
        sync->setObjectName(QStringLiteral("syncAccount"));
        connect(sync, &QAction::triggered, this, [this, account] { m_viewModel->syncAccount(account); });
        QAction* discover = menu->addAction(reruvaz::ZirnSymbols::icon("folder.badge.gearshape", plain, 14),
            zirnQText("Discover IMAP Folders", "IMAP Klasörlerini Keşfet", language));
        discover->setObjectName(QStringLiteral("discoverFolders"));
        connect(discover, &QAction::triggered, this, [this, account] { m_viewModel->discoverFolders(account); });
        QAction* edit = menu->addAction(
            reruvaz::ZirnSymbols::icon("pencil", plain, 14), zirnQText("Edit Account", "Hesabı Düzenle", language));
        edit->setObjectName(QStringLiteral("editAccount"));
        connect(edit, &QAction::triggered, this, [this, account] {
            m_viewModel->editingAccount.set(account);
            m_viewModel->showAccountSetupSheet.set(true);
        });
        menu->addSeparator();
    }
    QAction* remove = menu->addAction(reruvaz::ZirnSymbols::icon("trash", Tokens::danger(), 14),
        zirnQText("Remove Account", "Hesabı Kaldır", language));
    remove->setObjectName(QStringLiteral("removeAccount"));
    remove->setProperty("destructive", true);
    // At once and without asking.
    connect(remove, &QAction::triggered, this, [this, account] { m_viewModel->removeAccount(account); });
    return menu;
}

QMenu* MailSidebarView::remoteFolderMenu(const MailAccount& account, const std::string& folderName)
{
    auto* menu = new QMenu(this);
    const auto language = *m_viewModel->language;
    QAction* sync
        = menu->addAction(reruvaz::ZirnSymbols::icon("arrow.triangle.2.circlepath", Tokens::textPrimary(), 14),
            zirnQText("Sync Folder", "Klasörü Eşitle", language));
    sync->setObjectName(QStringLiteral("syncFolder"));
    connect(sync, &QAction::triggered, this,
        [this, account, folderName] { m_viewModel->syncRemoteFolder(account, folderName); });
    return menu;
}

} // namespace zevezazi
