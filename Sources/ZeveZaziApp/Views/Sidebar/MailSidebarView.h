#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QScrollArea>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"

class QMenu;
class QTimer;
class QVBoxLayout;
class QToolButton;

namespace zevezazi {

class DuruVuvezoViewModel;
class MailNewLabelPopover;
struct MailAccount;
struct MailLabel;

// The sidebar's own transient state, kept across rebuilds and never stored.
struct MailSidebarUIState {
    bool showNewLabelPopover = false;
    std::string newLabelName;
    std::string newLabelColorHex = "#5CC4FF";
    std::string newLabelSymbol = "tag.fill";
    std::set<reruvaz::Uuid> expandedAccountFolderIDs;
};

// One row of the sidebar: a symbol, a title, a count badge and the selected look.
class MailSidebarRow final : public QAbstractButton {
    Q_OBJECT

public:
    struct Badge {
        QString text; // empty: no badge
        QColor capsule; // transparent: the text alone
        QColor textColor;
        bool bold = true;
        bool operator==(const Badge&) const = default;
    };

    MailSidebarRow(std::string symbol, QColor iconColor, QString title, Badge badge, bool selected, QColor selectedFill,
        qreal verticalPadding, QWidget* parent = nullptr);

    bool isSelectedRow() const { return m_selected; }
    const Badge& badge() const { return m_badge; }
    // Repaints the row when the badge differs.
    void setBadge(Badge badge);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void nameWithBadge();
    std::string m_symbol;
    QColor m_iconColor;
    Badge m_badge;
    bool m_selected;
    QColor m_selectedFill;
    qreal m_verticalPadding;
};

// A plain button whose face is the widgets laid out in it, on an optional rounded fill.
class MailSidebarButton final : public QAbstractButton {
    Q_OBJECT

public:
    MailSidebarButton(QColor fill, qreal radius, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

// The studio window's left column: the compose button, the sample-inbox banner, the follow-ups
// card, the mailboxes and the labels with their counts, the accounts with their server folders,
// the privacy shield card and the hub and suite card. It reads the view model's published state and calls its
// operations; it rebuilds itself after each change, but for a change of the messages that leaves its rows as they are:
// the counts and numbers are then written into the rows in place.
class MailSidebarView final : public QScrollArea {
    Q_OBJECT

public:
    explicit MailSidebarView(std::shared_ptr<DuruVuvezoViewModel> viewModel, QWidget* parent = nullptr);
    ~MailSidebarView() override;

    const MailSidebarUIState& uiState() const { return m_uiState; }
    // The symbols offered for a new label.
    static const std::vector<std::string>& labelSymbols();
    // Rebuilds at once instead of after the current event.
    void rebuildNow();
    // The label row's menu (Delete Label), owned by the sidebar.
    QMenu* labelMenu(const MailLabel& label);
    // The "+" of the labels: empties the name and opens or closes the new-label form.
    void toggleNewLabelPopover();
    MailNewLabelPopover* newLabelPopover() const { return m_popover; }

    // The age of an account's last sync: "now" under a minute (and for a time ahead), whole
    // minutes up to 59 ("59m"), then whole hours with no larger unit ("48h").
    static QString relativeSyncLabel(
        reruvaz::TimePoint lastSync, reruvaz::TimePoint now, reruvaz::ZirnLanguage language);
    // The account row's menu: sync, discover folders, edit and remove; the demo account gets
    // Remove alone. Owned by the sidebar.
    QMenu* accountMenu(const MailAccount& account);
    // The server-folder row's menu: Sync Folder. Owned by the sidebar.
    QMenu* remoteFolderMenu(const MailAccount& account, const std::string& folderName);

private:
    void scheduleRebuild();
    // After a change of the messages: the rows rebuilt when it brings or takes one (a stand-in
    // account, the one-time code), otherwise the counts and numbers set in place.
    void scheduleCountsRefresh();
    void refreshCounts();
    // What of the messages decides which rows the column holds and what they say beyond their
    // counts: the stand-in accounts (`unknown`), shown in the accounts section, and the one-time
    // code, shown on the privacy card.
    static std::string accountsShape(const std::vector<MailAccount>& unknown);
    std::string codeShape() const;
    void rebuildWith(std::vector<MailAccount> unknown);
    // Only the parts whose shape changed made again in their places (the accounts with their
    // stand-ins, the privacy card with the code): at the end of a large mailbox's load, its first
    // stand-in account made the whole column again, and the window painted it all again, in the
    // turn that shows the last messages; and a newer code among the last messages made the
    // accounts again with its card.
    void rebuildShapedSections(std::vector<MailAccount> unknown);
    MailSidebarRow::Badge mailboxBadge(MailMailboxKind kind) const;
    MailSidebarRow::Badge labelBadge(const MailLabel& label) const;
    QWidget* composeButton(reruvaz::ZirnLanguage language);
    QWidget* sectionHeader(const std::string& title);
    // A titled section added to the column; its rows go into the returned layout.
    QVBoxLayout* addSection(const QString& name, const std::string& title, int spacing);
    // Puts a "+" button at the end of a section's title row and returns it.
    QToolButton* addSectionPlusButton(QVBoxLayout* section, const QString& name, const QString& toolTip);
    void addSampleBanner();
    void addMailboxes();
    void addLabels();
    void addAccounts();
    // `isUnknown`: the stand-in of an account whose mail is stored but which is not set up (see
    // DuruVuvezoViewModel::unknownAccounts); it selects its mail and has no menu.
    void addAccountRowWithFolders(
        const MailAccount& account, QVBoxLayout* layout, QWidget* section, bool isUnknown = false);
    void addFollowUps();
    void addPrivacyShield();
    // The hub and suite card, made in the column; the caller places it.
    QWidget* suiteCard();
    // Makes the hub and suite card again in its place after the current event, unless the whole
    // column is rebuilt first.
    void scheduleSuiteCardRefresh();
    // Writes each account's sync age anew: the rows are built again only when something changes,
    // and "now" must not stay "now" for the minutes until the next sync.
    void refreshSyncAges();

    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    MailSidebarUIState m_uiState;
    QColor m_accent;
    MailNewLabelPopover* m_popover = nullptr;
    QAbstractButton* m_newLabelButton = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_suiteCard = nullptr;
    std::vector<std::pair<MailMailboxKind, MailSidebarRow*>> m_mailboxRows;
    std::vector<MailSidebarRow*> m_labelRows; // in the order of the labels
    // Of the last rebuild of their sections.
    std::string m_accountsShape;
    std::string m_codeShape;
    // The stand-in accounts the last rebuild shows: asked of the view model once a rebuild.
    std::vector<MailAccount> m_unknownAccounts;
    bool m_rebuildPending = false;
    bool m_countsRefreshPending = false;
    bool m_suiteCardRefreshPending = false;
    QTimer* m_syncAgeTimer = nullptr;
    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
