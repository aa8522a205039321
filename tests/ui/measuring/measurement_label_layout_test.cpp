// The labels' places on screen on a page of a few hundred labels in the real window offscreen: the
// layout, which reads the labels that can show and those it showed last, leaves every label of the
// page as a layout that reads every label leaves it, at every pan and zoom, in label modes "all"
// and "tools", across a highlight, a redraw of one measurement and an item hidden and shown.

#include "ui/measuring/takeoff_page.h"

#include "kelvoran/measuring/label_layout.h"
#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_controls.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "ui/event_wait.h"
#include "ui/image_difference.h"
#include "ui/label_text.h"
#include "ui/page_render_wait.h"

#include <QGraphicsItemGroup>
#include <QScrollBar>

#include <cmath>
#include <functional>
#include <optional>

namespace kelvoran::ui {
namespace {

namespace mg = measurement_graphics;
namespace layout = measurement_label_layout;

// What the layout makes of a label.
struct Placed
{
    bool shown = false;
    bool left_out = false;
    QPointF offset;

    bool operator==(const Placed&) const = default;
};

std::vector<QGraphicsItem*> page_labels(const KelvoranQt& w)
{
    std::vector<QGraphicsItem*> out;
    for (const auto& [id, graphics] : w._graphics_by_mid) {
        for (QGraphicsItem* g : graphics) {
            if (mg::is_label_graphic(g) && g->scene() == w.scene)
                out.push_back(g);
        }
    }
    return out;
}

std::vector<Placed> placed_now(const std::vector<QGraphicsItem*>& labels)
{
    std::vector<Placed> out;
    for (QGraphicsItem* g : labels) {
        const auto* boxed = dynamic_cast<const BoxedTextItem*>(g);
        out.push_back({g->isVisible(), layout::left_out(g), boxed != nullptr ? boxed->offset() : QPointF()});
    }
    return out;
}

// The layout of every label of the page from where the labels stand now: each one the label
// policy shows is asked for, in the registry's order, and placed or left out.
std::vector<Placed> full_layout(const KelvoranQt& w, const std::vector<QGraphicsItem*>& labels)
{
    const QTransform to_view = w.view->viewportTransform();
    const double scale = std::sqrt(std::abs(to_view.determinant()));
    const QRectF screen(QPointF(0, 0), QSizeF(w.view->viewport()->size()));
    std::vector<Placed> out = placed_now(labels);
    std::vector<std::size_t> asked;
    std::vector<label_layout::LabelRequest> requests;
    std::vector<QPointF> at_rest;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const QGraphicsItem* g = labels[i];
        const auto* boxed = dynamic_cast<const BoxedTextItem*>(g);
        if (!g->isVisible() && !layout::left_out(g))
            continue;
        const QRectF box = boxed != nullptr ? boxed->natural_rect() : g->boundingRect();
        const QPointF at = to_view.map(g->pos());
        label_layout::LabelRequest request;
        request.size = box.size();
        const std::optional<QRectF> marker = boxed != nullptr ? boxed->marker() : std::nullopt;
        if (marker) {
            request.anchor = to_view.map(marker->center());
            request.marker_radius = std::max(marker->width() / 2.0 * scale, 1.0);
        } else {
            request.anchor = at + box.topLeft();
        }
        asked.push_back(i);
        requests.push_back(request);
        at_rest.push_back(at + box.topLeft());
    }
    const std::vector<label_layout::LabelSpot> spots = label_layout::place_labels(requests, screen);
    for (std::size_t k = 0; k < asked.size(); ++k) {
        Placed& p = out[asked[k]];
        p.shown = spots[k].shown;
        p.left_out = !spots[k].shown;
        p.offset = spots[k].shown ? spots[k].top_left - at_rest[k] : QPointF();
    }
    return out;
}

// A page of counts in clusters (labels that crowd and give way), areas and lines across it, on
// items of several kinds; some counts stand at the same distance from the points the view centres
// on, so that the order among equals counts.
class LabelLayoutTest : public takeoff_page::TakeoffPageTest
{
protected:
    LabelLayoutTest() { page_box = {0.0, 0.0, 3000.0, 3000.0}; }

    void add_to_takeoff(KelvoranQt& w) override
    {
        const int first_item = static_cast<int>(w.takeoff_section().items.size());
        w.takeoff_section().items.push_back(item("Socket", "Count", "pcs"));
        w.takeoff_section().items.push_back(item("Lamp", "Count", "pcs"));
        w.takeoff_section().items.push_back(item("Room", "Area"));
        w.takeoff_section().items.push_back(item("Pipe", "Linear", "m"));
        int id = 10;
        for (int cluster = 0; cluster < 12; ++cluster) {
            const double cx = 300.0 + 600.0 * (cluster % 4), cy = 400.0 + 700.0 * (cluster / 4);
            for (int k = 0; k < 12; ++k) {
                const double angle = k * 3.14159265358979 / 6.0;
                const double r = k % 2 == 0 ? 40.0 : 90.0;
                w.takeoff_section().measurements.push_back(
                    measurement(id++, first_item + k % 2, "Count",
                                {{cx + r * std::cos(angle), cy + r * std::sin(angle)}}));
            }
        }
        for (int k = 0; k < 30; ++k) {
            const double x = 100.0 + 95.0 * k, y = 150.0 + 80.0 * (k % 7);
            w.takeoff_section().measurements.push_back(
                measurement(id++, first_item + 2, "Area", takeoff_page::square(x, y, 60)));
            w.takeoff_section().measurements.push_back(
                measurement(id++, first_item + 3, "Linear", {{x, y + 2500.0}, {x + 70.0, y + 2540.0}}));
        }
        w.takeoff_section()._next_measurement_id = id;
    }

    // The layout run, and every label of the page held against the full one.
    static void expect_full_layout(KelvoranQt& w, const std::string& when)
    {
        const std::vector<QGraphicsItem*> labels = page_labels(w);
        const std::vector<Placed> expected = full_layout(w, labels);
        layout::lay_out_labels(w);
        const std::vector<Placed> got = placed_now(labels);
        int shown = 0, differ = 0;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            shown += got[i].shown;
            if (got[i] == expected[i] || ++differ > 5)
                continue;
            ADD_FAILURE() << when << ": label " << i << " of " << labels[i]->data(mg::SLOT_OWNER).toInt()
                          << " shown " << got[i].shown << " (full layout " << expected[i].shown
                          << "), offset " << got[i].offset.x() << "," << got[i].offset.y() << " ("
                          << expected[i].offset.x() << "," << expected[i].offset.y() << ")";
        }
        EXPECT_EQ(differ, 0) << when;
        EXPECT_GT(shown, 0) << when << ": some label shows";
    }
};

TEST_F(LabelLayoutTest, EveryPanAndZoomPlacesTheLabelsAsALayoutOfEveryLabel)
{
    KelvoranQt& w = open_page();
    w._graphics_ui->_measurement_label_build_limit = 100000;
    for (const char* mode : {"all", "tools"}) {
        SCOPED_TRACE(mode);
        w.display_section()._measurement_label_mode = QString::fromLatin1(mode);
        w.display_section()._measurement_label_tools.clear();
        if (std::string(mode) == "tools") {
            for (const auto& entry : measurement_labels::label_tool_entries())
                w.display_section()._measurement_label_tools.insert(entry.key);
        }
        mg::redraw_page_measurements(w);
        ASSERT_GE(page_labels(w).size(), 150u) << "labels drawn";

        struct Step
        {
            const char* what;
            double scale;
            QPointF centre;
        };
        // Zoomed out, in on a cluster, panned a little and across, zoomed further in and out.
        const std::vector<Step> steps = {
            {"the whole page", 0.15, {1500, 1500}}, {"a cluster", 1.2, {300, 400}},
            {"panned a little", 1.2, {340, 420}},   {"panned across", 1.2, {1500, 1100}},
            {"zoomed in", 2.5, {1500, 1100}},       {"zoomed out", 0.5, {1500, 1100}},
            {"the lines", 0.8, {900, 2700}},        {"back on the cluster", 1.2, {300, 400}},
        };
        const auto run_steps = [&w, &steps](const std::string& after) {
            for (const Step& step : steps) {
                w.view->resetTransform();
                w.view->scale(step.scale, step.scale);
                w.view->centerOn(step.centre);
                expect_full_layout(w, after + step.what);
            }
        };
        run_steps("");

        // A highlight the pass gives the page: labels come and go with the look.
        w._highlight_item_indices = {5};
        mg::restore_item_opacities(w);
        run_steps("highlight: ");
        w._highlight_item_indices.clear();
        mg::restore_item_opacities(w);

        // One count moved into another cluster and drawn again alone.
        const auto moved =
            std::find_if(w.takeoff_section().measurements.begin(), w.takeoff_section().measurements.end(),
                         [](const Measurement& m) { return m.typ == QLatin1String("Count"); });
        ASSERT_NE(moved, w.takeoff_section().measurements.end());
        moved->points = {{1500.0, 1100.0}};
        mg::redraw_single_measurement(w, static_cast<int>(moved - w.takeoff_section().measurements.begin()));
        run_steps("a count redrawn: ");

        // The lamps hidden, then shown again.
        const int lamp_index = static_cast<int>(w.takeoff_section().items.size()) - 3;
        const std::uint64_t lamps = w.takeoff_section().items[static_cast<std::size_t>(lamp_index)].uid();
        for (const bool hide : {true, false}) {
            if (hide) {
                w.takeoff_section()._hidden_item_ids.insert(lamps);
            } else {
                w.takeoff_section()._hidden_item_ids.erase(lamps);
                w.takeoff_section()._hidden_items.erase(lamp_index);
            }
            sync_hidden_indices_from_ids(w);
            measurement_controls::apply_measurement_visibility_fast(w);
            run_steps(hide ? "lamps hidden: " : "lamps shown: ");
        }
    }
}

// What the user sees of each label of the page once the layout has run, in the registry's order.
QStringList labels_seen(KelvoranQt& w)
{
    layout::lay_out_labels(w);
    QStringList out;
    for (const auto& [id, graphics] : w._graphics_by_mid) {
        for (QGraphicsItem* g : graphics) {
            if (!mg::is_label_graphic(g) || g->scene() != w.scene)
                continue;
            const auto* boxed = dynamic_cast<const BoxedTextItem*>(g);
            const QPointF offset = boxed != nullptr ? boxed->offset() : QPointF();
            out << QStringLiteral("%1 \"%2\" at %3,%4 offset %5,%6 shown %7 opacity %8")
                       .arg(id)
                       .arg(testing::label_graphic_text(g))
                       .arg(g->pos().x(), 0, 'f', 2)
                       .arg(g->pos().y(), 0, 'f', 2)
                       .arg(offset.x(), 0, 'f', 2)
                       .arg(offset.y(), 0, 'f', 2)
                       .arg(g->isVisible())
                       .arg(g->opacity());
        }
    }
    return out;
}

// A change of label mode or tools gives and takes labels without drawing the page again: on a
// cluster where labels crowd each other and the markers of counts left without one, every label
// shows as after a rebuild of the whole page in the same state.
TEST_F(LabelLayoutTest, ALabelModeOrToolChangeShowsTheLabelsAsARebuild)
{
    KelvoranQt& w = open_page();
    w._graphics_ui->_measurement_label_build_limit = 100000;
    w.view->resetTransform();
    w.view->scale(1.2, 1.2);
    w.view->centerOn(QPointF(300, 400));
    w.display_section()._measurement_label_mode = QStringLiteral("all");
    mg::redraw_page_measurements(w);
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const auto tool = [&w](const char* key, bool on) {
        return [&w, key, on] {
            measurement_controls::set_measurement_label_tool(w, QString::fromLatin1(key), on);
        };
    };
    const auto mode = [&w](const char* name) {
        return [&w, name] { measurement_controls::set_measurement_label_mode(w, QString::fromLatin1(name)); };
    };
    const std::vector<Step> steps = {
        {"tools, areas alone", tool("Area", true)}, {"counts too", tool("Count", true)},
        {"areas off", tool("Area", false)},         {"lines too", tool("Linear", true)},
        {"counts off", tool("Count", false)},       {"all labels", mode("all")},
        {"back to the tools", mode("tools")},       {"focus labels", mode("focus")},
        {"all labels again", mode("all")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const QStringList after = labels_seen(w);
        mg::redraw_page_measurements(w);
        const QStringList rebuilt = labels_seen(w);
        EXPECT_EQ(after.join(QLatin1Char('\n')).toStdString(), rebuilt.join(QLatin1Char('\n')).toStdString());
        EXPECT_FALSE(rebuilt.isEmpty() && std::string(step.what) != "focus labels") << "some label shows";
    }
}

// A pan in the real window: the layout that follows it at the next turn of the event loop tells
// the plan's picture which changes are its own, so the paint after it still comes from the
// picture, the labels it moved, showed or hid drawn live, and looks as the page drawn item by item.
TEST_F(LabelLayoutTest, APanIsPaintedFromThePictureWithTheLabelsTheLayoutChanged)
{
    KelvoranQt& w = open_page();
    w._graphics_ui->_measurement_label_build_limit = 100000;
    w.display_section()._measurement_label_mode = QStringLiteral("all");
    mg::redraw_page_measurements(w);
    CachedItemLayer* layer = w.view->cached_layer();
    ASSERT_NE(layer, nullptr);
    // Zoomed out far enough for the picture's area to hold more shapes than are drawn live.
    w.view->resetTransform();
    w.view->scale(0.45, 0.45);
    w.view->centerOn(1200, 1100);
    const auto grab = [&w] { return w.view->viewport()->grab().toImage(); };
    const auto settle = [&] {
        kelvoran::testing::wait_until([&] {
            QCoreApplication::processEvents();
            (void)grab();
            layer->wait_for_picture();
            QCoreApplication::processEvents();
            (void)grab();
            return labels_laid_out(w) && layer->last_paint_held() && !layer->comparison_due();
        });
        return layer->last_paint_held();
    };
    // The page's raster comes from its render thread, and the scene delivers its change a turn of
    // the event loop after it lands: a settling that ends in that turn leaves the change to arrive
    // with the pan, and the pan's paint then rightly compares the items again. So the raster comes
    // first, and the settling sees its change delivered and compared.
    ASSERT_TRUE(kelvoran::testing::wait_for_page_render(w));
    ASSERT_TRUE(settle());

    const std::vector<QGraphicsItem*> labels = page_labels(w);
    int changed_steps = 0;
    for (const QPoint step : {QPoint(60, 0), QPoint(0, 70), QPoint(-90, -40), QPoint(45, 85)}) {
        SCOPED_TRACE(std::to_string(step.x()) + "," + std::to_string(step.y()));
        const std::vector<Placed> before = placed_now(labels);
        w.view->horizontalScrollBar()->setValue(w.view->horizontalScrollBar()->value() + step.x());
        w.view->verticalScrollBar()->setValue(w.view->verticalScrollBar()->value() + step.y());
        kelvoran::testing::wait_until([&w] {
            QCoreApplication::processEvents();
            return labels_laid_out(w);
        });
        ASSERT_TRUE(labels_laid_out(w));
        // The scene delivers the labels' changes before the next paint, as the event loop does.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        changed_steps += placed_now(labels) != before;
        const QImage shown = grab();
        EXPECT_TRUE(layer->last_paint_held()) << "the pan took the view's own paint";
        layer->set_enabled(false);
        const QImage wanted = grab();
        layer->set_enabled(true);
        EXPECT_LE(kelvoran::testing::largest_difference(shown, wanted), 6);
        EXPECT_LT(kelvoran::testing::share_differing(shown, wanted, 6), 0.001);
        ASSERT_TRUE(settle());
    }
    EXPECT_GT(changed_steps, 0) << "no pan moved, showed or hid a label";
}

} // namespace
} // namespace kelvoran::ui
