#include "ReruVaz/Design/Tokens/ZirnSymbols.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QString>
#include <QSvgRenderer>
#include <QThread>

#include <array>
#include <cmath>
#include <mutex>
#include <utility>

namespace reruvaz::ZirnSymbols {

namespace {

// Symbol names as the views use them, and the Phosphor icon drawn for each (".fill" names take
// the fill weight). Later screens add their rows here and their file to scripts/update-icons.sh.
constexpr std::array<std::pair<std::string_view, std::string_view>, 185> kTable { {
    { "xmark.circle.fill", "x-circle-fill" },
    { "checkmark.circle.fill", "check-circle-fill" },
    { "exclamationmark.triangle.fill", "warning-fill" },
    { "tag.fill", "tag-fill" },
    { "clock.arrow.circlepath", "clock-counter-clockwise" },
    { "doc.text.magnifyingglass", "file-magnifying-glass" },
    { "arrow.clockwise", "arrow-clockwise" },
    { "doc.on.doc", "copy" },
    { "folder", "folder" },
    { "trash", "trash" },
    { "checkmark", "check" },
    { "globe", "globe" },
    { "bubble.left.and.exclamationmark.bubble.right", "chats-circle" },
    { "safari", "compass" },
    { "ladybug.fill", "bug-fill" },
    { "sparkles", "sparkle" },
    { "lightbulb.fill", "lightbulb-fill" },
    { "bubble.left.and.bubble.right.fill", "chats-fill" },
    { "gauge.with.dots.needle.33percent", "gauge" },
    { "chevron.right", "caret-right" },
    { "chevron.down", "caret-down" },
    { "qrcode", "qr-code" },
    { "key.fill", "key-fill" },
    { "exclamationmark.octagon.fill", "warning-octagon-fill" },
    { "cpu", "cpu" },
    { "bolt.fill", "lightning-fill" },
    { "desktopcomputer", "desktop" },
    { "checkmark.shield.fill", "shield-check-fill" },
    { "checkmark.seal.fill", "seal-check-fill" },
    { "info.circle", "info" },
    { "square.stack.3d.up.fill", "stack-fill" },
    { "arrow.triangle.2.circlepath", "arrows-clockwise" },
    { "magnifyingglass", "magnifying-glass" },
    { "xmark", "x" },
    { "circle", "circle" },
    { "bolt.circle.fill", "lightning-fill" },
    { "externaldrive.badge.timemachine", "hard-drives" },
    { "memorychip", "memory" },
    { "sun.max.fill", "sun-fill" },
    { "xmark.octagon.fill", "x-circle-fill" },
    { "scope", "crosshair" },
    { "chart.bar.xaxis", "chart-bar" },
    { "rectangle.inset.topright.filled", "picture-in-picture" },
    { "thermometer.medium", "thermometer" },
    { "square.grid.2x2.fill", "squares-four-fill" },
    { "photo.on.rectangle.angled", "images" },
    { "doc.on.clipboard", "clipboard" },
    { "plus.circle", "plus-circle" },
    // The studio window, its palette and the tray.
    { "square.and.pencil", "note-pencil" },
    { "crown.fill", "crown-fill" },
    { "calendar.badge.clock", "calendar-dots" },
    { "envelope.open.fill", "envelope-open-fill" },
    { "list.dash", "list-dashes" },
    { "moon.stars.fill", "moon-stars-fill" },
    { "envelope.badge", "envelope-simple" },
    { "puzzlepiece.extension.fill", "puzzle-piece-fill" },
    { "eye.circle.fill", "eye-fill" },
    { "arrow.down.circle.fill", "arrow-circle-down-fill" },
    { "chart.pie.fill", "chart-pie-fill" },
    { "tray.and.arrow.down.fill", "tray-arrow-down-fill" },
    { "tray.and.arrow.down", "tray-arrow-down" },
    { "person.badge.plus", "user-plus" },
    { "brain.head.profile", "brain" },
    { "gearshape.fill", "gear-six-fill" },
    { "archivebox.fill", "archive-fill" },
    { "arrowshape.turn.up.left.2.fill", "arrow-bend-double-up-left-fill" },
    { "speaker.slash.fill", "speaker-slash-fill" },
    { "clock.fill", "clock-fill" },
    { "square.and.arrow.up", "export" },
    { "command", "command" },
    { "envelope.fill", "envelope-simple-fill" },
    { "envelope.badge.fill", "envelope-fill" },
    { "envelope.badge.shield.half.filled.fill", "shield-check-fill" },
    { "macwindow", "app-window" },
    // The sidebar and the thread list.
    { "tray.fill", "tray-fill" },
    { "star.fill", "star-fill" },
    { "star", "star" },
    { "paperplane.fill", "paper-plane-tilt-fill" },
    { "doc.text.fill", "file-text-fill" },
    { "receipt.fill", "receipt-fill" },
    { "archivebox", "archive" },
    { "exclamationmark.shield.fill", "shield-warning-fill" },
    { "trash.fill", "trash-fill" },
    { "envelope.open", "envelope-open" },
    { "plus.circle.fill", "plus-circle-fill" },
    { "flame.fill", "flame-fill" },
    { "briefcase.fill", "briefcase-fill" },
    { "banknote.fill", "money-fill" },
    { "cube.fill", "cube-fill" },
    { "flag.fill", "flag-fill" },
    { "paperplane.circle.fill", "paper-plane-tilt-fill" },
    { "ellipsis.circle", "dots-three-circle" },
    { "printer", "printer" },
    { "speaker.wave.2", "speaker-high" },
    { "speaker.slash", "speaker-slash" },
    { "crown", "crown" },
    { "line.3.horizontal.decrease.circle", "funnel" },
    { "hand.raised.fill", "hand-palm-fill" },
    { "tag", "tag" },
    { "clock", "clock" },
    { "clock.badge.checkmark", "alarm" },
    { "chevron.up", "caret-up" },
    { "chevron.up.chevron.down", "caret-up-down" },
    { "paperclip", "paperclip" },
    { "doc.fill", "file-fill" },
    { "eye", "eye" },
    { "eye.fill", "eye-fill" },
    { "eye.slash", "eye-slash" },
    { "square.and.arrow.down.on.square", "download-simple" },
    { "arrow.up.left.and.arrow.down.right", "arrows-out-simple" },
    { "key.viewfinder", "scan" },
    { "shield.lefthalf.filled.badge.checkmark", "shield-check-fill" },
    { "photo", "image" },
    { "doc.richtext", "file-html" },
    { "text.alignleft", "text-align-left" },
    { "arrowshape.turn.up.left.fill", "arrow-bend-up-left-fill" },
    { "arrowshape.turn.up.right.fill", "arrow-bend-up-right-fill" },
    { "icloud.fill", "cloud-fill" },
    { "building.2.fill", "buildings-fill" },
    { "bolt.horizontal.fill", "lightning-fill" },
    { "lock.shield.fill", "lock-fill" },
    { "at", "at" },
    { "server.rack", "hard-drives" },
    { "info.circle.fill", "info-fill" },
    { "person.2.fill", "users-fill" },
    { "text.badge.plus", "text-aa" },
    { "shield.lefthalf.filled", "shield-fill" },
    { "slider.horizontal.3", "sliders-horizontal" },
    { "plus", "plus" },
    { "line.3.horizontal.decrease.circle.fill", "funnel-fill" },
    { "gearshape.2.fill", "gear-fill" },
    { "envelope.badge.shield.half.filled", "shield-check-fill" },
    { "xmark.circle", "x-circle" },
    { "person.crop.rectangle.stack.fill", "address-book-fill" },
    { "tablecells.badge.ellipsis", "table" },
    { "link", "link" },
    { "list.bullet", "list-bullets" },
    { "list.number", "list-numbers" },
    { "text.quote", "quotes" },
    { "chevron.left.forwardslash.chevron.right", "code" },
    { "plus.square", "plus-square" },
    { "rectangle.grid.1x2", "rows" },
    { "checklist", "list-checks" },
    { "checklist.checked", "list-checks-fill" },
    { "arrow.up.arrow.down", "caret-up-down" },
    { "pencil", "pencil-simple" },
    { "tray.full.fill", "tray-fill" },
    { "person.crop.circle.fill", "user-circle-fill" },
    { "newspaper.fill", "newspaper-fill" },
    { "creditcard.fill", "credit-card-fill" },
    { "bell.badge.fill", "bell-ringing-fill" },
    { "doc.text", "file-text-fill" },
    { "book.pages.fill", "book-open-fill" },
    { "folder.fill", "folder-fill" },
    { "arrowshape.turn.up.left", "arrow-bend-up-left-fill" },
    { "arrowshape.turn.up.left.2", "arrow-bend-double-up-left-fill" },
    { "arrowshape.turn.up.right", "arrow-bend-up-right-fill" },
    { "star.slash", "star-half" },
    { "hand.raised", "hand-palm" },
    { "arrow.down.circle", "arrow-circle-down-fill" },
    { "arrow.up.circle", "arrow-circle-up-fill" },
    { "folder.badge.gearshape", "gear-six-fill" },
    { "play.fill", "play-fill" },
    { "stop.fill", "stop-fill" },
    { "lock.slash", "lock-open" },
    { "hammer.fill", "hammer-fill" },
    { "wand.and.stars", "magic-wand" },
    { "bolt.horizontal.circle.fill", "lightning-fill" },
    { "sparkles.rectangle.stack.fill", "sparkle-fill" },
    { "paperplane.circle", "paper-plane-tilt" },
    { "network", "network" },
    { "terminal", "terminal" },
    { "antenna.radiowaves.left.and.right", "broadcast" },
    { "bell.badge", "bell-ringing" },
    { "globe.europe.africa.fill", "globe-hemisphere-east-fill" },
    { "doc.on.doc.fill", "copy-fill" },
    { "cursorarrow.click.2", "cursor-click" },
    { "shippingbox.and.arrow.backward.fill", "package-fill" },
    { "folder.badge.plus", "folder-plus" },
    { "arrow.down.doc.fill", "file-arrow-down-fill" },
    { "curlybraces", "brackets-curly" },
    { "eye.circle", "eye" },
    // The composer's footer.
    { "arrow.uturn.backward.circle", "arrow-u-up-left" },
    // The plugins hub's cards.
    { "person.text.rectangle.fill", "identification-card-fill" },
    // The reader's unsubscribe pill.
    { "bell.slash.fill", "bell-slash-fill" },
} };

constexpr std::string_view kNeutralFile = "circle-dashed";

QString symbolFileName(std::string_view file)
{
    return QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()));
}

QSvgRenderer* parseSymbolFile(const QString& file)
{
    return new QSvgRenderer(QStringLiteral(":/zirn/symbols/%1.svg").arg(file));
}

// Each bundled file parsed once: a window's first frame draws the same symbols in several colours
// and sizes, and parsing was most of the drawing. The table lives as long as the program; its lock
// is held only to look up or add, so that parsing ahead on another thread never holds up a draw.
struct SymbolRendererTable {
    std::mutex lock;
    QHash<QString, QSvgRenderer*> renderers;
};

SymbolRendererTable& symbolRendererTable()
{
    static auto* table = new SymbolRendererTable();
    return *table;
}

QSvgRenderer* findSymbolRenderer(const QString& file)
{
    SymbolRendererTable& table = symbolRendererTable();
    const std::lock_guard held(table.lock);
    return table.renderers.value(file);
}

// Adds `parsed` unless another thread added the file first; the one in the table.
QSvgRenderer* addSymbolRenderer(const QString& file, QSvgRenderer* parsed)
{
    SymbolRendererTable& table = symbolRendererTable();
    const std::lock_guard held(table.lock);
    QSvgRenderer*& entry = table.renderers[file];
    if (!entry)
        return entry = parsed;
    parsed->deleteLater();
    return entry;
}

// Pixmaps are made on the GUI thread only.
QSvgRenderer& zirnSymbolRenderer(std::string_view file)
{
    const QString name = symbolFileName(file);
    if (QSvgRenderer* known = findSymbolRenderer(name))
        return *known;
    return *addSymbolRenderer(name, parseSymbolFile(name));
}

} // namespace

void parseAhead()
{
    QThread* gui = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    for (const auto& [symbol, file] : kTable) {
        const QString name = symbolFileName(file);
        if (findSymbolRenderer(name))
            continue;
        QSvgRenderer* parsed = parseSymbolFile(name);
        // Owned by the GUI thread, which draws with it and may drop a copy it parsed too.
        if (gui)
            parsed->moveToThread(gui);
        addSymbolRenderer(name, parsed);
    }
}

std::optional<std::string_view> iconFile(std::string_view symbolName)
{
    for (const auto& [symbol, file] : kTable) {
        if (symbol == symbolName)
            return file;
    }
    return std::nullopt;
}

QPixmap pixmap(std::string_view symbolName, const QColor& color, int logicalSize, qreal devicePixelRatio)
{
    const auto file = iconFile(symbolName).value_or(kNeutralFile);
    const int side = std::max(1, static_cast<int>(std::lround(logicalSize * devicePixelRatio)));
    // Lists paint the same few symbols on every row they show: each is drawn from its file once.
    const QString key = QStringLiteral("zirn-symbol:%1:%2:%3:%4")
                            .arg(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())))
                            .arg(color.rgba(), 0, 16)
                            .arg(side)
                            .arg(devicePixelRatio);
    if (QPixmap cached; QPixmapCache::find(key, &cached))
        return cached;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        zirnSymbolRenderer(file).render(&painter, QRectF(0, 0, side, side));
        // The files draw in black ("currentColor"); their alpha is the shape, painted in `color`.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(std::string_view symbolName, const QColor& color, int logicalSize)
{
    QIcon result;
    for (const qreal ratio : { 1.0, 2.0 }) {
        const QPixmap image = pixmap(symbolName, color, logicalSize, ratio);
        result.addPixmap(image, QIcon::Normal);
        result.addPixmap(image, QIcon::Disabled);
        result.addPixmap(image, QIcon::Active);
    }
    return result;
}

} // namespace reruvaz::ZirnSymbols
