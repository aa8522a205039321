// The ready-made cross-section rows: the rows of each kind in their order with their sizes, new rows
// at every call, rows that keep their methods when made fit for a target, and quantities that the
// calculator computes from them for a measured line or area.

#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/quantities/wall_layers.h"
#include "kelvoran/templates/cross_section_rows.h"
#include "kelvoran/templates/sublayer_row_ops.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvoran {
namespace {

// One expected row, with the parameters as JSON text so that a whole set can be compared at once.
struct Expected
{
    const char* name;
    const char* unit;
    const char* method;
    const char* parameters;
    const char* footprint;
};

// Compares the rows position by position, so a changed order fails as much as a changed value. A
// missing text key reads as "" and fails wherever a text is expected.
void expect_rows(const QString& kind, const std::vector<Expected>& expected)
{
    const std::vector<Json> rows = _cross_section_template_rows(kind);
    // Stops this helper before it could index past the shorter list; the calling test itself goes
    // on.
    ASSERT_EQ(rows.size(), expected.size()) << kind.toStdString();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& row = rows[i];
        const Expected& e = expected[i];
        const std::string where = kind.toStdString() + " row " + std::to_string(i);
        EXPECT_EQ(row.value("name", ""), e.name) << where;
        EXPECT_EQ(row.value("unit", ""), e.unit) << where;
        EXPECT_EQ(row.value("calculation_method", ""), e.method) << where;
        // Compares the whole object, so an extra parameter fails too, and "{}" asks for an empty
        // object.
        EXPECT_EQ(row["parameters"], parse_json(e.parameters)) << where;
        EXPECT_EQ(row.value("footprint_mode", ""), e.footprint) << where;
        // No code: the target's code is put in when the rows are applied.
        EXPECT_FALSE(row.contains("evs_class")) << where;
        EXPECT_FALSE(row.contains("evs_code")) << where;
    }
}

// Kept apart from the test because four kinds expect the same rows. The list is built at the first
// call and lives until the program ends, so the reference stays valid.
const std::vector<Expected>& pipe_rows()
{
    // The layers fill the trench: bedding 0.15, granular fill 0.3 and final fill 0.75 add up to
    // the excavated 1.2. A change to one height has to be balanced in another to keep this.
    static const std::vector<Expected> rows{
        {"Pipe trench excavation", "m3", "length*width*height", R"({"width": 1.2, "height": 1.2})",
         "deduct stripping + excavation"},
        {"Bedding layer", "m3", "length*width*height", R"({"width": 1.2, "height": 0.15})", "deduct fill"},
        {"Granular fill", "m3", "length*width*height", R"({"width": 0.6, "height": 0.3})", "deduct fill"},
        {"Warning tape", "m", "length", "{}", "none"},
        {"Final granular fill", "m3", "length*width*height", R"({"width": 1.2, "height": 0.75})",
         "deduct fill"},
    };
    return rows;
}

// The kind is matched with its case: "Road" is not "road" and gets the pipe rows.
TEST(CrossSectionRows, EachKindInItsOrder)
{
    expect_rows(
        QStringLiteral("road"),
        {{"Road excavation to formation", "m3", "formation excavation (road)",
          R"({"formation": "excavation"})", "deduct stripping + excavation"},
         {"Road fill to formation", "m3", "formation fill (road)", R"({"formation": "fill"})", "none"},
         {"Asphalt / surface layer", "m2", "area", "{}", "none"},
         {"Crushed stone base", "m3", "area*thickness", R"({"thickness": 0.25})", "none"},
         {"Drainage layer", "m3", "area*thickness", R"({"thickness": 0.15})", "none"},
         {"Geotextile", "m2", "area", "{}", "none"},
         {"Prepared subgrade", "m2", "area", "{}", "none"}});
    // The same balance as for the pipe: 0.1 + 0.25 + 0.45 gives the trench height of 0.8.
    expect_rows(
        QStringLiteral("cable"),
        {{"Cable trench excavation", "m3", "length*width*height", R"({"width": 0.6, "height": 0.8})",
          "deduct stripping + excavation"},
         {"Bedding sand", "m3", "length*width*height", R"({"width": 0.4, "height": 0.1})", "deduct fill"},
         {"Granular fill", "m3", "length*width*height", R"({"width": 0.4, "height": 0.25})", "deduct fill"},
         {"Warning tape", "m", "length", "{}", "none"},
         {"Final granular fill", "m3", "length*width*height", R"({"width": 0.6, "height": 0.45})",
          "deduct fill"}});
    // Pipe, and every kind that is neither road nor cable.
    for (const char* kind : {"pipe", "", "Road", "excavation"})
        expect_rows(QString::fromLatin1(kind), pipe_rows());
}

// Callers edit the rows they get. If the rows were shared between calls, the width 9.0 written
// into the first set would turn up in the second.
TEST(CrossSectionRows, EveryCallMakesNewRows)
{
    std::vector<Json> first = _cross_section_template_rows(QStringLiteral("pipe"));
    first[0]["parameters"]["width"] = 9.0;
    first[0]["name"] = "Changed";
    const std::vector<Json> second = _cross_section_template_rows(QStringLiteral("pipe"));
    EXPECT_EQ(second[0]["parameters"]["width"], 1.2);
    EXPECT_EQ(second[0]["name"], "Pipe trench excavation");
}

// The road rows matter most here: they are computed from areas, yet must not be switched to a
// length method because the target is Linear with unit "m".
TEST(CrossSectionRows, FitForATargetTheyKeepTheirMethodsAndTakeTheCode)
{
    for (const char* kind : {"road", "cable", "pipe"}) {
        const std::vector<Json> rows = _cross_section_template_rows(QString::fromLatin1(kind));
        // The rows come without a class or code, so the "322" found in both fields afterwards can
        // only stem from this call.
        const std::vector<Json> fit = _normalize_template_sublayers_for_target(
            rows, QStringLiteral("322"), TargetMainItem{"Sewer", "Linear", "m", "322"});
        // Guards the indexing below; being in the test body, it ends the whole test and skips the
        // remaining kinds.
        ASSERT_EQ(fit.size(), rows.size()) << kind;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(fit[i]["calculation_method"], rows[i]["calculation_method"]) << kind << i;
            EXPECT_EQ(fit[i]["parameters"], rows[i]["parameters"]) << kind << i;
            EXPECT_EQ(fit[i]["footprint_mode"], rows[i]["footprint_mode"]) << kind << i;
            EXPECT_EQ(fit[i]["evs_class"], "322") << kind << i;
            EXPECT_EQ(fit[i]["evs_code"], "322") << kind << i;
        }
    }
}

// Runs the rows all the way to numbers: each JSON row becomes a SubComponent, which the calculator
// computes against one measured context. The expected arrays follow the row order, so a new or
// moved row needs its figure at the same position.
TEST(CrossSectionRows, QuantitiesOfAMeasuredLineAndArea)
{
    QuantityCalculator calculator;
    // Wall and plan length are both set to 10, so the result does not hinge on which of them a
    // method reads. The area context below does the same with 100.
    MeasurementContext line;
    line.wall_length = 10.0;
    line.plan_length = 10.0;
    line.item_type = QStringLiteral("Linear");
    // 10 m of pipe trench: 1.2 x 1.2, 1.2 x 0.15, 0.6 x 0.3, the tape, 1.2 x 0.75.
    const double pipe[] = {14.4, 1.8, 1.8, 10.0, 9.0};
    // This local hides the function pipe_rows() above; it holds the rows under test, not the
    // expected ones.
    const std::vector<Json> pipe_rows = _cross_section_template_rows(QStringLiteral("pipe"));
    for (std::size_t i = 0; i < pipe_rows.size(); ++i)
        EXPECT_NEAR(calculator.compute(_dict_to_subcomponent(pipe_rows[i]), line), pipe[i], 1e-9) << i;

    MeasurementContext area;
    area.wall_area = 100.0;
    area.plan_area = 100.0;
    area.item_type = QStringLiteral("Area");
    // 100 m2 of road: the surface, 0.25 m of base and 0.15 m of drainage layer, the fabric, the
    // subgrade; the formation rows are the earthworks' own and give 0 here.
    const double road[] = {0.0, 0.0, 100.0, 25.0, 15.0, 100.0, 100.0};
    const std::vector<Json> road_rows = _cross_section_template_rows(QStringLiteral("road"));
    // Products such as 100 x 0.15 are not exact in binary, hence the small tolerance.
    for (std::size_t i = 0; i < road_rows.size(); ++i)
        EXPECT_NEAR(calculator.compute(_dict_to_subcomponent(road_rows[i]), area), road[i], 1e-9) << i;
}

} // namespace
} // namespace kelvoran
