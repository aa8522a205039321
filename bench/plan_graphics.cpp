// How long the plan takes to draw a dense take-off: 20,000 measurements over 200 items on four
// pages, 5,000 of them on the page shown (areas with and without holes, walls with footprints,
// lines, counts, openings, cut-outs), drawn into the real window's scene offscreen. Prints the
// best, the median and the worst of 20 runs of: the rebuild with the opacity pass in label mode "all" (a
// heavy page, so focus labels only) and in mode "tools" with all ten tools (5,000 labels, no limit); the pass
// alone, with nothing changed and after a highlight change; one single redraw; hiding one item, with the
// repaint of the view it makes at once; a pan and a zoom step with the labels laid out on screen
// again and the view painted, and a pan of the heavy page, whose labels keep off the markers that
// have none; activating another item (a focus change); a change of label mode from the menu.
//
// First comes the floor, measured in the same run: the shapes of the page, as the rebuild drew them,
// painted once by a bare QPainter into an image of the view's size, with the view's transform and
// render hints. Every step is printed also as a multiple of it, so that a figure from another
// machine reads against that machine's own painting speed.
//
//   bench/plan_graphics [step ...]
//
// With steps named (any part of a step's title, e.g. "hiding" or "activating"), only those run,
// for a profiler; the floor is always measured.

#include "bench_support.h"
#include "plan_graphics_window.h"

#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_controls.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"
#include "kelvoran/ui/pdf/boxed_text_item.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include <QAbstractGraphicsShapeItem>
#include <QAbstractSlider>
#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using bench::Clock;
constexpr int kRuns = 20;

struct Figures
{
    double best = 0.0;
    double median = 0.0;
    double worst = 0.0;
};

Figures figures_of(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

// The plan view whose picture the runs wait for.
CachedItemLayer* g_layer = nullptr;

Figures time_runs(const std::function<void(int)>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        prepare(i);
        // The event loop runs between two actions of the user: the scene polishes and indexes
        // what the last one drew, and the view paints it, its picture included.
        QCoreApplication::processEvents();
        if (g_layer != nullptr) {
            g_layer->wait_for_picture();
            QCoreApplication::processEvents();
        }
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return figures_of(std::move(times));
}

// One graphic of the page as a bare painter draws it: in scene units, or for a label (which keeps
// its size at every zoom) in pixels from its anchor.
struct FloorShape
{
    enum class Kind { Path, Polygon, Rect, Ellipse, Line, Text };
    Kind kind = Kind::Path;
    QPainterPath path;
    QPolygonF polygon;
    QRectF rect;
    QLineF line;
    QString text;
    QFont font;
    QPen pen;
    QBrush brush;
    double opacity = 1.0;
    // Labels: the anchor in scene units, and the part's offset from it in pixels.
    bool untransformed = false;
    QPointF anchor;
    QPointF offset;
};

void add_floor_shape(std::vector<FloorShape>& out, const QGraphicsItem* g, const QPointF& anchor,
                     bool untransformed, double opacity)
{
    FloorShape s;
    s.untransformed = untransformed;
    s.anchor = anchor;
    s.offset = untransformed ? g->pos() : QPointF();
    s.opacity = opacity;
    if (const auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(g)) {
        s.pen = shape->pen();
        s.brush = shape->brush();
    }
    if (const auto* path = qgraphicsitem_cast<const QGraphicsPathItem*>(g)) {
        s.kind = FloorShape::Kind::Path;
        s.path = path->path();
    } else if (const auto* polygon = qgraphicsitem_cast<const QGraphicsPolygonItem*>(g)) {
        s.kind = FloorShape::Kind::Polygon;
        s.polygon = polygon->polygon();
    } else if (const auto* rect = qgraphicsitem_cast<const QGraphicsRectItem*>(g)) {
        s.kind = FloorShape::Kind::Rect;
        s.rect = rect->rect();
    } else if (const auto* ellipse = qgraphicsitem_cast<const QGraphicsEllipseItem*>(g)) {
        s.kind = FloorShape::Kind::Ellipse;
        s.rect = ellipse->rect();
    } else if (const auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(g)) {
        s.kind = FloorShape::Kind::Line;
        s.line = line->line();
        s.pen = line->pen();
    } else if (const auto* text = qgraphicsitem_cast<const QGraphicsSimpleTextItem*>(g)) {
        s.kind = FloorShape::Kind::Text;
        s.text = text->text();
        s.font = text->font();
        s.pen = QPen(text->brush(), 0);
    } else {
        return;
    }
    out.push_back(std::move(s));
}

// The page's measurement graphics as drawn now, in stacking order, the hidden left out.
std::vector<FloorShape> floor_shapes(const KelvoranQt& win)
{
    std::vector<FloorShape> out;
    for (const QGraphicsItem* g : win.scene->items(Qt::AscendingOrder)) {
        if (g->parentItem() != nullptr || !measurement_graphics::is_measurement_graphic(g) || !g->isVisible())
            continue;
        const double opacity = g->effectiveOpacity();
        if (const auto* label = dynamic_cast<const BoxedTextItem*>(g)) {
            // A box and its text, in pixels from the anchor.
            const bool untransformed = g->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations);
            FloorShape box;
            box.kind = FloorShape::Kind::Rect;
            box.untransformed = untransformed;
            box.anchor = g->pos();
            box.offset = label->offset();
            box.opacity = opacity;
            box.rect = label->box_rect();
            box.pen = label->box_pen();
            box.brush = label->box_brush();
            FloorShape text = box;
            text.kind = FloorShape::Kind::Text;
            text.text = label->text();
            text.font = label->font();
            text.pen = QPen(label->text_brush(), 0);
            text.brush = Qt::NoBrush;
            out.push_back(std::move(box));
            out.push_back(std::move(text));
            continue;
        }
        if (g->childItems().isEmpty()) {
            add_floor_shape(out, g, g->pos(), false, opacity);
            continue;
        }
        for (const QGraphicsItem* part : g->childItems())
            add_floor_shape(out, part, g->pos(),
                            g->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations), opacity);
    }
    return out;
}

// Paints the shapes once into an image of the view's size, as the view would place them.
void paint_floor(const std::vector<FloorShape>& shapes, const QGraphicsView& view, QImage& image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(view.renderHints());
    const QTransform to_view = view.viewportTransform();
    for (const FloorShape& s : shapes) {
        if (s.untransformed)
            painter.setWorldTransform(QTransform::fromTranslate(to_view.map(s.anchor).x() + s.offset.x(),
                                                                to_view.map(s.anchor).y() + s.offset.y()));
        else
            painter.setWorldTransform(to_view);
        painter.setOpacity(s.opacity);
        painter.setPen(s.pen);
        painter.setBrush(s.brush);
        switch (s.kind) {
        case FloorShape::Kind::Path:
            painter.drawPath(s.path);
            break;
        case FloorShape::Kind::Polygon:
            painter.drawPolygon(s.polygon, Qt::OddEvenFill);
            break;
        case FloorShape::Kind::Rect:
            painter.drawRect(s.rect);
            break;
        case FloorShape::Kind::Ellipse:
            painter.drawEllipse(s.rect);
            break;
        case FloorShape::Kind::Line:
            painter.drawLine(s.line);
            break;
        case FloorShape::Kind::Text:
            painter.setFont(s.font);
            painter.drawText(QPointF(0, QFontMetricsF(s.font).ascent()), s.text);
            break;
        }
    }
}

double floor_median(const KelvoranQt& win)
{
    const std::vector<FloorShape> shapes = floor_shapes(win);
    QImage image(win.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i)
        times.push_back(bench::timed([&] { paint_floor(shapes, *win.view, image); }));
    return figures_of(std::move(times)).median;
}

struct Report
{
    QStringList only;

    bool wanted(const char* what) const
    {
        if (only.isEmpty())
            return true;
        return std::any_of(only.begin(), only.end(),
                           [what](const QString& part) { return QString::fromUtf8(what).contains(part); });
    }

    // A target of 0: the figure has none.
    void print(const char* what, const Figures& f, double target_ms, double floor_ms) const
    {
        std::printf("%-52s best %8.2f  median %8.2f ms  worst %8.2f ms  %6.1fx floor", what, f.best, f.median,
                    f.worst, floor_ms > 0.0 ? f.median / floor_ms : 0.0);
        if (target_ms <= 0.0)
            std::printf("  (no target)\n");
        else
            std::printf("  (target %.0f ms: %s)\n", target_ms, f.median <= target_ms ? "met" : "NOT met");
    }
};

int label_count(const KelvoranQt& win)
{
    int labels = 0;
    for (const auto& [id, graphics] : win._graphics_by_mid) {
        for (const QGraphicsItem* g : graphics)
            labels += measurement_graphics::is_label_graphic(g);
    }
    return labels;
}

int shown_label_count(const KelvoranQt& win)
{
    int labels = 0;
    for (const auto& [id, graphics] : win._graphics_by_mid) {
        for (const QGraphicsItem* g : graphics)
            labels += measurement_graphics::is_label_graphic(g) && measurement_label_layout::label_shown(g);
    }
    return labels;
}

void choose_all_label_tools(KelvoranQt& win)
{
    for (const auto& entry : measurement_labels::label_tool_entries())
        win.display_section()._measurement_label_tools.insert(entry.key);
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("plan_graphics");
    Report report;
    for (int i = 1; i < argc; ++i)
        report.only << QString::fromLocal8Bit(argv[i]);

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    const bench::PlanGraphicsShape shape;
    bench::show_plan_graphics_takeoff(win, shape);
    QCoreApplication::processEvents();
    std::printf("take-off: %d measurements, %d items, %d pages, %zu drawn on the page shown; view %dx%d\n",
                shape.measurements, shape.items, shape.pages, win._graphics_by_mid.size(),
                win.view->viewport()->width(), win.view->viewport()->height());

    // The floors of the two pages the steps draw: focus labels only, and every label.
    win.display_section()._measurement_label_mode = QStringLiteral("all");
    win._highlight_item_indices = {3};
    measurement_graphics::redraw_page_measurements(win);
    const double floor_focus = floor_median(win);
    win._highlight_item_indices.clear();
    win.display_section()._measurement_label_mode = QStringLiteral("tools");
    choose_all_label_tools(win);
    measurement_graphics::redraw_page_measurements(win);
    const double floor_labels = floor_median(win);
    std::printf("floor: bare QPainter, the page's shapes once, focus labels      median %8.2f ms\n",
                floor_focus);
    std::printf("floor: bare QPainter, the page's shapes once, 5,000 labels      median %8.2f ms\n",
                floor_labels);
    win.display_section()._measurement_label_tools.clear();

    g_layer = win.view->cached_layer();
    // The labels' places on screen come with every drawing of the page.
    const auto redraw = [&win] {
        measurement_graphics::redraw_page_measurements(win);
        measurement_label_layout::lay_out_labels(win);
    };
    const auto nothing = [](int) {};

    win.display_section()._measurement_label_mode = QStringLiteral("all");
    if (const char* what = "rebuild + pass, mode all (heavy page, focus labels)"; report.wanted(what)) {
        win._highlight_item_indices = {3};
        report.print(what, time_runs(nothing, redraw), 150.0, floor_focus);
        std::printf("  labels drawn: %d\n", label_count(win));
        win._highlight_item_indices.clear();
    }

    win.display_section()._measurement_label_mode = QStringLiteral("tools");
    choose_all_label_tools(win);
    measurement_graphics::redraw_page_measurements(win);
    if (const char* what = "rebuild + pass, mode tools, all ten tools"; report.wanted(what)) {
        report.print(what, time_runs(nothing, redraw), 300.0, floor_labels);
        std::printf("  labels drawn: %d\n", label_count(win));
    }

    // A pan or zoom step as the GUI thread does it: the view moved, the labels laid out on screen
    // again, the view painted (the picture of the page's shapes stands in while a new one is drawn).
    QAbstractSlider* across = win.view->horizontalScrollBar();
    const auto pan_steps = [&win, across] {
        return time_runs([across](int i) { across->setValue(across->value() + (i % 2 == 0 ? 40 : -40)); },
                         [&win] {
                             measurement_label_layout::lay_out_labels(win);
                             win.view->viewport()->repaint();
                         });
    };
    if (const char* what = "pan step (scroll, label layout, paint)"; report.wanted(what)) {
        win.view->resetTransform();
        win.view->scale(0.5, 0.5);
        report.print(what, pan_steps(), 16.0, floor_labels);
    }
    if (const char* what = "  ... the label layout alone"; report.wanted("pan step")) {
        report.print(
            what,
            time_runs([across](int i) { across->setValue(across->value() + (i % 2 == 0 ? 40 : -40)); },
                      [&win] { measurement_label_layout::lay_out_labels(win); }),
            0.0, floor_labels);
        report.print("  ... the paint alone",
                     time_runs(
                         [across, &win](int i) {
                             across->setValue(across->value() + (i % 2 == 0 ? 40 : -40));
                             measurement_label_layout::lay_out_labels(win);
                         },
                         [&win] { win.view->viewport()->repaint(); }),
                     0.0, floor_labels);
        report.print(
            "  ... a paint after a scroll alone",
            time_runs([across](int i) { across->setValue(across->value() + (i % 2 == 0 ? 40 : -40)); },
                      [&win] { win.view->viewport()->repaint(); }),
            0.0, floor_labels);
        // Nothing changed since the last paint: the picture and the live items alone.
        int held = 0;
        report.print("  ... a paint with nothing changed",
                     time_runs(nothing,
                               [&win, &held] {
                                   win.view->viewport()->repaint();
                                   held += g_layer != nullptr && g_layer->last_paint_held();
                               }),
                     0.0, floor_labels);
        std::printf("  paints from the picture alone: %d of %d\n", held, kRuns);
    }
    if (const char* what = "zoom step (scale, label layout, paint)"; report.wanted(what)) {
        report.print(what,
                     time_runs(
                         [&win](int i) {
                             const double f = i % 2 == 0 ? PdfGraphicsView::kNotchFactor
                                                         : 1.0 / PdfGraphicsView::kNotchFactor;
                             win.view->scale(f, f);
                         },
                         [&win] {
                             measurement_label_layout::lay_out_labels(win);
                             win.view->viewport()->repaint();
                         }),
                     16.0, floor_labels);
        std::printf("  labels shown by the layout: %d of %d\n", shown_label_count(win), label_count(win));
    }
    // The heavy page in mode "all": labels of the focus alone, and the markers of every other count
    // and opening in the view for the labels to keep off.
    if (const char* what = "pan step, mode all (heavy page, markers without labels)"; report.wanted(what)) {
        win.display_section()._measurement_label_mode = QStringLiteral("all");
        win._highlight_item_indices = {3};
        measurement_graphics::redraw_page_measurements(win);
        win.view->resetTransform();
        win.view->scale(0.5, 0.5);
        report.print(what, pan_steps(), 16.0, floor_focus);
        win._highlight_item_indices.clear();
        win.display_section()._measurement_label_mode = QStringLiteral("tools");
        measurement_graphics::redraw_page_measurements(win);
    }
    // Back to the whole page for the steps below.
    win.view->resetTransform();
    win.view->fitInView(win.scene->sceneRect(), Qt::KeepAspectRatio);
    measurement_label_layout::lay_out_labels(win);

    const auto pass = [&win] { measurement_graphics::restore_item_opacities(win); };
    if (const char* what = "opacity pass, nothing changed"; report.wanted(what))
        report.print(what, time_runs(nothing, pass), 10.0, floor_labels);
    if (const char* what = "opacity pass after a highlight change"; report.wanted(what)) {
        report.print(
            what, time_runs([&win, &shape](int i) { win._highlight_item_indices = {i % shape.items}; }, pass),
            10.0, floor_labels);
        win._highlight_item_indices.clear();
        pass();
    }

    int single = 0;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i) {
        if (win.takeoff_section().measurements[i].page_index == 0 &&
            win.takeoff_section().measurements[i].typ == QLatin1String("Area")) {
            single = static_cast<int>(i);
            break;
        }
    }
    if (const char* what = "single redraw of one area"; report.wanted(what))
        report.print(
            what,
            time_runs(nothing,
                      [&win, single] { measurement_graphics::redraw_single_measurement(win, single); }),
            2.0, floor_labels);

    const std::uint64_t hidden = win.takeoff_section().items[5].uid();
    CachedItemLayer* layer = win.view->cached_layer();
    // Until the page shows it: the view's picture of the page without the item (or with it again)
    // drawn, and painted.
    const auto hide_runs = [&win, hidden, layer](bool until_shown) {
        return time_runs(
            [&win, hidden](int i) {
                if (i % 2 == 0)
                    win.takeoff_section()._hidden_item_ids.insert(hidden);
                else
                    win.takeoff_section()._hidden_item_ids.erase(hidden);
                sync_hidden_indices_from_ids(win);
            },
            [&win, layer, until_shown] {
                measurement_controls::apply_measurement_visibility_fast(win);
                if (!until_shown || layer == nullptr)
                    return;
                layer->wait_for_picture();
                win.view->viewport()->repaint();
            });
    };
    // The quick redraw repaints the plan view at once: a paint of the whole page is in it.
    if (const char* what = "hiding one item, mode tools (5,000 labels)"; report.wanted(what)) {
        report.print(what, hide_runs(false), 100.0, floor_labels);
        report.print("  ... until the page shows it", hide_runs(true), 100.0, floor_labels);
    }
    win.display_section()._measurement_label_mode = QStringLiteral("all");
    measurement_graphics::redraw_page_measurements(win);
    if (const char* what = "hiding one item, mode all (heavy page)"; report.wanted(what)) {
        report.print(what, hide_runs(false), 0.0, floor_focus);
        report.print("  ... until the page shows it", hide_runs(true), 0.0, floor_focus);
    }

    // Two area items made active in turn, as clicks on their rows do: each arms the area tool, whose
    // focus is its item, so the labels and look of both items' measurements change.
    if (const char* what = "activating an item (focus change)"; report.wanted(what)) {
        const int first = 0;
        const int second = bench::kPlanGraphicsKinds;
        tool_controller::_activate_item_index(win, first, true, true);
        report.print(what,
                     time_runs(nothing,
                               [&win, first, second] {
                                   const int next = win.active_item_index == first ? second : first;
                                   tool_controller::_activate_item_index(win, next, true, true);
                               }),
                     30.0, floor_focus);
        std::printf("  labels drawn: %d\n", label_count(win));
    }

    // The label menu's choice, in turn "Tools" with all ten tools (5,000 labels) and "All" on the
    // heavy page (the focus labels alone), with the labels laid out on screen again.
    if (const char* what = "label mode change, all <-> tools (5,000 labels)"; report.wanted(what)) {
        choose_all_label_tools(win);
        measurement_controls::set_measurement_label_mode(win, QStringLiteral("all"));
        int most = 0;
        report.print(what,
                     time_runs(nothing,
                               [&win, &most] {
                                   const bool to_tools = win.display_section()._measurement_label_mode !=
                                                         QLatin1String("tools");
                                   measurement_controls::set_measurement_label_mode(
                                       win, to_tools ? QStringLiteral("tools") : QStringLiteral("all"));
                                   measurement_label_layout::lay_out_labels(win);
                                   most = std::max(most, label_count(win));
                               }),
                     100.0, floor_labels);
        std::printf("  labels drawn: up to %d\n", most);
    }
    // One tool of ten turned off and on again in mode "Tools": the labels of one kind of
    // measurement go and come.
    if (const char* what = "label tool change, one of ten tools"; report.wanted(what)) {
        choose_all_label_tools(win);
        measurement_controls::set_measurement_label_mode(win, QStringLiteral("tools"));
        const QString tool = QStringLiteral("Window");
        int fewest = INT_MAX;
        int most = 0;
        report.print(what,
                     time_runs(nothing,
                               [&win, &tool, &fewest, &most] {
                                   const bool on =
                                       win.display_section()._measurement_label_tools.count(tool) == 0;
                                   measurement_controls::set_measurement_label_tool(win, tool, on);
                                   measurement_label_layout::lay_out_labels(win);
                                   fewest = std::min(fewest, label_count(win));
                                   most = std::max(most, label_count(win));
                               }),
                     100.0, floor_labels);
        std::printf("  labels drawn: %d to %d\n", fewest, most);
    }
    return 0;
}
