#pragma once

#include <QColor>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace reruvaz {
class ZirnGlassButton;
class ZirnPrimaryButton;
} // namespace reruvaz

namespace zevezazi {

class DuruVuvezoViewModel;
class MailHubCapsule;

// The live tracking dashboard of the plugins hub: the beacon server card (state, start and stop,
// port, tracked, opened and click counters, the routes), the relay card (tunnel command, worker
// script, remote poll) and one row per tracked sent e-mail, expandable to its pixel URL and its
// open and click events. Shows only the view model's copies, redrawn as they change, so a beacon
// hit shows while the tab is open; acts only through the view model, except for copying a pixel
// URL.
class ViveDozevDashboardTab final : public QWidget {
public:
    ViveDozevDashboardTab(DuruVuvezoViewModel& viewModel, QColor accent, QWidget* parent = nullptr);
    ~ViveDozevDashboardTab() override;

    // The rows' parts, for tests.
    struct Row {
        std::string token;
        QWidget* card = nullptr;
        QLabel* pill = nullptr;
        QLabel* subject = nullptr;
        QLabel* clicks = nullptr; // none below one click
        // Why no opening will ever show, on a message sent while the beacon was out of the
        // recipients' reach; none on the others.
        QLabel* cannotReport = nullptr;
        reruvaz::ZirnGlassButton* ping = nullptr;
        reruvaz::ZirnGlassButton* expand = nullptr;
        reruvaz::ZirnGlassButton* remove = nullptr;
        QLabel* pixelURL = nullptr; // while expanded
        reruvaz::ZirnGlassButton* copyPixel = nullptr; // while expanded
        std::vector<QLabel*> eventTimes; // while expanded, latest first
        QLabel* noEvents = nullptr;
    };

    // ---- parts, for tests ----
    MailHubCapsule* statusDot() const { return m_dot; }
    QColor statusColour() const { return m_dotColour; }
    reruvaz::ZirnGlassButton* serverButton() const { return m_server; }
    // Port, tracked, opened, clicks.
    const std::vector<QLabel*>& counterValues() const { return m_counterValues; }
    QLabel* routesLine() const { return m_routes; }
    QLabel* beaconError() const { return m_serverError; }
    QLabel* tunnelCommand() const { return m_tunnel; }
    reruvaz::ZirnPrimaryButton* copyWorkerButton() const { return m_copyWorker; }
    reruvaz::ZirnGlassButton* pollButton() const { return m_poll; }
    reruvaz::ZirnGlassButton* composeButton() const { return m_compose; }
    QWidget* emptyCard() const { return m_empty; }
    // The rows built now: those in view (the list builds rows only as they scroll into view).
    const std::vector<Row>& rows() const { return m_rows; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Builds the rows in view now and lays them out (done on every scroll, resize and change).
    void layoutRows();
    const std::optional<std::string>& expandedToken() const { return m_expandedToken; }

private:
    QWidget* buildServerCard();
    QWidget* buildRelayCard();
    void refreshServer();
    void rebuildRows();
    Row buildRow(const MailTrackedEmailRecord& record, QWidget* parent);
    void discard(const Row& row);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void copyPixelURL(const std::string& url);

    DuruVuvezoViewModel& m_viewModel;
    QColor m_accent;
    std::optional<std::string> m_expandedToken;

    MailHubCapsule* m_dot = nullptr;
    QColor m_dotColour;
    QLabel* m_serverTitle = nullptr;
    reruvaz::ZirnGlassButton* m_server = nullptr;
    std::vector<QLabel*> m_counterValues;
    std::vector<QLabel*> m_counterLabels;
    QLabel* m_routes = nullptr;
    QLabel* m_serverError = nullptr;
    QLabel* m_relayTitle = nullptr;
    QLabel* m_relayText = nullptr;
    QLabel* m_tunnel = nullptr;
    reruvaz::ZirnPrimaryButton* m_copyWorker = nullptr;
    reruvaz::ZirnGlassButton* m_poll = nullptr;
    QLabel* m_heading = nullptr;
    reruvaz::ZirnGlassButton* m_compose = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_empty = nullptr;
    // The rows lie on this canvas at computed places: every collapsed row is as tall as the
    // first one built, the expanded one as tall as it needs.
    QWidget* m_canvas = nullptr;
    std::optional<int> m_collapsedHeight;
    std::vector<Row> m_rows;
    // The e-mail each built row shows, as it was when the row was built.
    std::map<std::string, MailTrackedEmailRecord> m_shownRecords;

    std::vector<reruvaz::Signal<>::Connection> m_connections;
};

} // namespace zevezazi
