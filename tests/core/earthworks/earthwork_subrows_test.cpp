// The sub-rows of earthworks: defaults, the slope backfill row, older modes and deductions.

#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/quantities/sub_component.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvoran {
namespace {

// One path for all earthworks here, so those in one list lie on the same drawing and can overlap.
const QString kPlan = QStringLiteral("/plans/site.pdf");

Json parse(const char* text)
{
    return Json::parse(text);
}

// The tests address earthworks by their position in the list, not by this id. A depth left out is
// 0, and levels, slope and sub-rows are set afterwards where a test needs them.
EarthworkMeasurement earthwork(int id, const char* kind, PointList points, double depth = 0.0)
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = QString::fromLatin1(kind);
    e.pdf_path = kPlan;
    e.points = std::move(points);
    e.depth = depth;
    return e;
}

// Keeps the order of the rows, so a comparison checks the order as well as the names.
QStringList names_of(const std::vector<Json>& rows)
{
    QStringList names;
    for (const Json& row : rows)
        names << json_string(row, "name");
    return names;
}

TEST(EarthworkSubrows, DefaultsPerKind)
{
    // The kind is read whatever its case, and a blank name falls back to the name of the kind. A
    // pipe with "WIRE" in its name gets the rows of a cable trench, while a cable gets them
    // without any name. A level mark has no rows at all.
    struct Case
    {
        const char* kind;
        const char* name;
        QStringList first_names;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {"excavation", "Pit A", {"Pit A"}, 1},
        {"Excavation", "  ", {"Excavation"}, 1},
        {"pipe", "Water main", {"Pipe trench excavation"}, 5},
        {"pipe", "Street WIRE", {"Cable trench excavation"}, 5},
        {"cable", "", {"Cable trench excavation"}, 5},
        {"road", "", {"Road excavation to formation"}, 7},
        {"existing_level", "", {}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Json> rows = default_earthwork_subcomponents(QString::fromLatin1(c.kind),
                                                                       QString::fromLatin1(c.name), nullptr,
                                                                       QStringLiteral("ft³"));
        // Stops before front() is read from a list of the wrong length.
        ASSERT_EQ(rows.size(), c.count) << c.kind;
        if (!rows.empty()) {
            EXPECT_EQ(json_string(rows.front(), "name"), c.first_names.front()) << c.kind;
        }
        // Kinds with a single row take the unit handed in and start out as a plain volume that
        // deducts nothing.
        if (c.count == 1) {
            EXPECT_EQ(json_string(rows.front(), "unit"), QStringLiteral("ft³"));
            EXPECT_EQ(json_string(rows.front(), "footprint_mode"), QStringLiteral("none"));
            EXPECT_EQ(json_string(rows.front(), "calculation_method"), QStringLiteral("volume"));
        }
    }
    // A template that lists no rows does not mean an earthwork without rows: the fill still gets
    // its default one.
    const Json empty_template = parse(R"({"subcomponents": []})");
    EXPECT_EQ(default_earthwork_subcomponents(QStringLiteral("fill"), QString(), &empty_template, QStringLiteral("m³"))
                  .size(),
              1u);
    // Rows in the template replace the defaults entirely and keep their order.
    const Json own_template = parse(R"({"subcomponents": [{"name": "Clay"}, {"name": "Sand"}]})");
    EXPECT_EQ(names_of(default_earthwork_subcomponents(QStringLiteral("fill"), QString(), &own_template,
                                                       QStringLiteral("m³"))),
              (QStringList{QStringLiteral("Clay"), QStringLiteral("Sand")}));
}

// The return value tells whether the rows were changed. Each change below is followed by a second
// call where it matters, which must find nothing left to do.
TEST(EarthworkSubrows, SlopeBackfillRowFollowsTheFlag)
{
    EarthworkMeasurement pit = earthwork(1, "excavation", {{0, 0}, {10, 0}, {10, 10}});
    pit.slope_backfill = true;
    EXPECT_TRUE(sync_earthwork_slope_backfill_row(pit, QStringLiteral("m³")));
    ASSERT_EQ(pit.subcomponents.size(), 1u);
    EXPECT_EQ(json_string(pit.subcomponents[0], "name"), QStringLiteral("Slope backfill"));
    // The row is already there, so the call neither adds a second one nor reports a change.
    EXPECT_FALSE(sync_earthwork_slope_backfill_row(pit, QStringLiteral("m³")));
    // The user's name and mode stay.
    pit.subcomponents[0]["name"] = "Backfill sides";
    pit.subcomponents[0]["footprint_mode"] = "deduct fill";
    EXPECT_FALSE(sync_earthwork_slope_backfill_row(pit, QStringLiteral("m³")));
    EXPECT_EQ(json_string(pit.subcomponents[0], "footprint_mode"), QStringLiteral("deduct fill"));
    // Switching the flag off removes the row even though it was renamed, so it is not found by its
    // name.
    pit.slope_backfill = false;
    EXPECT_TRUE(sync_earthwork_slope_backfill_row(pit, QStringLiteral("m³")));
    EXPECT_TRUE(pit.subcomponents.empty());
    // A row known only by its method is completed; rows that are no maps are passed over.
    pit.slope_backfill = true;
    // The method is matched despite its capitals and the double space. The 5 stored as parameters
    // is no map and has to give way to one that can hold the slope_backfill mark.
    pit.subcomponents = {Json(3), parse(R"({"calculation_method": "Slope  Backfill", "parameters": 5})")};
    EXPECT_TRUE(sync_earthwork_slope_backfill_row(pit, QStringLiteral("m³")));
    // Still two entries: the number stays in first place and the known row is completed, with no
    // new row added beside it.
    ASSERT_EQ(pit.subcomponents.size(), 2u);
    const Json& row = pit.subcomponents[1];
    EXPECT_EQ(json_string(row, "calculation_method"), QStringLiteral("slope backfill"));
    EXPECT_TRUE(truthy(member(member(row, "parameters"), "slope_backfill")));
    EXPECT_EQ(json_string(row, "name"), QStringLiteral("Slope backfill"));
    // Other kinds are left alone.
    EarthworkMeasurement fill = earthwork(2, "fill", {});
    // The flag alone is not enough; on a fill it brings no row and reports no change.
    fill.slope_backfill = true;
    EXPECT_FALSE(sync_earthwork_slope_backfill_row(fill, QStringLiteral("m³")));
}

TEST(EarthworkSubrows, OlderModesMigrate)
{
    EarthworkMeasurement pipe = earthwork(1, "pipe", {});
    // Both rows hold the same older mode, and only the name tells them apart. The default name is
    // recognised despite its capitals and outer spaces, while "My trench" is the user's own row
    // and keeps its mode.
    pipe.subcomponents = {parse(R"({"name": " Pipe Trench Excavation ", "footprint_mode": "Deduct stripping"})"),
                          parse(R"({"name": "My trench", "footprint_mode": "deduct stripping"})")};
    EXPECT_TRUE(normalize_default_earthwork_deduction_modes(pipe));
    EXPECT_EQ(json_string(pipe.subcomponents[0], "footprint_mode"), QStringLiteral("deduct stripping + excavation"));
    EXPECT_EQ(json_string(pipe.subcomponents[1], "footprint_mode"), QStringLiteral("deduct stripping"));
    // A second run changes nothing, so it can be repeated on rows that are already migrated.
    EXPECT_FALSE(normalize_default_earthwork_deduction_modes(pipe));

    // Rows named after the earth kinds they deduct read as today's modes.
    struct Case
    {
        const char* stored;
        const char* read;
    };
    // Capitals and missing spaces around the plus make no difference. "earthy" merely begins like
    // an older mode; it matches none and reads as "all".
    for (const Case& c : {Case{"earth excavation", "deduct excavation"}, Case{"Earth Fill", "deduct fill"},
                          Case{"earth excavation+fill", "deduct excavation + fill"}, Case{"earthy", "all"}}) {
        Json row = parse(R"({"name": "Dig"})");
        row["footprint_mode"] = c.stored;
        EXPECT_EQ(_dict_to_subcomponent(row).footprint_mode, QString::fromLatin1(c.read)) << c.stored;
    }
}

TEST(EarthworkSubrows, DeductionBreakdowns)
{
    // A 20 m pipe running 8 m through a stripping.
    std::vector<EarthworkMeasurement> list{
        earthwork(1, "stripping", {{0, 0}, {800, 0}, {800, 1000}, {0, 1000}}, 0.3),
        earthwork(2, "pipe", {{0, 500}, {2000, 500}}),
        earthwork(3, "fill", {{1000, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}}, 0.5),
        earthwork(4, "excavation", {{1000, 0}, {1500, 0}, {1500, 1000}, {1000, 1000}}, 2.0),
    };
    // At 100 px to the metre the stripping covers 8 m of the pipe, the excavation 5 m and the fill
    // 10 m.
    const EarthworkCalculator calculator(list, [](const QString&) { return 100.0; });
    const std::vector<Json> rows = default_earthwork_subcomponents(QStringLiteral("pipe"), QString(), nullptr,
                                                                   QStringLiteral("m³"));
    const SubComponent trench = _dict_to_subcomponent(rows[0]);
    const auto trench_parts = calculator.net_deduction_breakdown(list[1], trench, trench.footprint_mode);
    // The excavation (through its own 5 m) counts as well as the stripping.
    ASSERT_EQ(trench_parts.size(), 2u);
    // The trench takes 1.44 m³ per metre of pipe: 8 × 1.44 = 11.52 for the stripping and 5 × 1.44
    // = 7.2 for the excavation. Their own depths of 0.3 and 2.0 m play no part here, as the
    // deduction follows the trench's section.
    EXPECT_NEAR(trench_parts.at(QStringLiteral("stripping")), 11.52, 1e-6);
    EXPECT_NEAR(trench_parts.at(QStringLiteral("excavation")), 7.2, 1e-6);
    const SubComponent bedding = _dict_to_subcomponent(rows[1]);
    // The bedding row is 1.2 m wide and 0.15 m thick, so the 10 m within the fill deduct 1.8 m³.
    EXPECT_NEAR(calculator.net_deduction_breakdown(list[1], bedding, bedding.footprint_mode).at(QStringLiteral("fill")),
                10.0 * 1.2 * 0.15, 1e-6);

    struct Case
    {
        const char* method;
        double thickness;
        const char* mode;
        double excavation;
    };
    // The fill under the excavation's 50 m²: volume at its depth, area, area × thickness.
    for (const Case& c : {Case{"volume", 0.0, "deduct excavation", 100.0}, Case{"area", 0.0, "deduct all earthworks", 50.0},
                          Case{"", 0.0, "deduct excavation + fill", 50.0},
                          Case{"area*thickness", 0.2, "deduct excavation", 10.0},
                          Case{"area*thickness", 0.0, "deduct excavation", 0.0},
                          Case{"volume", 0.0, "deduct stripping", 0.0}, Case{"volume", 0.0, "all", 0.0}}) {
        SubComponent row;
        row.calculation_method = QString::fromLatin1(c.method);
        // The parameter is left out for 0, so that case shows a missing thickness deducting
        // nothing.
        if (c.thickness > 0.0)
            row.parameters[QStringLiteral("thickness")] = c.thickness;
        const auto parts = calculator.net_deduction_breakdown(list[2], row, QString::fromLatin1(c.mode));
        // A kind that deducts nothing may be missing from the map, which is read as 0 here.
        const auto it = parts.find(QStringLiteral("excavation"));
        EXPECT_NEAR(it == parts.end() ? 0.0 : it->second, c.excavation, 1e-6) << c.method << " " << c.mode;
        EXPECT_EQ(parts.contains(QStringLiteral("fill")), false) << "the fill never deducts itself";
    }
}

TEST(EarthworkSubrows, RoadsCountByTheirFormation)
{
    // Flat existing ground at 100 m, planned at 100.05 m: with 0.40 m of build-up the formation lies
    // 0.35 m below the ground everywhere.
    std::vector<EarthworkMeasurement> list;
    int id = 10;
    // Each corner gets an existing and a planned mark at the same spot. The corners lie well
    // outside the road and the fill, so both are surrounded by known levels.
    for (const Point& p : PointList{{-1000, -1000}, {3000, -1000}, {3000, 3000}, {-1000, 3000}}) {
        EarthworkMeasurement existing = earthwork(id++, "existing_level", {p});
        existing.existing_level = 100.0;
        EarthworkMeasurement planned = earthwork(id++, "planned_level", {p});
        planned.planned_level = 100.05;
        list.push_back(existing);
        list.push_back(planned);
    }
    EarthworkMeasurement road = earthwork(1, "road", {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
    road.subcomponents = default_earthwork_subcomponents(QStringLiteral("road"), QString(), nullptr, QString());
    // The same road without rows. It has no build-up and so no formation, and must have no effect
    // even though it covers the same ground.
    EarthworkMeasurement bare_road = road;
    bare_road.id = 2;
    bare_road.subcomponents.clear();
    list.push_back(road);
    list.push_back(bare_road);
    // The eight marks come first, so the road is at index 8, the bare road at 9 and this fill at
    // 10. The lines below depend on that order.
    list.push_back(earthwork(3, "fill", {{500, 0}, {1500, 0}, {1500, 1000}, {500, 1000}}, 1.0));
    const EarthworkCalculator calculator(list, [](const QString&) { return 100.0; });
    const auto effects = calculator.road_effects(list[8]);
    ASSERT_TRUE(effects.contains(QStringLiteral("excavation")));
    // The formation is at 100.05 − 0.40 = 99.65 m, and 100 − 99.65 leaves 0.35 m to dig. As it is
    // below the ground everywhere, there is no fill effect.
    EXPECT_NEAR(effects.at(QStringLiteral("excavation")), 0.35, 1e-9);
    EXPECT_FALSE(effects.contains(QStringLiteral("fill")));
    EXPECT_TRUE(calculator.road_effects(list[9]).empty());
    SubComponent volume;
    volume.calculation_method = QStringLiteral("volume");
    const auto parts = calculator.net_deduction_breakdown(list[10], volume, QStringLiteral("deduct excavation"));
    // 50 m² of the fill lie over the road with formation rows, 0.35 m deep.
    EXPECT_NEAR(parts.at(QStringLiteral("excavation")), 50.0 * 0.35, 1e-6);

    // The road's effects are kept between questions, yet an edited road is measured anew: the same
    // answers as a calculator that never saw it before.
    struct Edit
    {
        const char* name;
        std::function<void(EarthworkMeasurement&)> apply;
    };
    // The edits differ in what they touch: the outline, the sub-rows and the page. The move leaves
    // 2.5 m × 10 m of overlap, so 25 × 0.35 = 8.75 m³ instead of 17.5.
    const std::vector<Edit> edits{
        {"moved half off the fill", [](EarthworkMeasurement& r) { for (Point& p : r.points) p.x -= 250; }},
        {"formation rows removed", [](EarthworkMeasurement& r) { r.subcomponents.resize(2); }},
        {"to another page", [](EarthworkMeasurement& r) { r.page_index = 1; }},
    };
    for (const Edit& edit : edits) {
        // Each edit works on its own copy, so it starts from the unedited road and not from the
        // result of the edit before.
        std::vector<EarthworkMeasurement> edited = list;
        // This calculator is asked once before the edit, so that it has the old road's effects at
        // hand. Without that first question it would measure the road for the first time
        // afterwards and the comparison would prove nothing.
        const EarthworkCalculator kept(edited, [](const QString&) { return 100.0; });
        (void)kept.net_deduction_breakdown(edited[10], volume, QStringLiteral("deduct excavation"));
        // Changes the road inside the list the first calculator was built over, without telling
        // it. It has to notice the change by itself.
        edit.apply(edited[8]);
        // Built after the edit, so it can hold nothing from the old road and gives the answer to
        // compare with.
        const EarthworkCalculator fresh(edited, [](const QString&) { return 100.0; });
        EXPECT_EQ(kept.net_deduction_breakdown(edited[10], volume, QStringLiteral("deduct excavation")),
                  fresh.net_deduction_breakdown(edited[10], volume, QStringLiteral("deduct excavation")))
            << edit.name;
    }
}

} // namespace
} // namespace kelvoran
