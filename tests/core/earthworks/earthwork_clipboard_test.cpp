// Earthworks under the selection commands: the rectangles, the clipboard in metres, the kind and form
// a template starts with, its edge rows, and the point transforms.

#include "kelvoran/earthworks/earthwork_clipboard.h"

#include "core/earthworks/earthwork_fixtures.h"

#include "kelvoran/earthworks/earthwork_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvoran {
namespace {

// Short names for the fixture functions. A call through a function pointer cannot use default
// arguments, so each call spells out all of them.
constexpr auto* made = &testing::earthwork_of;
// Takes the first corner's x and y and then the side, in page units.
constexpr auto* square = &testing::square_of;

TEST(EarthworkRect, WindowAndCrossingCases)
{
    const EarthworkMeasurement pit = made(1, "excavation", square(0, 0, 100));
    // A pipe bent like an L: the rectangle in its bend touches no segment.
    const EarthworkMeasurement pipe = made(2, "pipe", {{0, 0}, {100, 0}, {100, 100}});
    struct Case
    {
        const char* what;
        const EarthworkMeasurement* e;
        SelectRect rect;
        bool crossing;
        bool expected;
    };
    // A window takes an earthwork only if each vertex lies inside or on the rectangle; with the
    // bottom at 99 the corners at y = 100 fall out. A crossing is satisfied by touching an edge or
    // by lying within the pit. The pipe is open: closing it from (100, 100) back to (0, 0) would
    // run a line right through the rectangle in its bend and wrongly select it.
    const Case cases[] = {
        {"window holding every vertex", &pit, {-1, -1, 101, 101}, false, true},
        {"window edges are inclusive", &pit, {0, 0, 100, 100}, false, true},
        {"window holding all but one vertex", &pit, {-1, -1, 101, 99}, false, false},
        {"crossing touching one edge", &pit, {40, 100, 60, 120}, true, true},
        {"crossing crossing one edge", &pit, {90, 40, 120, 60}, true, true},
        {"crossing wholly inside the pit", &pit, {40, 40, 60, 60}, true, true},
        {"window wholly inside the pit", &pit, {40, 40, 60, 60}, false, false},
        {"crossing far away", &pit, {200, 200, 300, 300}, true, false},
        {"crossing inside the pipe's bend", &pipe, {10, 10, 90, 90}, true, false},
        {"crossing over one pipe segment", &pipe, {90, 40, 110, 60}, true, true},
        {"window over the whole pipe", &pipe, {-1, -1, 101, 101}, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(earthwork_matches_rect(*c.e, c.rect, c.crossing), c.expected) << c.what;
    // An earthwork without points matches nothing, not even a crossing rectangle that covers
    // everything.
    EXPECT_FALSE(earthwork_matches_rect(made(3, "fill", {}), {-1e9, -1e9, 1e9, 1e9}, true));
    // One corner inside is enough here, namely (100, 100), while a window would need all four.
    EXPECT_TRUE(earthwork_has_point_in_rect(pit, {90, 90, 110, 110}));
    // The copy rectangle needs a vertex inside: a rectangle on an edge's middle takes nothing.
    EXPECT_FALSE(earthwork_has_point_in_rect(pit, {40, -10, 60, 10}));
}

TEST(EarthworkClipboard, KeepsMetresAcrossScales)
{
    EarthworkMeasurement pit = made(7, "excavation", square(100, 50, 500));
    pit.name = QStringLiteral("Pit");
    pit.depth = 1.5;
    pit.color = Rgb{1, 2, 3};
    pit.subcomponents = {Json{{"name", "Excavation"}, {"unit", "m3"}}};
    pit.page_index = 3;
    // 500 units at 50 units/m is 10 m.
    const std::optional<Json> record = earthwork_clipboard_record(pit, 50.0);
    ASSERT_TRUE(record);
    // The record leaves out the id and the page points. Both are given anew on pasting, and
    // points_m carries the shape in metres.
    EXPECT_FALSE(record->contains("id"));
    EXPECT_FALSE(record->contains("points"));
    // The first corner is at x = 100 units, and 100 / 50 is 2 m.
    EXPECT_EQ((*record)["points_m"][0][0].get<double>(), 2.0);
    EXPECT_EQ((*record)["color"], Json::array({1, 2, 3}));
    // With a scale of zero there is no way to work out metres, so there is no record.
    EXPECT_FALSE(earthwork_clipboard_record(pit, 0.0));

    // The target page has 100 units per metre, so the 10 m side becomes 1000 units and the corner
    // at 2 m lands on 200. Path, page and id come from this call and not from the copied pit,
    // which was on page 3.
    const std::optional<EarthworkMeasurement> pasted =
        earthwork_from_clipboard_record(*record, 100.0, QStringLiteral("b.pdf"), 1, 42);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->id, 42);
    EXPECT_EQ(pasted->pdf_path, QStringLiteral("b.pdf"));
    EXPECT_EQ(pasted->page_index, 1);
    ASSERT_EQ(pasted->points.size(), 4u);
    EXPECT_DOUBLE_EQ(pasted->points[1].x - pasted->points[0].x, 1000.0);
    EXPECT_DOUBLE_EQ(pasted->points[0].x, 200.0);
    // The measured length is the same on both pages, each taken with its own scale. This is the
    // reason for keeping metres in the clipboard.
    EXPECT_DOUBLE_EQ(earthwork_length_m(*pasted, 100.0), earthwork_length_m(pit, 50.0));
    EXPECT_EQ(pasted->name, pit.name);
    EXPECT_EQ(pasted->depth, pit.depth);
    EXPECT_EQ(pasted->color, pit.color);
    EXPECT_EQ(pasted->subcomponents, pit.subcomponents);
}

TEST(EarthworkClipboard, BadRecordsAndExtremeScales)
{
    const EarthworkMeasurement pit = made(1, "excavation", square(0, 0, 100));
    Json record = *earthwork_clipboard_record(pit, 10.0);
    // Very small and very large scales are still valid: the 10 m side gives 1e-5 or 1e10 units,
    // both well within the range of a double.
    for (const double scale : {1e-6, 1e9}) {
        const std::optional<EarthworkMeasurement> e =
            earthwork_from_clipboard_record(record, scale, QStringLiteral("b.pdf"), 0, 1);
        ASSERT_TRUE(e) << scale;
        for (const Point& p : e->points)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << scale;
    }
    Json broken = record;
    // A single coordinate that is not finite rejects the whole record instead of dropping that one
    // point.
    broken["points_m"][1][0] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(earthwork_from_clipboard_record(broken, 10.0, QStringLiteral("b.pdf"), 0, 1));
    Json huge = record;
    // 1e305 is finite by itself, but multiplied by 1e9 it exceeds the largest double, about
    // 1.8e308. The check therefore has to look at the scaled result as well as the stored number.
    huge["points_m"][1][0] = 1e305;
    EXPECT_FALSE(earthwork_from_clipboard_record(huge, 1e9, QStringLiteral("b.pdf"), 0, 1));
    Json none = record;
    none.erase("points_m");
    EXPECT_FALSE(earthwork_from_clipboard_record(none, 10.0, QStringLiteral("b.pdf"), 0, 1));
    EXPECT_FALSE(earthwork_from_clipboard_record(Json("text"), 10.0, QStringLiteral("b.pdf"), 0, 1));
    // NaN fails each ordered comparison, so a bare test for scale <= 0 would let it through.
    EXPECT_FALSE(earthwork_from_clipboard_record(record, std::nan(""), QStringLiteral("b.pdf"), 0, 1));
    // Keys that name no field are not carried over, and a bad field keeps its default.
    Json odd = record;
    odd["not_a_field"] = 5;
    odd["depth"] = "deep";
    const std::optional<EarthworkMeasurement> e = earthwork_from_clipboard_record(odd, 10.0, QStringLiteral("b.pdf"), 0, 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->depth, 0.0);
}

TEST(EarthworkTemplate, KindTable)
{
    struct Case
    {
        Json payload;
        const char* kind;
    };
    // A given earthwork_kind is trimmed and lowered, and one that is not usable gives excavation
    // without looking at the type: "mystery" with Linear does not become a pipe. Without a kind,
    // the type or tool sets the group and words in the name refine it. Linear is a pipe unless the
    // name speaks of a cable or wire, and Volume is an excavation unless it speaks of stripping or
    // filling. The name does not count for other types, so a Wall called Fill is still an
    // excavation.
    const Case cases[] = {
        {Json{{"earthwork_kind", " Road "}}, "road"},
        {Json{{"kind", "cable"}}, "cable"},
        {Json{{"earthwork_kind", "existing_level"}}, "excavation"},
        {Json{{"earthwork_kind", "mystery"}, {"type", "Linear"}}, "excavation"},
        {Json{{"type", "Area"}, {"name", "Yard"}}, "road"},
        {Json{{"type", "linear"}, {"name", "Power KAABEL"}}, "cable"},
        {Json{{"type", "Linear"}, {"name", "Wire duct"}}, "cable"},
        {Json{{"type", "Linear"}, {"name", "Drain"}}, "pipe"},
        {Json{{"tool", "Volume"}, {"name", "Topsoil strip"}}, "stripping"},
        {Json{{"type", "Volume"}, {"name", "Mulla koorimine"}}, "stripping"},
        {Json{{"type", "Volume"}, {"name", "Sand fill"}}, "fill"},
        {Json{{"type", "Volume"}, {"name", "Täitmine"}}, "fill"},
        {Json{{"type", "Volume"}, {"name", "Pit"}}, "excavation"},
        {Json{{"name", "No tool"}}, "excavation"},
        {Json{{"type", "Wall"}, {"name", "Fill"}}, "excavation"},
        {Json{{"type", 5}}, "excavation"},
        {Json::array(), "excavation"},
        {Json(nullptr), "excavation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(earthwork_template_kind(c.payload), QString::fromLatin1(c.kind)) << c.payload.dump();
    // A name of only spaces counts as missing and gets the default.
    EXPECT_EQ(earthwork_template_name(Json{{"name", "  "}}), QStringLiteral("Earthwork"));
    EXPECT_EQ(earthwork_template_name(Json{{"name", " Pit "}}), QStringLiteral("Pit"));
}

TEST(EarthworkTemplate, FormFillsInOrderUntilAFieldFails)
{
    // The levels may be numbers or numeric text. A depth of 1 is present as well, but the mode
    // decides which stored value fills the depth field.
    const EarthworkTemplateForm full = earthwork_template_form(
        Json{{"name", " Pit "}, {"evs_class", "A1"}, {"depth_mode", "bottom_level"}, {"existing_level", "97.5"},
             {"planned_level", 98}, {"depth", 1}, {"bottom_level", 95.25}, {"slope_angle", 45}, {"net", true}});
    EXPECT_EQ(full.name, QStringLiteral("Pit"));
    EXPECT_EQ(full.code, QStringLiteral("A1"));
    EXPECT_EQ(full.depth_mode, QStringLiteral("bottom_level"));
    EXPECT_EQ(full.existing_level, 97.5);
    EXPECT_EQ(full.planned_level, 98.0);
    // The bottom level mode shows the stored bottom level in the depth field.
    EXPECT_EQ(full.depth_value, 95.25);
    // No bottom offset was given, yet the field holds 0 and is not empty. An empty field means
    // that filling never got that far.
    EXPECT_EQ(full.bottom_offset, 0.0);
    EXPECT_EQ(full.slope_angle, 45.0);
    EXPECT_EQ(full.net, true);

    const EarthworkTemplateForm below = earthwork_template_form(Json{{"depth_mode", "below_planned"}, {"below_planned", 2}});
    EXPECT_EQ(below.depth_value, 2.0);

    // An unknown mode leaves the field alone; the rest still fills.
    const EarthworkTemplateForm unknown = earthwork_template_form(Json{{"depth_mode", "sideways"}, {"depth", 3}});
    EXPECT_FALSE(unknown.depth_mode);
    EXPECT_EQ(unknown.depth_value, 3.0);

    // A level that is no number stops the filling there.
    const EarthworkTemplateForm stopped =
        earthwork_template_form(Json{{"name", "Pit"}, {"existing_level", 1}, {"planned_level", "high"}, {"depth", 2}});
    EXPECT_EQ(stopped.existing_level, 1.0);
    EXPECT_FALSE(stopped.planned_level);
    EXPECT_FALSE(stopped.depth_value);
    EXPECT_FALSE(stopped.net);

    // A payload that is no map fills nothing, and a name that is itself a map is not turned into
    // text.
    const EarthworkTemplateForm nothing = earthwork_template_form(Json::array({1, 2}));
    EXPECT_FALSE(nothing.name);
    const EarthworkTemplateForm bad_name = earthwork_template_form(Json{{"name", Json::object()}});
    EXPECT_FALSE(bad_name.name);
}

TEST(EarthworkTemplate, EdgeRowsLoseTheirEdges)
{
    // The edge choice can sit in three places: on the row, in params and in parameters. All three
    // must be emptied, or an old choice would survive in one of them. The indices belong to the
    // shape the template came from and mean nothing on a new one.
    Json payload{{"subcomponents",
                  Json::array({Json{{"name", "Kerbstone"},
                                    {"basis", "earthwork_edge"},
                                    {"edge_feature", true},
                                    {"segments", {0, 2}},
                                    {"params", Json{{"segments", {0, 2}}}},
                                    {"parameters", Json{{"segments", {0, 2}}, {"width", 0.1}}}},
                               Json{{"name", "Asphalt"}, {"segments", {1}}}, Json("not a row")})}};
    EXPECT_TRUE(clear_template_edge_choices(payload));
    const Json& kerb = payload["subcomponents"][0];
    EXPECT_EQ(kerb["name"], "Kerbstone");
    EXPECT_EQ(kerb["segments"], Json::array());
    EXPECT_EQ(kerb["params"]["segments"], Json::array());
    EXPECT_EQ(kerb["parameters"]["segments"], Json::array());
    // Only the segments go; other parameters such as the width belong to the template and stay.
    EXPECT_EQ(kerb["parameters"]["width"], 0.1);
    // Rows that are no edge rows stay as they were.
    EXPECT_EQ(payload["subcomponents"][1]["segments"], Json::array({1}));
    // The return value is false for a map without subcomponents and for a payload that is no map.
    EXPECT_FALSE(clear_template_edge_choices(payload["subcomponents"][1]));
    Json text("x");
    EXPECT_FALSE(clear_template_edge_choices(text));

    // The road drawn from it prices no edge until one is chosen.
    EarthworkMeasurement road = made(1, "road", square(0, 0, 100));
    road.subcomponents = {kerb};
    // An empty list has to mean no edge. Reading it as not specified, and so as all four edges of
    // the square, would put a price on the whole outline.
    EXPECT_TRUE(earthwork_edge_segments_from_payload(road.subcomponents.front(), 4).empty());
}

TEST(EarthworkTransform, ShiftTurnMirrorStayFinite)
{
    EarthworkMeasurement pit = made(1, "excavation", square(0, 0, 100));
    transform_earthwork_points(pit, shift_map(10, -5));
    EXPECT_EQ(pit.points[0].x, 10.0);
    EXPECT_EQ(pit.points[0].y, -5.0);
    // After the shift the pit spans 10 to 110 in x, so its centre is at 60. The second argument
    // lists the selected ids, and an id that matches nothing gives no centre.
    EXPECT_EQ(earthwork_selection_centre({pit}, {1}).value().x, 60.0);
    EXPECT_FALSE(earthwork_selection_centre({pit}, {2}));

    PointList many;
    for (int i = 0; i < 100000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 100000.0;
        many.push_back({1e6 * std::cos(a), 1e6 * std::sin(a)});
    }
    EarthworkMeasurement big = made(2, "fill", many);
    // 3600 degrees are ten full turns, first one way and then back, so the first point must return
    // to x = 1e6. The tolerance of 1e-3 leaves room for rounding at this radius.
    for (const double degrees : {3600.0, -3600.0}) {
        transform_earthwork_points(big, turn_map({5, 5}, degrees * std::numbers::pi / 180.0));
        for (const Point& p : big.points)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    EXPECT_NEAR(big.points[0].x, 1e6, 1e-3);
    // The horizontal mirror about the origin flips the sign of x.
    transform_earthwork_points(big, mirror_map({0, 0}, MirrorAxis::Horizontal));
    EXPECT_NEAR(big.points[0].x, -1e6, 1e-3);
    for (const Point& p : big.points)
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));

    // A point that is not finite stays as it was and no result is made of it.
    EarthworkMeasurement broken = made(3, "pipe", {{std::nan(""), 0}, {1, 1}});
    transform_earthwork_points(broken, shift_map(1, 1));
    EXPECT_TRUE(std::isnan(broken.points[0].x));
    // The good point next to the broken one still moves, from 1 to 2. The centre is then taken
    // from the finite points alone, which leaves x = 2 and not NaN.
    EXPECT_EQ(broken.points[1].x, 2.0);
    EXPECT_EQ(earthwork_selection_centre({broken}, {3}).value().x, 2.0);
}

} // namespace
} // namespace kelvoran
