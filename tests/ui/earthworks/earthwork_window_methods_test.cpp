// The window's earthwork methods in the real window offscreen: each answers as the function it
// hands on to, with the scale of the earthwork's page and the window's form, units and scene, and
// the methods that act change what their functions change.

#include "kelvoran/auto/image_utils.h"
#include "kelvoran/auto/room_text.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_clipboard.h"
#include "kelvoran/earthworks/earthwork_edits.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_pick.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QAbstractGraphicsShapeItem>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QPen>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>

namespace kelvoran {
namespace {

using ui::KelvoranQt;

// Compares the window's methods with the free functions and the calculator behind them, then uses
// the acting ones in sequence on a window holding a pit, a road, a pipe and two level marks.
// Overloads of one helper turn results of different types into text, so a single table can hold a
// pair of calls per method and compare them in one loop. The window side of a pair is called
// without a scale, while the function side gets the page's scale explicitly where it needs one.
// The fixture's coordinates are metres multiplied by that scale, which keeps the expected areas
// and lengths easy to work out by hand.
QString text_of(double v)
{
    // Six decimals, so differences well below a millionth disappear from the comparison.
    return QString::number(v, 'f', 6);
}

// A missing value becomes "none", which keeps it apart from a real 0.000000.
QString text_of(const std::optional<double>& v)
{
    return v ? text_of(*v) : QStringLiteral("none");
}

QString text_of(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QStringLiteral("none");
}

// Keeps the order of the list, so the same indices in another order count as different. An empty
// list gives empty text.
QString text_of(const std::vector<int>& v)
{
    QStringList parts;
    for (int i : v)
        parts << QString::number(i);
    return parts.join(QLatin1Char(','));
}

// A shape is represented by its area in square scene units; where it lies is not part of the text.
QString text_of(const std::optional<Shape>& shape)
{
    return shape ? text_of(shape->area()) : QStringLiteral("none");
}

// Written as cut/fill, so a pair with the two swapped doesn't compare equal unless both are the
// same.
QString text_of(const FormationVolumes& v)
{
    return text_of(v.cut) + QLatin1Char('/') + text_of(v.fill);
}

// Points are written as "x y" in sequence, so two outlines match when they also start at the same
// point and run the same way round.
QString text_of(const PointList& points)
{
    QStringList parts;
    for (const Point& p : points)
        parts << text_of(p.x) + QLatin1Char(' ') + text_of(p.y);
    return parts.join(QLatin1Char(';'));
}

// The list order matters as well as the ids: the pit is row 0, the road row 1, the pipe row 2 and
// the marks rows 3 and 4. The table test relies on this when it selects row 1 to get the road.
class EarthworkWindowMethods : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::earthworks_window(boxes, page);
        // The helper returns null when the window never showed, and stopping here keeps the lines
        // below from using it.
        ASSERT_NE(win, nullptr);
        // Must be set before the builders below run, as they multiply every coordinate by it; at
        // its initial 0 all shapes would collapse into the origin.
        s = page.px_per_m;
        // "Kerbs / Edges..." asks for a new sub-row and its name; every other box is closed.
        win->prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList&, int) {
            return std::optional<int>(0);
        };
        // Accepts the suggested name unchanged, as if the user had just confirmed the box.
        win->prompts.text = [](QWidget*, const QString&, const QString&, const QString& preset) {
            return std::optional<QString>(preset);
        };
        // Answers a dialog at once as cancelled, so none can wait for a user and stall the test.
        win->prompts.run_dialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        // Shows x from -3 m to 37 m and y from -3 m to 17 m, leaving room round all the shapes for
        // the points used outside them.
        win->view->fitInView(QRectF(-3 * s, -3 * s, 40 * s, 20 * s), Qt::KeepAspectRatio);
        testing::put_earthworks(*win, {pit(1), road(2), pipe(3), mark(4, 1, 1, 10.0), mark(5, 9, 9, 10.5)});
    }

    // A 10 m square pit at the page's top left, 2 m deep with 45° slopes on its first two sides.
    EarthworkMeasurement pit(int id) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("excavation");
        e.name = QStringLiteral("Pit");
        e.pdf_path = page.key;
        e.points = {{0, 0}, {10 * s, 0}, {10 * s, 10 * s}, {0, 10 * s}};
        e.depth = 2.0;
        e.slope_angle = 45.0;
        // Side i starts at point i, so 0 is the top side at y = 0 and 1 the right side at x = 10
        // m.
        e.slope_segments = {0, 1};
        e.unit = earthwork_default_unit_for_kind(QStringLiteral("excavation"), QStringLiteral("metric"));
        return e;
    }

    // A 10 m by 5 m road right of the pit, half of it over the pipe's end.
    EarthworkMeasurement road(int id) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("road");
        e.name = QStringLiteral("Road");
        e.pdf_path = page.key;
        e.points = {{14 * s, 0}, {24 * s, 0}, {24 * s, 5 * s}, {14 * s, 5 * s}};
        e.unit = QStringLiteral("m2");
        return e;
    }

    // A 20 m pipe along y = 2 m from the middle of the pit into the road.
    EarthworkMeasurement pipe(int id) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("pipe");
        e.name = QStringLiteral("Pipe");
        e.pdf_path = page.key;
        e.points = {{5 * s, 2 * s}, {25 * s, 2 * s}};
        e.unit = QStringLiteral("m");
        return e;
    }

    // The position is in metres and the level goes in as given. The two marks of the fixture, 10.0
    // and 10.5, both lie inside the pit.
    EarthworkMeasurement mark(int id, double x_m, double y_m, double level) const
    {
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("existing_level");
        e.name = QStringLiteral("Existing level");
        e.pdf_path = page.key;
        e.points = {{x_m * s, y_m * s}};
        e.existing_level = level;
        return e;
    }

    // Looks the earthwork up at each call and returns it by reference, so a test sees what the
    // window has changed since. Tests that want to alter one freely take a copy.
    EarthworkMeasurement& by_id(int id)
    {
        EarthworkMeasurement* e = win->_earthwork_by_id(id);
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }

    QPointF at_m(double x, double y) const { return {x * s, y * s}; }

    // Reads the newest undo step, so at least one must exist. A step without a note gives empty
    // text.
    QString last_note() const
    {
        return QString::fromStdString(
            win->history_section()._undo_stack.back().fields.value("note", std::string()));
    }

    EarthworkCalculator calculator() const
    {
        // Answers the same scale for whatever page key it is asked, which is enough because the
        // fixture has one page.
        return EarthworkCalculator(win->takeoff_section().earthworks, [this](const QString&) { return s; });
    }

    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
    double s = 0.0;
};

// Methods that answer: what the window gives and what the utility gives at the page's scale, by
// hand. The scale is what the window adds, so a method that forgot it answers at a scale of 0.
TEST_F(EarthworkWindowMethods, AnsweringMethodsGiveTheirFunctionsResultAtThePagesScale)
{
    // At a scale of 0 both sides of a pair could agree on nothing, so a usable scale is required
    // first.
    ASSERT_GT(s, 0.0);
    const EarthworkMeasurement a = by_id(1);
    const EarthworkMeasurement r = by_id(2);
    const EarthworkMeasurement line = by_id(3);
    const EarthworkMeasurement m = by_id(4);
    // The same square 5 m further right: the two share a strip of 5 m by 10 m, so the overlap
    // cases have something to measure.
    EarthworkMeasurement shifted = a;
    for (Point& p : shifted.points)
        p.x += 5 * s;
    const EarthworkCalculator calc = calculator();
    // Index 9 is beyond the four edges passed with this payload, so the pair also covers an index
    // that fits no edge.
    const Json payload = Json{{"segments", Json::array({0, 2, 9})}};
    // Three points span one triangle. The plane through them is 1 + 0.1x + 0.2y, which is 1.6 at
    // the point (2, 2) asked for below.
    const std::vector<LevelPoint> marks = {{0, 0, 1.0}, {10, 0, 2.0}, {0, 10, 3.0}};
    const SelectRect rect{-s, -s, 11 * s, 11 * s};

    // Both calls are stored as functions and run later in the loop; the name is there to tell
    // which row failed.
    struct Case
    {
        const char* method;
        std::function<QString()> window;
        std::function<QString()> function;
    };
    // The lambdas capture by reference, so the earthworks, marks and calculator above have to
    // outlive the table.
    const std::vector<Case> cases = {
        {"_earthwork_kind_label", [&] { return win->_earthwork_kind_label(QStringLiteral("excavation")); },
         [&] { return earthwork_kind_label(QStringLiteral("excavation")); }},
        {"_earthwork_area_m2", [&] { return text_of(win->_earthwork_area_m2(a)); },
         [&] { return text_of(earthwork_area_m2(a, s)); }},
        {"_earthwork_length_m", [&] { return text_of(win->_earthwork_length_m(line)); },
         [&] { return text_of(earthwork_length_m(line, s)); }},
        {"_earthwork_build_level_model",
         [&] { return QString::number(win->_earthwork_build_level_model(marks).triangles.size()); },
         [&] { return QString::number(earthwork_build_level_model(marks).triangles.size()); }},
        {"_earthwork_interpolate_level",
         [&] { return text_of(win->_earthwork_interpolate_level(2, 2, earthwork_build_level_model(marks))); },
         [&] { return text_of(earthwork_interpolate_level(2, 2, earthwork_build_level_model(marks))); }},
        {"_earthwork_shape", [&] { return text_of(win->_earthwork_shape(a)); },
         [&] { return text_of(earthwork_shape(a)); }},
        {"_earthwork_calculation_shape", [&] { return text_of(win->_earthwork_calculation_shape(a)); },
         [&] { return text_of(earthwork_calculation_shape(a, s)); }},
        {"_earthwork_slope_segments_from_measurement",
         [&] { return text_of(win->_earthwork_slope_segments_from_measurement(a)); },
         [&] { return text_of(earthwork_slope_segments_from_measurement(a)); }},
        {"_earthwork_all_edge_indices", [&] { return text_of(win->_earthwork_all_edge_indices(a)); },
         [&] { return text_of(earthwork_all_edge_indices(a)); }},
        {"_earthwork_effective_slope_segments",
         [&] { return text_of(win->_earthwork_effective_slope_segments(a)); },
         [&] { return text_of(earthwork_effective_slope_segments(a)); }},
        {"_earthwork_shape_with_offset", [&] { return text_of(win->_earthwork_shape_with_offset(a, 1.0)); },
         [&] { return text_of(earthwork_shape_with_offset(a, s, 1.0)); }},
        {"_earthwork_area_with_offset_m2",
         [&] { return text_of(win->_earthwork_area_with_offset_m2(a, 1.0, true)); },
         [&] { return text_of(earthwork_area_with_offset_m2(a, s, 1.0, true)); }},
        {"_earthwork_overlap_shape", [&] { return text_of(win->_earthwork_overlap_shape(a, shifted, 0.5)); },
         [&] { return text_of(earthwork_overlap_shape(a, shifted, s, 0.5)); }},
        {"_earthwork_overlap_area_m2",
         [&] { return text_of(win->_earthwork_overlap_area_m2(a, shifted, 0.5, 0.0)); },
         [&] { return text_of(earthwork_overlap_area_m2(a, shifted, s, 0.5, 0.0)); }},
        {"_earthwork_overlap_length_m", [&] { return text_of(win->_earthwork_overlap_length_m(line, r)); },
         [&] { return text_of(earthwork_overlap_length_m(line, r, s)); }},
        {"_earthwork_display_tool", [&] { return win->_earthwork_display_tool(line); },
         [&] { return earthwork_display_tool(line); }},
        {"_earthwork_edge_segments_from_payload",
         [&] { return text_of(win->_earthwork_edge_segments_from_payload(payload, 4)); },
         [&] { return text_of(earthwork_edge_segments_from_payload(payload, 4)); }},
        {"_earthwork_depth_value_for_ui", [&] { return text_of(win->_earthwork_depth_value_for_ui(a)); },
         [&] { return text_of(earthwork_depth_value_for_ui(a)); }},
        {"_earthwork_level_points",
         [&] {
             // Compares how many points are found; the levels themselves come into play in the
             // volume cases.
             return QString::number(
                 win->_earthwork_level_points(page.key, 0, QStringLiteral("existing_level")).size());
         },
         [&] {
             return QString::number(calc.level_points(page.key, 0, QStringLiteral("existing_level")).size());
         }},
        {"_earthwork_surface_volume", [&] { return text_of(win->_earthwork_surface_volume(a)); },
         [&] { return text_of(calc.surface_volume(a)); }},
        {"_earthwork_formation_volume", [&] { return text_of(win->_earthwork_formation_volume(r, 0.3)); },
         [&] { return text_of(calc.formation_volume(r, 0.3)); }},
        {"_earthwork_selected_slope_volume",
         [&] { return text_of(win->_earthwork_selected_slope_volume(a, 2.0, 2.0)); },
         [&] { return text_of(calc.selected_slope_volume(a, 2.0, 2.0)); }},
        {"_earthwork_average_depth", [&] { return text_of(win->_earthwork_average_depth(a)); },
         [&] { return text_of(calc.average_depth(a)); }},
        {"_earthwork_overlap_volume_m3",
         [&] {
             return text_of(win->_earthwork_overlap_volume_m3(shifted, a, 0.0, 0.0, QStringLiteral("b")));
         },
         [&] { return text_of(calc.overlap_volume_m3(shifted, a, 0.0, 0.0, QStringLiteral("b"))); }},
        {"_earthwork_excavation_gross_volume",
         [&] { return text_of(win->_earthwork_excavation_gross_volume(a, 2.0, 0.5)); },
         [&] { return text_of(calc.excavation_gross_volume(a, 2.0, 0.5)); }},
        {"_earthwork_excavation_depth_volume",
         [&] { return text_of(win->_earthwork_excavation_depth_volume(a).volume); },
         [&] { return text_of(calc.excavation_depth_volume(a).volume); }},
        {"_earthwork_excavation_level_summary",
         [&] { return QString::number(win->_earthwork_excavation_level_summary(a).has_value()); },
         [&] { return QString::number(calc.excavation_level_summary(a).has_value()); }},
        {"_default_earthwork_subcomponents",
         [&] {
             // Compared as dumped JSON, so every field of every sub-row takes part, not just their
             // number.
             return QString::fromStdString(Json(win->_default_earthwork_subcomponents(
                                                    QStringLiteral("excavation"), QStringLiteral("Pit")))
                                               .dump());
         },
         [&] {
             // The window supplies the default unit itself from the project's unit system, so the
             // direct call has to work it out the same way.
             return QString::fromStdString(
                 Json(default_earthwork_subcomponents(
                          QStringLiteral("excavation"), QStringLiteral("Pit"), nullptr,
                          earthwork_default_unit_for_kind(QStringLiteral("excavation"),
                                                          win->standard_section().unit_system)))
                     .dump());
         }},
        {"_earthwork_template_payload_from_measurement",
         [&] { return QString::fromStdString(win->_earthwork_template_payload_from_measurement(a).dump()); },
         [&] {
             return QString::fromStdString(
                 earthwork_template_payload_from_measurement(
                     a, earthwork_default_unit_for_kind(a.kind, win->standard_section().unit_system))
                     .dump());
         }},
        {"_earthwork_edge_length_m",
         [&] {
             return text_of(win->_earthwork_edge_length_m(a, {0, 1}));
         },
         [&] {
             return text_of(earthwork_edge_length_m(a, {0, 1}, s));
         }},
        {"_earthwork_nearest_edge_index",
         [&] { return text_of(win->_earthwork_nearest_edge_index(a, at_m(11, 5))); },
         [&] {
             // 1 m outside the right side and level with its middle, so that side is clearly the
             // nearest.
             return text_of(earthwork_nearest_edge_index(a, Point{11 * s, 5 * s}));
         }},
        {"_earthwork_typical_factor", [&] { return text_of(win->_earthwork_typical_factor(a)); },
         [&] { return text_of(1.0); }},
        {"_earthwork_names_for_ids",
         [&] {
             return win->_earthwork_names_for_ids({1, 2});
         },
         [&] {
             return earthwork_names_for_ids(win->takeoff_section().earthworks, {1, 2});
         }},
        {"_earthwork_marker_hit_distance",
         [&] { return text_of(win->_earthwork_marker_hit_distance(m, at_m(1, 1) + QPointF(3, 4))); },
         [&] {
             // An offset of 3 and 4 puts the point 5 scene units from the mark. Hit distances are
             // in scene units, so these numbers are not multiplied by the scale.
             return text_of(earthwork_marker_hit_distance(m, Point{s + 3, s + 4}));
         }},
        {"_earthwork_line_hit_distance",
         [&] { return text_of(win->_earthwork_line_hit_distance(line, at_m(10, 2) + QPointF(0, 5), 8.0)); },
         [&] {
             return text_of(earthwork_line_hit_distance(line, Point{10 * s, 2 * s + 5}, 8.0));
         }},
        {"_earthwork_contains_point",
         [&] { return QString::number(win->_earthwork_contains_point(a, at_m(10, 3))); },
         [&] {
             // The point lies exactly on the right side at x = 10 m, the edge case between inside
             // and outside.
             return QString::number(earthwork_contains_point(a, Point{10 * s, 3 * s}));
         }},
        {"_earthwork_matches_rect",
         [&] { return QString::number(win->_earthwork_matches_rect(a, rect, false)); },
         [&] { return QString::number(earthwork_matches_rect(a, rect, false)); }},
        {"_convex_hull",
         [&] {
             return text_of(win->_convex_hull({{0, 0}, {4, 0}, {2, 1}, {4, 4}, {0, 4}}));
         },
         [&] {
             // (2, 1) lies inside the square of the other four points, so a hull of four corners
             // is expected.
             return text_of(convex_hull({{0, 0}, {4, 0}, {2, 1}, {4, 4}, {0, 4}}));
         }},
    };
    // Agreement alone would also hold if both sides were wrong in the same way, which is why the
    // fixed figures follow the loop.
    for (const Case& c : cases)
        EXPECT_EQ(c.window(), c.function()) << c.method;

    // What the scale makes of it: the pit's 100 m², its two 10 m sides, the pipe's 20 m of which
    // 10 m lie in the road, a hit 5 units off the pipe.
    EXPECT_NEAR(win->_earthwork_area_m2(a), 100.0, 1e-6);
    EXPECT_NEAR(win->_earthwork_edge_length_m(a, {0, 1}), 20.0, 1e-6);
    EXPECT_NEAR(win->_earthwork_length_m(line), 20.0, 1e-6);
    // The pipe runs from x = 5 m to 25 m and the road covers 14 m to 24 m, so 10 m of it count.
    EXPECT_NEAR(win->_earthwork_overlap_length_m(line, r), 10.0, 1e-6);
    EXPECT_NEAR(win->_earthwork_line_hit_distance(line, at_m(10, 2) + QPointF(0, 5), 8.0).value_or(-1), 5.0,
                1e-9);
    // Without a third argument the method uses its own reach, and 7 units is beyond it; the call
    // above allowed 8.
    EXPECT_FALSE(win->_earthwork_line_hit_distance(line, at_m(10, 2) + QPointF(0, 7)).has_value());
    EXPECT_EQ(win->_earthwork_nearest_edge_index(a, at_m(11, 5)), std::optional<int>(1));
    // Both existing-level marks of the fixture are on this page.
    EXPECT_EQ(win->_earthwork_level_points(page.key, 0, QStringLiteral("existing_level")).size(), 2u);
    EXPECT_EQ(win->_convex_hull({{0, 0}, {4, 0}, {2, 1}, {4, 4}, {0, 4}}).size(), 4u);
    // No id and an unknown id both give null, so callers can test one result for either case.
    EXPECT_EQ(win->_earthwork_by_id(std::nullopt), nullptr);
    EXPECT_EQ(win->_earthwork_by_id(99), nullptr);
}

// The side form's depth and the unit labels: the window reads and writes its own widgets.
TEST_F(EarthworkWindowMethods, DepthFieldsAndUnitLabelsAreTheWindowsOwn)
{
    ASSERT_NE(win->earth_depth_mode_combo, nullptr);
    ASSERT_NE(win->earth_depth_spin, nullptr);
    EarthworkMeasurement bottom = by_id(1);
    // Blanks and capitals in a stored mode must not matter: this one has to select the plain
    // "bottom_level" entry.
    bottom.depth_mode = QStringLiteral(" Bottom_Level ");
    bottom.bottom_level = 7.5;
    win->_set_earthwork_depth_ui(bottom);
    EXPECT_EQ(win->earth_depth_mode_combo->currentData().toString(), QStringLiteral("bottom_level"));
    EXPECT_EQ(win->_earthwork_depth_mode_from_ui(), QStringLiteral("bottom_level"));
    // The one field shows whichever number the mode stands for, here the bottom level of 7.5 and
    // not the depth of 2.0.
    EXPECT_NEAR(win->earth_depth_spin->value(), 7.5, 1e-9);

    // Writing back goes to the bottom level; depth and the other level stay.
    EarthworkMeasurement target = by_id(1);
    // Given a value of its own so that a write to the wrong field would show.
    target.below_planned = 1.25;
    win->earth_depth_spin->setValue(6.0);
    // The mode comes from the combo box, still on the bottom level from above, so the target takes
    // over the mode as well as the number.
    win->_write_earthwork_depth_from_ui(target);
    EXPECT_EQ(target.depth_mode, QStringLiteral("bottom_level"));
    EXPECT_NEAR(target.bottom_level, 6.0, 1e-9);
    EXPECT_NEAR(target.depth, 2.0, 1e-9);
    EXPECT_NEAR(target.below_planned, 1.25, 1e-9);

    // An unknown mode shows the manual entry and the plain depth.
    EarthworkMeasurement odd = by_id(1);
    // The combo box has no entry for this text, so the form has to fall back instead of keeping
    // the mode shown before.
    odd.depth_mode = QStringLiteral("sideways");
    win->_set_earthwork_depth_ui(odd);
    EXPECT_EQ(win->_earthwork_depth_mode_from_ui(), QStringLiteral("manual"));
    EXPECT_NEAR(win->earth_depth_spin->value(), 2.0, 1e-9);
    win->earth_depth_spin->setValue(3.0);
    EXPECT_NEAR(win->_earthwork_depth_from_ui(QStringLiteral("excavation")), 3.0, 1e-9);

    const QString feet = length_unit_label(QStringLiteral("imperial"));
    // If both systems had the same label, the checks below would pass without any update.
    ASSERT_NE(feet, length_unit_label(QStringLiteral("metric")));
    // Set directly on the section, which leaves the widgets as they are until the labels are
    // updated by the next call.
    win->standard_section().unit_system = QStringLiteral("imperial");
    win->_update_earthwork_unit_labels();
    EXPECT_EQ(win->earth_depth_spin->suffix(), QLatin1Char(' ') + feet);
    EXPECT_EQ(win->earth_table->horizontalHeaderItem(4)->text(), QStringLiteral("Length ") + feet);
    EXPECT_EQ(win->earth_level_table->horizontalHeaderItem(0)->text(),
              QStringLiteral("Range (") + feet + ')');
}

// The graphics that the window's methods add go to its scene and to the caller's list.
TEST_F(EarthworkWindowMethods, AddedGraphicsLandInTheSceneAndTheCallersList)
{
    const EarthworkMeasurement a = by_id(1);
    QList<QGraphicsItem*> glist;
    // Side 0 is the 10 m top side. The height of 55 is passed through so that it can be found
    // again on each item.
    win->_add_earthwork_slope_side_markers(a, 0, QColor(Qt::red), 55.0, glist);
    // 10 m at a spacing of 1.2 m: 9 ticks, each tagged with the pit.
    ASSERT_EQ(glist.size(), 9);
    for (QGraphicsItem* item : std::as_const(glist)) {
        EXPECT_EQ(item->scene(), win->scene);
        EXPECT_EQ(item->data(0).toString(), QStringLiteral("earthwork:1"));
        EXPECT_EQ(item->zValue(), 55.0);
        // Leads from the drawn item back to the earthwork, so a click on a tick counts as one on
        // the pit.
        EXPECT_EQ(win->_earthwork_at_item(item), std::optional<int>(1));
    }
    // No such edge, nothing.
    win->_add_earthwork_slope_side_markers(a, 7, QColor(Qt::red), 55.0, glist);
    EXPECT_EQ(glist.size(), 9);

    const std::optional<Shape> shape = win->_earthwork_shape_with_offset(a, 1.0);
    ASSERT_TRUE(shape.has_value());
    QList<QGraphicsItem*> outline;
    win->_add_earthwork_shape_outline(*shape, QColor(0, 0, 255, 100), 60.0, outline);
    ASSERT_EQ(outline.size(), 1);
    // The list holds plain graphics items; pen and brush belong to the shape class, so the item
    // has to be one.
    auto* drawn = dynamic_cast<QAbstractGraphicsShapeItem*>(outline.front());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->pen().style(), Qt::DashLine);
    EXPECT_EQ(drawn->brush().style(), Qt::NoBrush);
    QList<QGraphicsItem*> fill;
    win->_add_earthwork_shape_fill(*shape, QColor(0, 0, 255, 100), 61.0, fill);
    ASSERT_EQ(fill.size(), 1);
    drawn = dynamic_cast<QAbstractGraphicsShapeItem*>(fill.front());
    ASSERT_NE(drawn, nullptr);
    // The border is drawn with an alpha of 170 while the area keeps the 100 of the colour passed
    // in, so the edge stands out from the fill.
    EXPECT_EQ(drawn->pen().color().alpha(), 170);
    EXPECT_EQ(drawn->brush().color(), QColor(0, 0, 255, 100));
    EXPECT_EQ(fill.front()->scene(), win->scene);
    // An empty shape adds no item, and the list still holds the one from before.
    win->_add_earthwork_shape_fill(Shape(), QColor(Qt::blue), 61.0, fill);
    EXPECT_EQ(fill.size(), 1);
    for (QList<QGraphicsItem*>* list : {&glist, &outline, &fill}) {
        for (QGraphicsItem* item : std::as_const(*list)) {
            // Taking an item out of the scene hands it to the caller, so it has to be deleted
            // here; done in this order, the scene no longer refers to it.
            win->scene->removeItem(item);
            delete item;
        }
    }
}

// Methods that act, walked in the order a user meets them: picks, vertex edit, sides, edges, the
// view switches, copy and paste, deletion and the list.
TEST_F(EarthworkWindowMethods, ActingMethodsChangeWhatTheirFunctionsChange)
{
    // Picks on the plan.
    EXPECT_EQ(win->_earthwork_at_point(at_m(3, 7)), std::optional<int>(1));
    // (3 m, 7 m) is inside the pit and well away from the pipe at y = 2 m and from both marks. The
    // answer pairs the kind of object with its id.
    EXPECT_EQ(win->_plan_object_at_point(at_m(3, 7)),
              (std::optional<std::pair<QString, int>>{{"earthwork", 1}}));
    // Beyond the pipe's end at x = 25 m and below the road, so nothing is there to pick.
    EXPECT_EQ(win->_earthwork_at_point(at_m(30, 15)), std::nullopt);
    EXPECT_EQ(win->_plan_object_at_point(at_m(30, 15)), std::nullopt);
    ASSERT_FALSE(win->_earthwork_graphics_by_id[2].isEmpty());
    EXPECT_EQ(win->_earthwork_at_item(win->_earthwork_graphics_by_id[2].front()), std::optional<int>(2));
    EXPECT_EQ(win->_earthwork_at_item(nullptr), std::nullopt);
    // True because the fixture's window was opened with the earthworks tab in front.
    EXPECT_TRUE(win->_earthworks_workspace_active());

    // Vertex edit and a handle moved.
    win->_enter_earthwork_edit_mode(1);
    EXPECT_EQ(win->_earthwork_edit_id, std::optional<int>(1));
    EXPECT_EQ(win->_selected_earthwork_ids(), std::set<int>{1});
    // Moves point 2, the corner at (10 m, 10 m), outwards. The stored point must match the target
    // exactly.
    win->_apply_earthwork_handle_move(2, at_m(12, 12));
    EXPECT_EQ(by_id(1).points[2].x, 12 * s);
    // The pit was built without setting a value, so a positive one shows that the move also
    // brought the quantity up to date.
    EXPECT_GT(by_id(1).value, 0.0);

    // Slope sides: the nearest edge, then cancelled.
    win->start_earthwork_slope_side_selection();
    // Started without an id, so it takes the pit that is still in edit from the step above.
    ASSERT_EQ(win->mode, ToolMode::EarthworkSlopeSideSelect);
    // 2 m left of the pit, where side 3 is nearest. The choice began with the stored sides 0 and
    // 1, so the toggle makes it 0, 1 and 3.
    win->toggle_earthwork_slope_side_at(at_m(-2, 5));
    EXPECT_EQ(win->_earthwork_slope_segments, (std::set<int>{0, 1, 3}));
    EXPECT_FALSE(win->_earthwork_slope_preview_items.isEmpty());
    // Counted before the cancel, because leaving without saving must add no undo step.
    const std::size_t steps = win->history_section()._undo_stack.size();
    win->finish_earthwork_slope_side_selection(false);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_FALSE(win->_earthwork_slope_select_id.has_value());
    // The toggled side lived in the window's working set; the earthwork keeps its own two sides.
    EXPECT_EQ(by_id(1).slope_segments, (std::vector<int>{0, 1}));
    EXPECT_TRUE(win->_earthwork_slope_preview_items.isEmpty());

    // Road edges: one chosen, then left without saving.
    win->start_earthwork_edge_selection(2);
    ASSERT_EQ(win->mode, ToolMode::EarthworkEdgeSelect);
    // 1 m above the middle of the road's top side, which is its edge 0.
    win->toggle_earthwork_edge_at(at_m(19, -1));
    EXPECT_EQ(win->_earthwork_edge_segments, (std::set<int>{0}));
    win->finish_earthwork_edge_selection(false);
    EXPECT_FALSE(win->_earthwork_edge_select_id.has_value());

    // View switches, each twice.
    struct Toggle
    {
        const char* method;
        std::function<void()> call;
        std::function<bool()> on;
    };
    // Each row pairs a switch with a way to read its state. The first reads it inverted, which
    // makes no difference, as the loop checks for change and return, not for a given start.
    const std::vector<Toggle> toggles = {
        {"toggle_earthwork_level_marks", [&] { win->toggle_earthwork_level_marks(); },
         [&] { return !win->_earthwork_level_marks_visible; }},
        {"toggle_earthwork_slope_sides_visible", [&] { win->toggle_earthwork_slope_sides_visible(1); },
         [&] { return win->_show_earthwork_slope_side_ids.count(1) == 1; }},
    };
    for (const Toggle& t : toggles) {
        const bool before = t.on();
        t.call();
        EXPECT_NE(t.on(), before) << t.method;
        // The second call must restore the first state, which also leaves the plan as it was for
        // the steps below.
        t.call();
        EXPECT_EQ(t.on(), before) << t.method;
    }
    win->_hide_all_earthwork_items();
    // Level marks are hidden too, so the set is as large as the whole list.
    EXPECT_EQ(win->takeoff_section()._hidden_earthwork_ids.size(), win->takeoff_section().earthworks.size());
    // The same point gave the pit at the start of this test; a hidden earthwork can't be picked.
    EXPECT_EQ(win->_earthwork_at_point(at_m(3, 7)), std::nullopt);
    win->_unhide_all_earthwork_items();
    EXPECT_TRUE(win->takeoff_section()._hidden_earthwork_ids.empty());

    // Copy and paste add one.
    const std::size_t count = win->takeoff_section().earthworks.size();
    win->_copy_earthwork_ids({2});
    win->_paste_earthworks();
    EXPECT_EQ(win->takeoff_section().earthworks.size(), count + 1);

    // The list: the table's row of the road, then the road deleted (the pasted copy let go first,
    // as it stays selected on the plan).
    win->scene->clearSelection();
    win->refresh_earthworks_table();
    // Unlike the tree, the table has a row for every earthwork, marks included, so a row number
    // equals the position in the list.
    ASSERT_EQ(win->earth_table->rowCount(), static_cast<int>(win->takeoff_section().earthworks.size()));
    // The tree and the table can both supply a selection, so both are cleared before a row is
    // selected in the table.
    win->earth_items_list->setCurrentItem(nullptr);
    win->earth_table->clearSelection();
    // Row 1 is the road. The pasted copy leaves it at its place in the list.
    win->earth_table->selectRow(1);
    EXPECT_EQ(win->_selected_earthwork_row_from_table(), 1);
    EXPECT_EQ(win->_selected_earthwork_row(), 1);
    win->delete_selected_earthworks();
    EXPECT_EQ(last_note(), QStringLiteral("Delete earthwork"));
    EXPECT_EQ(win->_earthwork_by_id(2), nullptr);
    // One added by pasting and one deleted, so the count is back where it was: the road went and
    // its copy stayed.
    EXPECT_EQ(win->takeoff_section().earthworks.size(), count);
}

// The raster room outlines run on the page's raster: no labels find nothing, and a label's answer is
// the routine's own on that raster.
TEST_F(EarthworkWindowMethods, RoomOutlinesComeFromThePageRaster)
{
    RoomLabel label;
    label.name = QStringLiteral("Room");
    // The centre is in scene units, not metres; the scale is handed over separately in the call.
    label.scene_center = Point{100, 100};
    label.printed_area_m2 = 4.0;
    const std::vector<RoomLabel> labels = {label};
    // The same raster the direct call needs. Without one there would be nothing to compare, so the
    // test stops here.
    const std::optional<QImage> raster = ui::pdf_view::get_page_color_array(*win);
    ASSERT_TRUE(raster.has_value());
    // Compares the number of outlines and expects no fixed figure, so the test doesn't depend on
    // what the page shows.
    EXPECT_EQ(win->_detect_room_polygons_by_raster_boundaries(labels, s).size(),
              detect_room_polygons_by_raster_boundaries(*raster, labels, s).size());
    EXPECT_TRUE(win->_detect_room_polygons_by_raster_boundaries({}, s).empty());
}

} // namespace
} // namespace kelvoran
