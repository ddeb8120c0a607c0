#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziApp/Views/Common/MailSheetParts.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginSettingsForm.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubUIState.h"
#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"
#include "ZeveZaziCore/Plugins/MailPluginSnapshot.h"

class QAbstractButton;
class QCheckBox;
class QScrollArea;
class QStackedWidget;

namespace reruvaz {
class ZirnGlassButton;
class ZirnPrimaryButton;
class ZirnSheetHeader;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;
class MailSidewaysStrip;

// One line of plain text (markup stays text) on a capsule of its colour at a given opacity.
class MailHubCapsule final : public QLabel {
public:
    MailHubCapsule(const QFont& font, QWidget* parent = nullptr);
    void setLook(const QString& text, const QColor& textColour, const QColor& fill);
    // A symbol image before the text, at the text's size (its line's height square) and in its
    // colour, `spacing` points from the text. The text stays the capsule's whole name to a screen
    // reader.
    void setLeadingSymbol(std::string_view symbol, int spacing);
    // The side of the leading symbol; 0 without one.
    int symbolSize() const { return m_symbolSize; }
    QColor textColour() const { return m_text; }
    QColor fillColour() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_text;
    QColor m_fill;
    std::string m_symbol;
    int m_symbolSize = 0;
};

// One plugin's card: icon, name, version, kind badge, status pill, description, permission and
// hook chips, the enable switch, Test and Settings, the trust banner while the script awaits
// approval, and the last self-test's message. Built from one snapshot; a changed snapshot builds
// a new card.
class MailPluginCardView final : public QWidget {
public:
    struct Hooks {
        bool expanded = false;
        std::function<void()> toggleExpanded;
        // Approval of the digest the banner shows (all 64 hex characters).
        std::function<void(const std::string& shownSHA256)> approve;
        // The settings form below the card while it is expanded.
        std::function<QWidget*()> buildForm;
    };

    MailPluginCardView(const MailPluginSnapshot& snapshot, DuruVuvezoViewModel& viewModel, const QColor& accent,
        Hooks hooks, QWidget* parent = nullptr);

    // What the card was built from: a card is kept while its snapshot and its expansion stay.
    const MailPluginSnapshot& snapshot() const { return m_snapshot; }
    bool isExpanded() const { return m_hooks.expanded; }
    // Puts the switch back on the snapshot's position (a click the host refused moved it).
    void resetSwitch();

    // The kind badge, the status pill, the enable switch, the Test and Settings buttons.
    MailHubCapsule* kindBadge() const { return m_kind; }
    MailHubCapsule* healthPill() const { return m_health; }
    QCheckBox* enableSwitch() const { return m_switch; }
    reruvaz::ZirnGlassButton* testButton() const { return m_test; }
    reruvaz::ZirnGlassButton* settingsButton() const { return m_settings; }
    // The trust banner's parts, none while no approval is needed.
    QWidget* trustBanner() const { return m_banner; }
    QLabel* trustTitle() const { return m_bannerTitle; }
    QLabel* trustExplanation() const { return m_bannerText; }
    QLabel* trustDigest() const { return m_digest; }
    // Where plugins cannot be confined: the banner's warning, and the card's own note.
    QLabel* trustUnconfinedWarning() const { return m_bannerUnconfined; }
    QLabel* unconfinedNote() const { return m_unconfinedNote; }
    // Where a plugin that asks for the network gets none (no user-mode networking here): the
    // banner's warning and the card's note; and where no cgroup bounds a run, the card's note on
    // its memory bound.
    QLabel* trustWithoutNetworkWarning() const { return m_bannerWithoutNetwork; }
    QLabel* withoutNetworkNote() const { return m_withoutNetworkNote; }
    QLabel* memoryBoundNote() const { return m_memoryBoundNote; }
    reruvaz::ZirnPrimaryButton* approveButton() const { return m_approve; }
    QLabel* lastTestLabel() const { return m_lastTest; }
    // The settings form, while the card is expanded.
    QWidget* settingsForm() const { return m_form; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* descriptionLabel() const { return m_description; }
    // Permission chips, then hook chips.
    const std::vector<MailHubCapsule*>& chips() const { return m_chips; }

private:
    QWidget* buildTrustBanner(const MailPluginSnapshot& snapshot);

    DuruVuvezoViewModel& m_viewModel;
    MailPluginSnapshot m_snapshot;
    QLabel* m_name = nullptr;
    QLabel* m_description = nullptr;
    MailHubCapsule* m_kind = nullptr;
    MailHubCapsule* m_health = nullptr;
    QCheckBox* m_switch = nullptr;
    reruvaz::ZirnGlassButton* m_test = nullptr;
    reruvaz::ZirnGlassButton* m_settings = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerText = nullptr;
    QLabel* m_digest = nullptr;
    QLabel* m_bannerUnconfined = nullptr;
    QLabel* m_unconfinedNote = nullptr;
    QLabel* m_bannerWithoutNetwork = nullptr;
    QLabel* m_withoutNetworkNote = nullptr;
    QLabel* m_memoryBoundNote = nullptr;
    reruvaz::ZirnPrimaryButton* m_approve = nullptr;
    QLabel* m_lastTest = nullptr;
    QWidget* m_form = nullptr;
    Hooks m_hooks;
    std::vector<MailHubCapsule*> m_chips;
};

// The plugins and tracking hub: a header with the title, the active-plugin count, the beacon
// state and the folder and install buttons; three tab pills; and the selected tab. Tab 0 lists
// the installed plugins under a category filter, one card per plugin, each card built when it
// scrolls into view and kept while its snapshot does not change. Shows only the view model's plugin copies and
// refreshes them when shown. A window-modal dialog; Escape and the close symbol run `onClose`.
class MailPluginsHubView final : public MailSheetDialog {
public:
    MailPluginsHubView(DuruVuvezoViewModel& viewModel, std::int64_t initialTab, std::function<void()> onClose,
        QColor accent, QWidget* parent = nullptr);
    ~MailPluginsHubView() override;

    const MailPluginsHubUIState& uiState() const { return m_state; }
    void selectTab(std::int64_t tab);
    void selectCategory(std::optional<MailPluginCategory> category);

    // ---- parts, for tests ----
    QLabel* titleLabel() const { return m_title; }
    MailHubCapsule* activeCountBadge() const { return m_activeCount; }
    MailHubCapsule* beaconPill() const { return m_beacon; }
    reruvaz::ZirnGlassButton* folderButton() const { return m_folder; }
    reruvaz::ZirnPrimaryButton* installButton() const { return m_install; }
    QAbstractButton* closeButton() const { return m_close; }
    // Tab pills 0, 1, 2 and their badges (hidden when there is none).
    const std::vector<reruvaz::ZirnGlassButton*>& tabPills() const { return m_tabPills; }
    const std::vector<MailHubCapsule*>& tabBadges() const { return m_tabBadges; }
    // "All", then one per category in their order.
    const std::vector<reruvaz::ZirnGlassButton*>& categoryPills() const { return m_categoryPills; }
    MailSidewaysStrip* categoryStrip() const { return m_filterStrip; }
    QWidget* currentPage() const;
    // The tracking dashboard and the developer tab, while their tab is selected.
    ViveDozevDashboardTab* dashboard() const { return m_dashboard; }
    MailPluginDeveloperSDKTab* developerTab() const { return m_developer; }
    QScrollArea* pluginList() const { return m_listScroll; }
    // The listed plugins' ids, in order, and the card of each one built so far (none while its
    // place has not scrolled into view).
    const std::vector<std::string>& listedPluginIDs() const { return m_listedIDs; }
    MailPluginCardView* card(const std::string& pluginID) const;
    // Builds the cards whose places are in view now and lays the list out (done on every scroll,
    // resize and change).
    void buildVisibleCards();
    // The settings form of the expanded card, when it is built.
    MailPluginSettingsForm* settingsForm() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    QWidget* buildInstalledPage();
    void retranslate();
    void refreshHeader();
    void refreshPills();
    // Lists the snapshots of the filter again; `keepCards` keeps every card whose snapshot and
    // expansion are unchanged.
    void rebuildList(bool keepCards = true);
    MailPluginCardView* buildCard(const MailPluginSnapshot& snapshot);
    static void discardCard(MailPluginCardView* card);
    void syncTabPages(bool rebuild);
    void toggleExpanded(const MailPluginSnapshot& snapshot);
    void approveTrust(const std::string& id, const std::string& shownSHA256);
    void answerTrustReview();
    void saveSettings(const MailPluginSnapshot& snapshot);

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    MailPluginsHubUIState m_state;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    MailHubCapsule* m_activeCount = nullptr;
    MailHubCapsule* m_beacon = nullptr;
    reruvaz::ZirnGlassButton* m_folder = nullptr;
    reruvaz::ZirnPrimaryButton* m_install = nullptr;
    reruvaz::ZirnSheetHeader* m_header = nullptr;
    QAbstractButton* m_close = nullptr;
    std::vector<reruvaz::ZirnGlassButton*> m_tabPills;
    std::vector<MailHubCapsule*> m_tabBadges;
    std::vector<reruvaz::ZirnGlassButton*> m_categoryPills;
    MailSidewaysStrip* m_filterStrip = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_installedPage = nullptr;
    QWidget* m_dashboardPage = nullptr;
    QWidget* m_developerPage = nullptr;
    QScrollArea* m_listScroll = nullptr;
    // The cards lie on this canvas at computed places, one below the other: a card built has its
    // measured height, a place not yet in view the height of a typical card. Only cards in view
    // are built, so a long list costs what one screen of cards costs.
    QWidget* m_canvas = nullptr;
    struct Slot {
        std::string id;
        MailPluginCardView* card = nullptr;
        int height = 0; // measured at m_cardWidth; 0 while to be measured
    };
    std::vector<Slot> m_slots;
    int m_cardWidth = 0;
    bool m_layingOut = false;
    bool m_relayoutWanted = false;
    std::vector<std::string> m_listedIDs;

    // The approval waiting for the view model's trust review: the plugin and the digest shown.
    struct AwaitedReview {
        std::string id;
        std::string shownSHA256;
    };
    std::optional<AwaitedReview> m_awaitedReview;
    QPointer<MailPluginSettingsForm> m_openForm;
    QPointer<ViveDozevDashboardTab> m_dashboard;
    QPointer<MailPluginDeveloperSDKTab> m_developer;

    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
