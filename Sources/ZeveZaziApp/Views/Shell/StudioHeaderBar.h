#pragma once

#include <cstddef>
#include <optional>

#include <QWidget>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QLabel;
class QProgressBar;

namespace reruvaz {
class ZirnAppLogger;
class ZirnCreditsAccountStore;
class ZirnCreditsHeaderPill;
class ZirnGlassButton;
class ZirnVersionBadgeButton;
class ZirnWindowControls;
class ZirnWindowDragArea;
} // namespace reruvaz

namespace zevezazi {

// The bar across the top of the studio window: the brand mark, the product name and the version
// badge, a sync indicator while a sync runs, and the buttons for syncing, importing, the plugins
// hub, the command palette and the settings. The window's own buttons sit on the side the
// desktop puts them; the empty middle drags the window.
class StudioHeaderBar final : public QWidget {
    Q_OBJECT

public:
    // `credits`: the credit account the pill shows (none: the process's shared one).
    StudioHeaderBar(reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLanguage language, QWidget* parent = nullptr,
        reruvaz::ZirnCreditsAccountStore* credits = nullptr);

    void setSyncing(bool syncing, const QString& statusText);
    // While the stored mail is still read at start (a large mailbox takes a while), with how many
    // messages are in so far; none once it is all in. A sync shown takes the indicator's place.
    void setReadingStoredMail(std::optional<std::size_t> messagesRead);
    void setTrackerRunning(bool running);
    void setPluginsHubShown(bool shown);
    // Relabels the bar (buttons, tooltips, the badge) in `language`.
    void setLanguage(reruvaz::ZirnLanguage language);

    reruvaz::ZirnGlassButton* syncButton() const { return m_sync; }
    reruvaz::ZirnGlassButton* importButton() const { return m_import; }
    reruvaz::ZirnGlassButton* pluginsHubButton() const { return m_hub; }
    reruvaz::ZirnGlassButton* commandPaletteButton() const { return m_palette; }
    reruvaz::ZirnGlassButton* settingsButton() const { return m_settings; }
    reruvaz::ZirnCreditsHeaderPill* creditsPill() const { return m_credits; }
    QWidget* syncIndicator() const { return m_syncIndicator; }
    QLabel* syncStatusLabel() const { return m_syncText; }
    QWidget* trackerDot() const { return m_trackerDot; }
    reruvaz::ZirnVersionBadgeButton* versionBadge() const { return m_badge; }

Q_SIGNALS:
    void syncRequested();
    void importRequested();
    void pluginsHubRequested();
    void commandPaletteRequested();
    void settingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTrackerDot();
    void applyTexts();
    // The indicator as the sync and the reading of the stored mail stand.
    void showProgress();

    bool m_syncing = false;
    QString m_syncStatus;
    std::optional<std::size_t> m_messagesRead;
    reruvaz::ZirnLanguage m_language;
    reruvaz::ZirnWindowDragArea* m_drag;
    reruvaz::ZirnVersionBadgeButton* m_badge;
    QWidget* m_syncIndicator;
    QLabel* m_syncText;
    reruvaz::ZirnGlassButton* m_sync;
    reruvaz::ZirnGlassButton* m_import;
    reruvaz::ZirnGlassButton* m_hub;
    QWidget* m_trackerDot;
    reruvaz::ZirnGlassButton* m_palette;
    reruvaz::ZirnCreditsHeaderPill* m_credits;
    reruvaz::ZirnGlassButton* m_settings;
    reruvaz::ZirnWindowControls* m_windowControls;
};

} // namespace zevezazi
