#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkMedia.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkProductivity.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkSystemNet.h"
#include "ReruVaz/Design/Emblems/ZirnFlatDraw.h"

namespace reruvaz::ZirnEmblemRenderer {

namespace {

constexpr std::size_t kVideoPosition = 30;

// Least recently used images go first once either bound is passed.
class ImageCache {
public:
    std::optional<QImage> find(const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, found->second);
        return found->second->second;
    }
    void insert(const std::string& key, const QImage& image)
    {
        std::lock_guard lock(m_mutex);
        if (m_index.count(key))
            return;
        m_order.emplace_front(key, image);
        m_index[key] = m_order.begin();
        m_bytes += static_cast<std::size_t>(image.sizeInBytes());
        while (!m_order.empty() && (m_order.size() > maxCachedImages || m_bytes > maxCachedBytes)) {
            m_bytes -= static_cast<std::size_t>(m_order.back().second.sizeInBytes());
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
    }
    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_order.size();
    }
    std::size_t bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_order.clear();
        m_index.clear();
        m_bytes = 0;
    }

private:
    std::mutex m_mutex;
    std::list<std::pair<std::string, QImage>> m_order;
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> m_index;
    std::size_t m_bytes = 0;
};

ImageCache& cache()
{
    static ImageCache shared;
    return shared;
}

// Position 30 has no routine of its own: a play symbol on a screen.
void drawVideo(QPainter& painter, const ZirnEmblemTone& tone)
{
    ZirnFlatDraw::displayFrame(painter, tone);
    QPainterPath play;
    play.moveTo(45, 35.5);
    play.lineTo(58, 44.5);
    play.lineTo(45, 53.5);
    play.closeSubpath();
    ZirnFlatDraw::fill(painter, play, tone.primary());
    ZirnFlatDraw::fillEllipse(painter, QRectF(27.5, 31, 6, 6), tone.accent());
}

// Qt's raster engine splits every fill of more than about a hundred spans across its global
// thread pool and waits for the pieces, except when it already runs on one of that pool's threads.
// A 128-pixel emblem has dozens of such fills: their hand-offs cost more than the pixels (most of
// a cold emblem on a busy machine). Drawing the whole emblem on one pool thread pays one hand-off;
// when no pool thread is free right away it is drawn here, as before.
void runOnPaintPool(const std::function<void()>& draw)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        draw();
        return;
    }
    QSemaphore done;
    std::exception_ptr failure;
    if (!pool->tryStart([&draw, &done, &failure] {
            try {
                draw();
            } catch (...) {
                failure = std::current_exception();
            }
            done.release();
        })) {
        draw();
        return;
    }
    done.acquire();
    if (failure)
        std::rethrow_exception(failure);
}

void checkPixelSize(int pixelSize)
{
    if (pixelSize < 1 || pixelSize > maxPixelSize)
        throw std::invalid_argument("An emblem of " + number::formatInteger(pixelSize)
            + " pixels cannot be drawn: the size must be 1 to " + number::formatInteger(maxPixelSize) + ".");
}

} // namespace

bool drawFlatEmblem(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone)
{
    if (ZirnEmblemArtworkProductivity::draw(identity, painter, tone))
        return true;
    const auto position = appIdentity::position(identity);
    if (position == kVideoPosition) {
        drawVideo(painter, tone);
        return true;
    }
    if (ZirnEmblemArtworkMedia::draw(identity, painter, tone))
        return true;
    return ZirnEmblemArtworkSystemNet::draw(identity, painter, tone);
}

QImage bitmap(ZirnAppIdentity identity, int pixelSize)
{
    checkPixelSize(pixelSize);
    const qreal n = pixelSize;
    // Drawn straight onto a transparent bitmap: cut-outs then erase only the emblem's own pixels.
    QImage layer(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    const auto draw = [&layer, identity, n] {
        QPainter painter(&layer);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate(n / 2, n / 2);
        const qreal s = n * 0.88 / 60;
        painter.scale(s, s);
        painter.translate(-50, -50);
        (void)drawFlatEmblem(identity, painter, ZirnEmblemTone::whiteGlass());
    };
    runOnPaintPool(draw);
    return layer;
}

int pixelCount(double pointSize, double scale)
{
    if (!std::isfinite(pointSize) || !std::isfinite(scale))
        throw std::invalid_argument("An emblem needs a finite point size and scale.");
    const double points = std::max(pointSize, 10.0);
    const double factor = std::clamp(scale, 1.0, 3.0);
    const double pixels = std::max(std::round(points * factor), 16.0);
    if (pixels > maxPixelSize)
        throw std::invalid_argument("An emblem of " + number::formatInteger(static_cast<std::int64_t>(pixels))
            + " pixels cannot be drawn: the size must be at most " + number::formatInteger(maxPixelSize) + ".");
    return static_cast<int>(pixels);
}

QImage image(ZirnAppIdentity identity, double pointSize, double scale, bool asTemplate)
{
    const int pixels = pixelCount(pointSize, scale);
    const double points = std::max(pointSize, 10.0);
    const std::string key = std::string(appIdentity::toRaw(identity)) + "_" + number::formatInteger(pixels) + "_"
        + number::formatShortest(points) + "_" + (asTemplate ? "tpl" : "glass");
    if (auto cached = cache().find(key))
        return *cached;
    QImage made = bitmap(identity, pixels);
    made.setDevicePixelRatio(pixels / points);
    cache().insert(key, made);
    return made;
}

QByteArray pngData(ZirnAppIdentity identity, int pixelSize)
{
    const QImage made = bitmap(identity, pixelSize);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!made.save(&buffer, "PNG") || data.isEmpty())
        throw std::runtime_error(
            "The emblem of " + std::string(appIdentity::toRaw(identity)) + " could not be encoded as PNG.");
    return data;
}

std::size_t cachedImageCount() { return cache().count(); }
std::size_t cachedBytes() { return cache().bytes(); }
void clearCache() { cache().clear(); }

} // namespace reruvaz::ZirnEmblemRenderer
