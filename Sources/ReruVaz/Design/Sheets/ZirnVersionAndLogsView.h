#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Logging/ZirnLogEntry.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"
#include "ReruVaz/Versions/ZirnReleaseLog.h"

class QLabel;
class QVBoxLayout;

namespace reruvaz {

class ZirnAppLogger;
class ZirnGlassButton;
class ZirnToastBanner;

// The clock time of a log timestamp: at most 8 characters after the first "T", or the first 8
// characters when there is none; cut out unchanged, never parsed.
QString zirnLogTimeColumn(const std::string& timestamp);

// The version and diagnostics screen: the running version, the release history of the bundle's
// release log (its last line first) and the newest 120 records of the application's log with a
// level filter, Refresh, Copy (up to 250 records, oldest first, to the clipboard), Folder and
// Clear. With a close action it is a sheet: the palette's ground and a header row with a close
// button that Escape also presses; without one it lies on its host's background.
// Every outside text (log records, release notes) is shown as plain text.
class ZirnVersionAndLogsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t maxListedEntries = 120;
    static constexpr std::size_t maxCopiedEntries = 250;

    // Asked before Clear removes anything; the default asks with a message box.
    using Confirmation = std::function<bool(const QString& question)>;

    // `logger` must outlive the view.
    ZirnVersionAndLogsView(std::string appName, ZirnAppVersion version, ZirnAppLogger& logger,
        ZirnProductPalette palette, ZirnLanguage language, std::vector<ZirnReleaseLogRecord> fallbackReleases,
        std::function<void()> onClose, QWidget* parent = nullptr);

    void setConfirmation(Confirmation confirm) { m_confirm = std::move(confirm); }

    // Reads the release history and the log list again (done each time the view is shown).
    void reloadAll();
    void reloadEntries();
    void setMinimumLevel(ZirnLogLevel level);
    void copyToClipboard();
    void revealFolder();
    void clearLogs();

    ZirnLogLevel minimumLevel() const { return m_minimumLevel; }
    const std::vector<ZirnLogEntry>& entries() const { return m_entries; }
    const std::vector<ZirnReleaseLogRecord>& releases() const { return m_releases; }
    bool showsCopied() const { return m_copied; }
    // The last problem shown in the view's banner; empty when none.
    QString problem() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSummaryCard();
    QWidget* buildReleaseCard();
    QWidget* buildLogsCard();
    void showReleases();
    void showEntries();
    void showProblem(const QString& message);
    QString text(const char* en, const char* tr) const;

    std::string m_appName;
    ZirnAppVersion m_version;
    ZirnAppLogger& m_logger;
    ZirnProductPalette m_palette;
    ZirnLanguage m_language;
    std::vector<ZirnReleaseLogRecord> m_fallbackReleases;
    std::function<void()> m_onClose;
    Confirmation m_confirm;

    ZirnLogLevel m_minimumLevel = ZirnLogLevel::debug;
    std::vector<ZirnLogEntry> m_entries;
    std::vector<ZirnReleaseLogRecord> m_releases;
    bool m_copied = false;

    QVBoxLayout* m_releaseRows = nullptr;
    QVBoxLayout* m_logRows = nullptr;
    std::vector<ZirnGlassButton*> m_levelButtons;
    ZirnGlassButton* m_copyButton = nullptr;
    ZirnToastBanner* m_problem = nullptr;
};

} // namespace reruvaz
