// The real window's plan views paint the measurement graphics of the page, labels included, from
// their picture: the measurements selected or in vertex edit stay live, and what the view shows is
// what it shows with every shape drawn one by one.

#include "ui/measuring/takeoff_page.h"

#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_paint_layer.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace kelvoran::ui {
namespace {

namespace mg = measurement_graphics;

class MeasurementPaintLayer : public takeoff_page::TakeoffPageTest
{
protected:
    void add_to_takeoff(KelvoranQt& w) override
    {
        // Enough overlapping translucent areas for the page to be painted from its picture.
        w.takeoff_section().items.push_back(item("Tiles", "Area"));
        const int tiles = static_cast<int>(w.takeoff_section().items.size()) - 1;
        for (int i = 0; i < 80; ++i) {
            w.takeoff_section().measurements.push_back(measurement(
                10 + i, tiles, "Area", takeoff_page::square(60 + (i % 10) * 60, 80 + (i / 10) * 90, 420)));
        }
        w.takeoff_section()._next_measurement_id = 100;
    }

    static int largest_difference(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return 256;
        int largest = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y);
                const QColor q = b.pixelColor(x, y);
                largest = std::max({largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                    std::abs(p.blue() - q.blue())});
            }
        }
        return largest;
    }

    static std::vector<QGraphicsItem*> graphics_of(const KelvoranQt& w, int id, bool labels)
    {
        std::vector<QGraphicsItem*> found;
        for (QGraphicsItem* graphic : w.scene->items()) {
            if (mg::is_measurement_graphic(graphic) && graphic->data(mg::SLOT_OWNER).toInt() == id &&
                mg::is_label_graphic(graphic) == labels)
                found.push_back(graphic);
        }
        return found;
    }
};

TEST_F(MeasurementPaintLayer, ThePictureHoldsTheShapesOfMeasurementsNotBeingWorkedOn)
{
    KelvoranQt& w = open_page();
    auto* plan = qobject_cast<PdfGraphicsView*>(w.view);
    ASSERT_NE(plan, nullptr);
    ASSERT_NE(plan->cached_layer(), nullptr);
    ASSERT_NE(w.earthworks_view->cached_layer(), nullptr);

    const auto pictured = [&w](int id, bool labels) {
        const auto chosen = measurement_paint_layer::pictured_graphics(w);
        const std::vector<QGraphicsItem*> graphics = graphics_of(w, id, labels);
        EXPECT_FALSE(graphics.empty()) << id;
        return std::all_of(graphics.begin(), graphics.end(), chosen);
    };
    const auto none_pictured = [&w](int id) {
        const auto chosen = measurement_paint_layer::pictured_graphics(w);
        const std::vector<QGraphicsItem*> graphics = graphics_of(w, id, false);
        EXPECT_FALSE(graphics.empty()) << id;
        return std::none_of(graphics.begin(), graphics.end(), chosen);
    };
    EXPECT_TRUE(pictured(1, false));
    EXPECT_TRUE(pictured(2, false));
    EXPECT_TRUE(pictured(12, false));
    const auto chosen = measurement_paint_layer::pictured_graphics(w);
    // Labels too: thousands of them are more than the window can paint one by one.
    EXPECT_TRUE(pictured(1, true));
    // Not a measurement's: the page itself.
    ASSERT_NE(w._pdf_pixmap_item, nullptr);
    EXPECT_FALSE(chosen(w._pdf_pixmap_item));

    // Selected: live. In vertex edit: live.
    click(w, {500, 1201}, Qt::ControlModifier);
    EXPECT_TRUE(none_pictured(2));
    EXPECT_TRUE(pictured(1, false));
    click(w, {500, 1201}, Qt::ControlModifier);
    EXPECT_TRUE(pictured(2, false));
    click(w, {500, 1201}, Qt::NoModifier);
    ASSERT_EQ(w.mode, ToolMode::Edit);
    EXPECT_TRUE(none_pictured(2));
}

// The edges of a label's letters, blended onto its translucent box in the picture and then onto
// the page, round a level further than blended onto the page box and all.
constexpr int kTextRounding = 8;

TEST_F(MeasurementPaintLayer, TheViewShowsThePictureAsTheShapesDrawnOneByOne)
{
    KelvoranQt& w = open_page();
    auto* plan = qobject_cast<PdfGraphicsView*>(w.view);
    ASSERT_NE(plan, nullptr);
    CachedItemLayer& layer = *plan->cached_layer();
    plan->centerOn(450, 500);
    layer.set_enabled(false);
    const QImage one_by_one = plan->viewport()->grab().toImage();
    layer.set_enabled(true);
    (void)plan->viewport()->grab();
    layer.wait_for_picture();
    const QImage blitted = plan->viewport()->grab().toImage();
    EXPECT_TRUE(layer.last_paint_blitted());
    EXPECT_GT(layer.last_paint_cached_items(), 60);
    EXPECT_LE(largest_difference(blitted, one_by_one), kTextRounding);

    // A selection: the measurement and its red outline live over the picture of the others.
    click(w, {500, 1201}, Qt::ControlModifier);
    (void)plan->viewport()->grab();
    layer.wait_for_picture();
    const QImage selected = plan->viewport()->grab().toImage();
    EXPECT_TRUE(layer.last_paint_blitted());
    layer.set_enabled(false);
    EXPECT_LE(largest_difference(selected, plan->viewport()->grab().toImage()), kTextRounding);
    EXPECT_GT(largest_difference(selected, one_by_one), 6) << "the selection shows";
}

} // namespace
} // namespace kelvoran::ui
