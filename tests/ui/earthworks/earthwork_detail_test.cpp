// How the plan paints the earthworks' heavy graphics cheaply without changing what is seen: an
// outline of thousands of vertices painted through the vertices the view can tell apart, and vertex
// handles painted from one shared picture. Each is compared with Qt's own painting of the same.

#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"

#include <gtest/gtest.h>

#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvoran {
namespace {

namespace graphics = ui::earthwork_graphics;

struct ScaleCase
{
    const char* name;
    PointList points;
    double scale;
    PointList kept;
};

// Points a thousandth of a unit apart along x.
PointList runs_of(int count)
{
    PointList points;
    for (int i = 0; i < count; ++i)
        points.push_back({i / 1000.0, 0});
    return points;
}

TEST(EarthworkDetail, PointsAtScaleKeepWhatThePixelsTellApart)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 1 pixel per unit the tolerance is a quarter unit.
    const std::vector<ScaleCase> cases = {
        {"near ones go, the ends stay",
         {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}, {1.1, 0}, {1.2, 0.1}},
         1.0,
         {{0, 0}, {1, 0}, {1.2, 0.1}}},
        {"measured from the last kept, not the last seen",
         {{0, 0}, {0.2, 0}, {0.4, 0}, {0.6, 0}, {5, 5}},
         1.0,
         {{0, 0}, {0.4, 0}, {5, 5}}},
        {"a finer view keeps more",
         {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}},
         20.0,
         {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}}},
        {"no scale keeps all",
         {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}},
         0.0,
         {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}}},
        {"an unusable scale keeps all",
         {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}},
         std::numeric_limits<double>::infinity(),
         {{0, 0}, {0.1, 0}, {0.2, 0}, {1, 0}}},
        {"a point no finite number keeps all", {{0, 0}, {0.1, nan}, {0.2, 0}, {1, 0}}, 1.0, {}},
        {"two points stay two", {{0, 0}, {0.1, 0}}, 1.0, {{0, 0}, {0.1, 0}}},
        {"every 64th stays, however near", runs_of(130), 1.0, {{0, 0}, {0.064, 0}, {0.128, 0}, {0.129, 0}}},
    };
    for (const ScaleCase& c : cases) {
        const PointList kept = graphics::points_at_scale(c.points, c.scale);
        if (c.kept.empty()) {
            ASSERT_EQ(kept.size(), c.points.size()) << c.name;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_TRUE((std::isnan(kept[i].y) && std::isnan(c.points[i].y)) || kept[i] == c.points[i])
                    << c.name;
            }
            continue;
        }
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

// Every pixel's ink (alpha) over the image, and where it centres.
struct Ink
{
    double total = 0.0;
    double x = 0.0;
    double y = 0.0;
    // Pixels fully covered: a picture scaled up from fewer pixels has fewer of them.
    int solid = 0;
};

Ink ink_of(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double a = qAlpha(image.pixel(x, y)) / 255.0;
            ink.solid += qAlpha(image.pixel(x, y)) >= 250;
            ink.total += a;
            ink.x += a * x;
            ink.y += a * y;
        }
    }
    if (ink.total > 0.0) {
        ink.x /= ink.total;
        ink.y /= ink.total;
    }
    return ink;
}

// The scene's rectangle painted at the given pixels per unit, antialiased as the plan view paints,
// on a device of `ratio` pixels to a point.
QImage painted(QGraphicsScene& scene, const QRectF& area, double scale, double ratio = 1.0)
{
    const int width = static_cast<int>(area.width() * scale);
    const int height = static_cast<int>(area.height() * scale);
    QImage image(static_cast<int>(width * ratio), static_cast<int>(height * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    scene.render(&painter, QRectF(0, 0, width, height), area);
    painter.end();
    return image;
}

// Pixels whose alpha differs by more than a third of full between the two images.
int differing(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 85;
    return count;
}

TEST(EarthworkDetail, AnOutlineOfThousandsOfVerticesPaintsAsQtPaintsItWhole)
{
    // A circle of 20,000 vertices, 1,000 units across, painted at 0.3 pixel per unit: about 60
    // vertices to a pixel of its rim.
    PointList circle;
    for (int i = 0; i < 20000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 20000.0;
        circle.push_back({500 + 500 * std::cos(a), 500 + 500 * std::sin(a)});
    }
    QPen pen(QColor(200, 40, 40));
    pen.setWidthF(4.0);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    const QBrush brush(QColor(200, 40, 40, 70));
    const QRectF area(-20, -20, 1040, 1040);

    QGraphicsScene detailed_scene;
    auto* detailed = new graphics::DetailedPathItem({circle}, true);
    detailed->setPen(pen);
    detailed->setBrush(brush);
    detailed_scene.addItem(detailed);
    QGraphicsScene whole_scene;
    auto* whole = new QGraphicsPathItem(detailed->path());
    whole->setPen(pen);
    whole->setBrush(brush);
    whole_scene.addItem(whole);

    // The item's shape is every vertex: bounds and picking as before.
    EXPECT_EQ(detailed->path().elementCount(), 20001);
    EXPECT_TRUE(detailed->contains(QPointF(500, 500)));
    EXPECT_FALSE(detailed->contains(QPointF(2, 2)));

    for (const double scale : {0.3, 1.0}) {
        const QImage a = painted(detailed_scene, area, scale);
        const QImage b = painted(whole_scene, area, scale);
        const Ink ia = ink_of(a);
        const Ink ib = ink_of(b);
        ASSERT_GT(ib.total, 100.0);
        EXPECT_NEAR(ia.total, ib.total, 0.01 * ib.total) << "scale " << scale;
        EXPECT_NEAR(ia.x, ib.x, 0.25) << "scale " << scale;
        EXPECT_NEAR(ia.y, ib.y, 0.25) << "scale " << scale;
        EXPECT_LT(differing(a, b), a.width() * a.height() / 2000) << "scale " << scale;
    }

    // Selected, it paints as Qt does, the selection frame included.
    detailed->setFlag(QGraphicsItem::ItemIsSelectable, true);
    whole->setFlag(QGraphicsItem::ItemIsSelectable, true);
    detailed->setSelected(true);
    whole->setSelected(true);
    EXPECT_EQ(painted(detailed_scene, area, 0.3), painted(whole_scene, area, 0.3));
}

// The item painted at a scale into an image clipped to `shown` (in the image's pixels), told that
// the paint exposes `exposed` of it (in its own units).
QImage painted_part(graphics::DetailedPathItem& item, double scale, const QRect& shown, const QRectF& exposed)
{
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRect(shown);
    painter.scale(scale, scale);
    QStyleOptionGraphicsItem option;
    option.exposedRect = exposed;
    item.paint(&painter, &option, nullptr);
    painter.end();
    return image;
}

// Painted into part of the view, an outline strokes only the segments near it, and that part
// shows what a paint of the whole outline shows there: beside the rim, across it, at the first
// vertex (where the closing segment joins the first), and where no segment comes.
TEST(EarthworkDetail, AnOutlinePaintedInPartShowsThatPartAsAWholePaintDoes)
{
    // A wavy ring of 6,000 vertices under a wide pen, its waves sharp enough to turn the joins.
    PointList ring;
    for (int i = 0; i < 6000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 6000.0;
        const double r = 900 + (i % 40 < 20 ? 30.0 : -30.0);
        ring.push_back({1000 + r * std::cos(a), 1000 + r * std::sin(a)});
    }
    graphics::DetailedPathItem item({ring}, true);
    QPen pen(QColor(30, 90, 200));
    pen.setWidthF(14.0);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    item.setPen(pen);
    const double scale = 0.2;
    const QRectF whole = item.boundingRect();
    // In the image's pixels: the ring's centre at 200, 200, its rim 174 to 186 pixels out, the
    // pen 7 pixels to either side, the first vertex at 386, 200.
    const std::vector<std::pair<const char*, QRect>> parts = {
        {"beside the rim, inside it", QRect(150, 40, 20, 8)},
        {"across the rim", QRect(190, 5, 20, 30)},
        {"at the first vertex", QRect(376, 190, 20, 20)},
        {"just off the rim, outside it", QRect(190, 0, 20, 6)},
        {"where no segment comes", QRect(190, 190, 20, 20)},
    };
    for (const auto& [name, shown] : parts) {
        const QRectF exposed = QRectF(shown.x() / scale, shown.y() / scale, shown.width() / scale,
                                      shown.height() / scale) & whole;
        const QImage full = painted_part(item, scale, shown, whole);
        const QImage part = painted_part(item, scale, shown, exposed);
        EXPECT_EQ(part, full) << name;
    }
}

struct BoundsCase
{
    const char* name;
    std::vector<PointList> parts;
    bool closed;
    double width;
    Qt::PenCapStyle cap;
    Qt::PenJoinStyle join;
};

TEST(EarthworkDetail, AnOutlineOfThousandsOfVerticesHasQtsBoundsUnderItsPen)
{
    // Thousands of vertices each: a circle, a sawtooth of sharp turns, a diamond whose corners
    // point along the axes, a line and a path of two rings with a repeated point.
    const auto circle = [](double cx, double cy, double r, int n) {
        PointList ring;
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * i / n;
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return ring;
    };
    PointList saw;
    for (int i = 0; i < 3000; ++i)
        saw.push_back({i * 2.0, i % 2 == 0 ? 0.0 : 37.5});
    PointList diamond;
    for (int i = 0; i < 2500; ++i) {
        const double t = i / 2500.0 * 4.0;
        const int side = static_cast<int>(t);
        const double f = t - side;
        const Point corners[] = {{100, 0}, {200, 100}, {100, 200}, {0, 100}};
        const Point& a = corners[side];
        const Point& b = corners[(side + 1) % 4];
        diamond.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
    }
    // A long side with one vertex standing out of it in a spike narrower than the pen: the
    // bounds come from the sides of the flat segments, whose ends lie inside the vertices'
    // bounds but less than half the pen's width inside, not from any vertex or the spike.
    PointList nudged{{0.0, 50.0}};
    for (int i = 0; i < 2200; ++i)
        nudged.push_back({10.0 + i * 0.1, i == 1100 ? -1.0 : 0.0});
    nudged.push_back({240.0, 50.0});
    nudged.push_back({120.0, 300.0});
    PointList twice = circle(0, 0, 50, 2100);
    twice.insert(twice.begin() + 10, twice[10]);
    const std::vector<BoundsCase> cases = {
        {"closed circle", {circle(500, 500, 500, 20000)}, true, 4.0, Qt::FlatCap, Qt::BevelJoin},
        {"open sawtooth", {saw}, false, 3.0, Qt::FlatCap, Qt::BevelJoin},
        {"closed sawtooth", {saw}, true, 5.0, Qt::FlatCap, Qt::BevelJoin},
        {"diamond", {diamond}, true, 2.0, Qt::FlatCap, Qt::BevelJoin},
        {"a spike narrower than the pen", {nudged}, true, 3.0, Qt::FlatCap, Qt::BevelJoin},
        {"two rings, a point repeated",
         {twice, circle(300, 40, 10, 2100)},
         true,
         1.2,
         Qt::FlatCap,
         Qt::BevelJoin},
        {"a miter join, Qt's own", {saw}, false, 3.0, Qt::FlatCap, Qt::MiterJoin},
        {"a square cap, Qt's own", {saw}, false, 3.0, Qt::SquareCap, Qt::BevelJoin},
    };
    for (const BoundsCase& c : cases) {
        QPen pen(QColor(10, 20, 30));
        pen.setWidthF(c.width);
        pen.setCosmetic(true);
        pen.setCapStyle(c.cap);
        pen.setJoinStyle(c.join);
        graphics::DetailedPathItem detailed(c.parts, c.closed);
        detailed.setPen(pen);
        QGraphicsPathItem whole(detailed.path());
        whole.setPen(pen);
        const QRectF ours = detailed.boundingRect();
        const QRectF qts = whole.boundingRect();
        ASSERT_TRUE(qts.isValid()) << c.name;
        EXPECT_NEAR(ours.left(), qts.left(), 1e-6) << c.name;
        EXPECT_NEAR(ours.top(), qts.top(), 1e-6) << c.name;
        EXPECT_NEAR(ours.right(), qts.right(), 1e-6) << c.name;
        EXPECT_NEAR(ours.bottom(), qts.bottom(), 1e-6) << c.name;
        // Moved to other parts, the bounds follow them.
        std::vector<PointList> shifted = c.parts;
        for (PointList& part : shifted) {
            for (Point& p : part)
                p.x += 1000.0;
        }
        detailed.set_parts(shifted, c.closed);
        whole.setPath(detailed.path());
        EXPECT_NEAR(detailed.boundingRect().left(), whole.boundingRect().left(), 1e-6) << c.name;
        EXPECT_NEAR(detailed.boundingRect().right(), whole.boundingRect().right(), 1e-6) << c.name;
    }
}

// The scene's rectangle as a view of that many pixels shows it: through the view's own painting,
// where items keep their cached pictures, not the scene's render, which paints every item afresh.
QImage viewed(QGraphicsScene& scene, const QRectF& area, double scale)
{
    QGraphicsView view(&scene);
    view.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.setBackgroundBrush(Qt::NoBrush);
    view.setFixedSize(static_cast<int>(area.width() * scale), static_cast<int>(area.height() * scale));
    view.setTransform(QTransform::fromScale(scale, scale));
    view.centerOn(area.center());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Twice: the second paint comes from what the first left in the cache.
    for (int round = 0; round < 2; ++round) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.viewport()->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return image;
}

TEST(EarthworkDetail, SlopeSidesOfThousandsOfSegmentsPaintAsQtPaintsThemWhole)
{
    // The slope sides of a round pit of 100,000 vertices, 200 m across at 100 units a metre: the
    // underlay, the side and the ticks, each of 100,000 or more separate segments, as the plan
    // draws them. Qt inks a segment shorter than a pixel the less the shorter it is, so a side
    // thinned to fewer, longer segments would paint darker: the look must stay the segments' own.
    EarthworkMeasurement pit;
    pit.kind = QStringLiteral("excavation");
    std::vector<int> edges;
    for (int i = 0; i < 100000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 100000.0;
        pit.points.push_back({20000 + 10000 * std::cos(a), 15000 + 10000 * std::sin(a)});
        edges.push_back(i);
    }
    std::vector<PointList> sides;
    for (std::size_t i = 0; i < pit.points.size(); ++i)
        sides.push_back({pit.points[i], pit.points[(i + 1) % pit.points.size()]});
    const std::vector<PointList> ticks = earthwork_slope_side_ticks(pit, edges, 100.0);
    ASSERT_GE(ticks.size(), 200000u);
    struct Look
    {
        const std::vector<PointList>* parts;
        QColor colour;
        double width;
    };
    const std::vector<Look> looks = {{&sides, QColor(11, 16, 32), 16.5},
                                     {&sides, QColor(255, 31, 31), 10.5},
                                     {&ticks, QColor(255, 176, 32), 3.2}};
    QGraphicsScene ours;
    QGraphicsScene qts;
    std::vector<graphics::DetailedPathItem*> items;
    std::vector<QGraphicsPathItem*> wholes;
    for (const Look& look : looks) {
        QPen pen(look.colour);
        pen.setWidthF(look.width);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        auto* item = new graphics::DetailedPathItem(*look.parts, false);
        item->setPen(pen);
        ours.addItem(item);
        auto* whole = new QGraphicsPathItem(item->path());
        whole->setPen(pen);
        qts.addItem(whole);
        items.push_back(item);
        wholes.push_back(whole);
        // The view repaints it from its picture, the drag step's repaint not stroking it anew.
        EXPECT_EQ(item->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    }
    // The whole pit in a view of 800 pixels, then ever closer on its rim.
    struct Zoom
    {
        QRectF area;
        double scale;
    };
    const std::vector<Zoom> zooms = {{{9000, 4000, 22000, 22000}, 800.0 / 22000.0},
                                     {{27000, 12000, 6000, 6000}, 0.1},
                                     {{29200, 14400, 1200, 1200}, 0.5},
                                     {{29850, 14850, 300, 300}, 2.0}};
    const auto compare = [&](const char* when) {
        for (const Zoom& z : zooms) {
            const QImage a = viewed(ours, z.area, z.scale);
            const QImage b = viewed(qts, z.area, z.scale);
            const Ink ia = ink_of(a);
            const Ink ib = ink_of(b);
            ASSERT_GT(ib.total, 100.0) << when << " scale " << z.scale;
            EXPECT_NEAR(ia.total, ib.total, 0.01 * ib.total) << when << " scale " << z.scale;
            EXPECT_NEAR(ia.x, ib.x, 0.25) << when << " scale " << z.scale;
            EXPECT_NEAR(ia.y, ib.y, 0.25) << when << " scale " << z.scale;
            EXPECT_LT(differing(a, b), a.width() * a.height() / 2000) << when << " scale " << z.scale;
        }
    };
    compare("as drawn");
    // Moved to other parts, it paints where they are, not from the picture of the old ones.
    for (std::size_t i = 0; i < looks.size(); ++i) {
        std::vector<PointList> shifted = *looks[i].parts;
        for (PointList& part : shifted) {
            for (Point& p : part)
                p.y += 300.0;
        }
        items[i]->set_parts(shifted, false);
        wholes[i]->setPath(items[i]->path());
    }
    compare("moved");
}

TEST(EarthworkDetail, AHandlePaintsAsQtsEllipseDoes)
{
    QPen pen(QColor(QStringLiteral("#ff2b2b")));
    pen.setWidthF(1.4);
    const QBrush brush(QColor(QStringLiteral("#ffcc00")));
    const auto place = [&](QGraphicsEllipseItem* item, QGraphicsScene& scene, const QPointF& at) {
        item->setPen(pen);
        item->setBrush(brush);
        item->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        item->setPos(at);
        scene.addItem(item);
    };
    const QRectF area(0, 0, 40, 40);
    for (const QPointF& at : {QPointF(20, 20), QPointF(10.3, 27.7), QPointF(31.5, 8.25)}) {
        // The second paint of the handle comes from the picture the first made.
        // On a screen of two pixels to a point as well, as sharp as Qt's own.
        for (int round = 0; round < 4; ++round) {
            const double ratio = round < 2 ? 1.0 : 2.0;
            QGraphicsScene ours;
            QGraphicsScene qts;
            place(new graphics::HandleItem(-3.5, -3.5, 7, 7), ours, at);
            place(new QGraphicsEllipseItem(-3.5, -3.5, 7, 7), qts, at);
            const Ink a = ink_of(painted(ours, area, 2.0, ratio));
            const Ink b = ink_of(painted(qts, area, 2.0, ratio));
            ASSERT_GT(b.total, 20.0);
            EXPECT_NEAR(a.total, b.total, 0.08 * b.total) << at.x() << "," << at.y();
            EXPECT_NEAR(a.x, b.x, 0.6) << at.x() << "," << at.y();
            EXPECT_NEAR(a.y, b.y, 0.6) << at.x() << "," << at.y();
            EXPECT_NEAR(a.solid, b.solid, 0.2 * b.solid + 2) << at.x() << "," << at.y() << " ratio " << ratio;
        }
    }
    // Another look is painted anew, not from the picture of the last.
    QGraphicsScene ours;
    QGraphicsScene qts;
    pen.setColor(Qt::blue);
    place(new graphics::HandleItem(-6, -6, 12, 12), ours, QPointF(20, 20));
    place(new QGraphicsEllipseItem(-6, -6, 12, 12), qts, QPointF(20, 20));
    const QImage a = painted(ours, area, 1.0);
    const QImage b = painted(qts, area, 1.0);
    EXPECT_NEAR(ink_of(a).total, ink_of(b).total, 0.08 * ink_of(b).total);
    EXPECT_LT(differing(a, b), 12);
    EXPECT_EQ(QColor(a.pixel(20, 14)).blue() > 128, QColor(b.pixel(20, 14)).blue() > 128);
}

} // namespace
} // namespace kelvoran
