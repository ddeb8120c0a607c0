#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QSplitter;
class QVBoxLayout;
class QMimeData;

namespace reruvaz {
class ZirnAppLogger;
class ZirnToastBanner;
} // namespace reruvaz

namespace zevezazi {

class StudioHeaderBar;
class UndoSendPill;

// One message waiting out its undo-send delay, as its pill shows it.
struct PendingSendRow {
    QString id;
    QString to;
    std::int64_t remainingSeconds = 0;
};

// The dashed frame shown while files are dragged over the studio window; it takes no mouse
// events, so the drop reaches the window.
class StudioDropOverlay final : public QWidget {
    Q_OBJECT

public:
    StudioDropOverlay(reruvaz::ZirnLanguage language, QWidget* parent = nullptr);
    void setLanguage(reruvaz::ZirnLanguage language);
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The studio window's content: the cobalt ground, the header bar, the three resizable panes
// (sidebar, thread list, reader), the bottom stack of transient items and the drop overlay.
// Panes start as named placeholders until their views are set.
class MainDuruVuvezoView final : public QWidget {
    Q_OBJECT

public:
    struct PaneWidths {
        int minimum;
        int ideal;
        int maximum; // 0: unlimited
    };
    static constexpr PaneWidths sidebarWidths { 215, 242, 285 };
    static constexpr PaneWidths threadListWidths { 320, 365, 460 };
    static constexpr PaneWidths readerWidths { 460, 0, 0 };

    MainDuruVuvezoView(reruvaz::ZirnAppLogger* logger, reruvaz::ZirnLanguage language, QWidget* parent = nullptr);

    StudioHeaderBar* headerBar() const { return m_header; }
    // Relabels what the window itself draws (header, drop overlay, undo pills); the panes follow
    // the view model's language on their own.
    void setLanguage(reruvaz::ZirnLanguage language);
    QSplitter* panes() const { return m_panes; }
    // The widths of the sidebar and the thread list, each kept within its bounds. Asked before
    // the window has its size, they are set once the panes are wide enough to hold them.
    void setPaneWidths(int sidebar, int threadList);
    std::pair<int, int> paneWidths() const;
    void setSidebar(QWidget* view);
    void setThreadList(QWidget* view);
    void setReader(QWidget* view);

    // The toast at the bottom of the window; none hides it.
    void setToast(const std::optional<QString>& message, bool isError);
    // Made with the first message; none before.
    reruvaz::ZirnToastBanner* toast() const { return m_toast; }
    // One undo-send pill per waiting message, in queue order, under the toast.
    void setPendingSends(const std::vector<PendingSendRow>& rows);
    QList<UndoSendPill*> pendingSendPills() const;
    // Items stacked above the bottom edge under the toast (the multi-selection bar, the pills).
    QVBoxLayout* bottomStack() const { return m_bottomLayout; }
    // The multi-selection bar: placed under the toast and above the pills, hidden until shown.
    void setBulkActionBar(QWidget* bar);
    // Brings the bar in or takes it out with the bottom stack's transition.
    void setBulkActionBarShown(bool shown);
    // The item's transition (a rise from the bottom edge with a fade in, a fade out on leaving)
    // is running.
    bool isTransitioning(const QWidget* item) const;

    bool isDropTargeted() const { return m_dropTargeted; }
    StudioDropOverlay* dropOverlay() const { return m_overlay; }

    // What a drop carries: each local file, in order. True when at least one was a file.
    static bool droppedFiles(const QMimeData* data, QStringList* files);
    // A drop: each file is sent on as mail or a package, others are ignored. True when the drop
    // carried at least one file, whatever became of it.
    bool handleDroppedFiles(const QMimeData* data);

Q_SIGNALS:
    void mailFileDropped(const QString& file);
    void pluginPackageDropped(const QString& file);
    void undoSendRequested(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setPane(int index, QWidget* view, PaneWidths widths);
    void setDropTargeted(bool targeted);
    void placeOverlays();
    bool applyWantedPaneWidths();
    // Shows or hides an item of the bottom stack with its transition of 0.2 s, easing out.
    void transitionBottomItem(QWidget* item, bool shown);

    StudioHeaderBar* m_header;
    QSplitter* m_panes;
    std::optional<std::pair<int, int>> m_wantedPaneWidths;
    QWidget* m_bottom;
    QVBoxLayout* m_bottomLayout;
    reruvaz::ZirnToastBanner* m_toast = nullptr;
    QPointer<QWidget> m_bulkBar;
    // How far below its place the stack is drawn while an item rises into it.
    int m_rise = 0;
    StudioDropOverlay* m_overlay;
    // The window's ground at its size: a repaint of some panes copies their part from it instead
    // of filling the window's two gradients there again.
    QPixmap m_ground;
    reruvaz::ZirnLanguage m_language;
    bool m_dropTargeted = false;
};

} // namespace zevezazi
