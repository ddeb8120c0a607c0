#include "ReruVaz/Design/Glass/ZirnViewParts.h"

#include <QLayout>
#include <QPainter>
#include <QProgressBar>
#include <functional>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"

namespace reruvaz::ZirnViewParts {

namespace {

class Dot final : public QWidget {
public:
    Dot(const QColor& color, int diameter)
        : m_color(color)
    {
        setFixedSize(diameter, diameter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

class SurfacePanel final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        zirnPaintGlassShape(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, ZirnGlassTokens::surface1(),
            ZirnGlassTokens::borderSubtle());
    }
};

// Painted rather than styled: a style sheet per chip costs more than the rest of a list row.
class Chip final : public QLabel {
public:
    Chip(const QString& text, const QColor& tint, qreal fillOpacity)
        : QLabel(text)
        , m_tint(tint)
        , m_fillOpacity(fillOpacity)
    {
        setTextFormat(Qt::PlainText);
        setFont(zirnFont(10, QFont::Medium));
        setContentsMargins(6, 2, 6, 2);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, tint);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(m_tint, m_fillOpacity));
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_tint;
    qreal m_fillOpacity;
};

QString colorCss(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

} // namespace

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* label(
    const std::string& text, qreal pixelSize, QFont::Weight weight, const QColor& color, bool wraps, bool monospaced)
{
    auto* result = new QLabel(qs(text));
    result->setTextFormat(Qt::PlainText);
    result->setFont(zirnFont(pixelSize, weight, monospaced));
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, color);
    result->setPalette(palette);
    // The colour given is shown also inside a button, whose text role is the desktop's.
    result->setForegroundRole(QPalette::WindowText);
    result->setWordWrap(wraps);
    return result;
}

QLabel* symbol(std::string_view name, const QColor& color, int pixelSize)
{
    auto* result = new QLabel;
    result->setPixmap(ZirnSymbols::pixmap(name, color, pixelSize, 2.0));
    result->setFixedSize(pixelSize, pixelSize);
    result->setScaledContents(true);
    // Decoration beside a text that says the same: a screen reader reading the symbol's file
    // name ("key.viewfinder") tells nothing. The name stays findable as the object's name.
    result->setObjectName(qs(name));
    return result;
}

QWidget* dot(const QColor& color, int diameter) { return new Dot(color, diameter); }

QWidget* spinner(int size)
{
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size * 2, size / 2 + 2);
    bar->setObjectName(QStringLiteral("spinner"));
    return bar;
}

QWidget* surfacePanel() { return new SurfacePanel; }

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colorCss(ZirnGlassTokens::borderSubtle())));
    return line;
}

QLabel* chip(const std::string& text, const QColor& tint, qreal fillOpacity)
{
    return new Chip(qs(text), tint, fillOpacity);
}

void showLaidOutWidgets(QLayout* layout)
{
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* widget = item->widget()) {
            // What Qt's own deferred show does: everything but a widget hidden on purpose.
            if (widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                widget->show();
        } else if (QLayout* inner = item->layout()) {
            showLaidOutWidgets(inner);
        }
    }
}

void clearLayout(QLayout* layout, const std::function<bool(QWidget*)>& keep)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            if (!keep || !keep(widget)) {
                // Out of the tree at once, so a redraw never finds the old widget among the new.
                widget->setParent(nullptr);
                widget->deleteLater();
            }
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner, keep);
        }
        delete item;
    }
}

} // namespace reruvaz::ZirnViewParts
