#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <optional>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnFlowLayout.h"
#include "Support/WidgetArtifacts.h"

namespace {

namespace flow = reruvaz::flow;

struct MeasureRow {
    const char* name;
    std::vector<QSizeF> sizes;
    qreal spacing;
    qreal lineSpacing;
    std::optional<qreal> width;
    QSizeF expected;
};

TEST(ZirnFlowLayout, MeasuresWrappingStrictlyBeyondTheWidth)
{
    const std::vector<QSizeF> three40 { { 40, 20 }, { 40, 20 }, { 40, 20 } };
    const MeasureRow rows[] = {
        { "no items, width", {}, 10, 6, 120.0, { 120, 0 } },
        { "no items, no width", {}, 10, 6, std::nullopt, { 0, 0 } },
        { "three fit exactly in 140", three40, 10, 6, 140.0, { 140, 20 } },
        { "third wraps in 139", three40, 10, 6, 139.0, { 139, 46 } },
        { "no width: one line, spacing between only", three40, 10, 6, std::nullopt, { 140, 20 } },
        { "width 0: a line each", three40, 10, 6, 0.0, { 0, 72 } },
        { "wider than offered stands alone", { { 300, 30 } }, 10, 6, 100.0, { 100, 30 } },
        { "line as tall as its tallest", { { 40, 20 }, { 40, 35 }, { 90, 10 } }, 10, 4, 100.0, { 100, 49 } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(flow::measure(row.sizes, row.spacing, row.lineSpacing, row.width), row.expected);
    }
}

TEST(ZirnFlowLayout, PlacesWithHalfAPixelOfTolerance)
{
    struct Row {
        const char* name;
        qreal secondWidth;
        QPointF secondOrigin;
    };
    // Bounds 100 wide from x 10: the second item starts at 60 and may end at 110.5.
    const Row rows[] = {
        { "fits", 50, { 60, 5 } },
        { "overshoots by 0.3: stays", 50.3, { 60, 5 } },
        { "overshoots by 0.5: stays", 50.5, { 60, 5 } },
        { "overshoots by 0.6: wraps", 50.6, { 10, 5 + 30 + 4 } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<QSizeF> sizes { { 40, 30 }, { row.secondWidth, 12 } };
        const auto origins = flow::place(sizes, QRectF(10, 5, 100, 200), 10, 4);
        ASSERT_EQ(origins.size(), 2u);
        EXPECT_EQ(origins[0], QPointF(10, 5));
        EXPECT_EQ(origins[1], row.secondOrigin);
    }
    EXPECT_TRUE(flow::place({}, QRectF(0, 0, 10, 10), 4, 4).empty());
    // Measuring already wraps at 0.3 where placing does not: the height is one line taller.
    const std::vector<QSizeF> overshoot { { 40, 30 }, { 50.3, 12 } };
    EXPECT_EQ(flow::measure(overshoot, 10, 4, 100.0).height(), 46);
}

TEST(ZirnFlowLayout, WrapsRealWidgetsInAContainer)
{
    reruvaz::test::widgetApplication();
    QWidget host;
    auto* layout = new reruvaz::ZirnFlowLayout(&host, 10, 6);
    std::vector<QLabel*> chips;
    for (const char* text : { "Invoices", "Receipts", "Travel", "Newsletters", "Family" }) {
        auto* chip = new QLabel(QString::fromUtf8(text));
        chip->setStyleSheet(QStringLiteral("background: #335; color: white; padding: 4px 8px;"));
        layout->addWidget(chip);
        chips.push_back(chip);
    }
    const int narrow = chips[0]->sizeHint().width() + chips[1]->sizeHint().width() + 10;
    host.resize(narrow, layout->heightForWidth(narrow));
    host.show();
    layout->activate();
    EXPECT_EQ(chips[1]->geometry().top(), chips[0]->geometry().top());
    EXPECT_GT(chips[2]->geometry().top(), chips[0]->geometry().top());
    EXPECT_EQ(chips[2]->geometry().left(), 0);
    EXPECT_FALSE(reruvaz::test::saveArtifact(host, "ZirnFlowLayout-wrapped").empty());
}

} // namespace
