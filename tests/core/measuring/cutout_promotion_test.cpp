/*
 * Checks how the cut-outs of a Cutout item get twin measurements under an Area item, by
 * promote_cutout_to_area and by create_area_twins_for_cutouts. Small builders make items, cut-outs
 * and rows, while Fixture owns the vectors, the id counter and the scale that the calls work on
 * through a context. The tests then read the results back from those vectors, for a first
 * promotion and for a repeat on the same state. Results name items and measurements by index.
 */
#include "kelvoran/measuring/cutout_promotion.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

Item item_of(const char* name, const char* typ)
{
    Item item;
    item.name = QString::fromLatin1(name);
    item.typ = QString::fromLatin1(typ);
    return item;
}

// The stored value 7.5 is not what the outline gives: 100 x 50 units at 10 units per metre make
// 50. That lets a test tell a recomputed twin value from a copied one. The resize drops corners
// from the end, so points = 2 leaves a line without area.
Measurement cutout_at(int id, int item, double x, int points = 4)
{
    PointList square = {{x, 0}, {x + 100, 0}, {x + 100, 50}, {x, 50}};
    square.resize(static_cast<std::size_t>(points));
    return Measurement{id, item, QStringLiteral("plan.pdf"), 0, QStringLiteral("Cutout"), square, 7.5};
}

Json row(const char* name, const char* klass = "")
{
    return Json{{"name", name}, {"unit", "m2"}, {"evs_class", klass}};
}

struct Fixture
{
    std::vector<Item> items;
    std::vector<Measurement> measurements;
    int next_id = 100;
    double pxpm = 10.0;
    int links = 0;
    // The context points into this fixture: next_id goes in by address and the lambdas capture
    // this, so a context must not outlive the fixture. pxpm is read when the scale is asked for,
    // not when the context is made.
    CutoutPromotionContext context()
    {
        CutoutPromotionContext c;
        c.scale = [this](const QString&) { return pxpm; };
        c.next_measurement_id = &next_id;
        c.area_unit = QStringLiteral("m²");
        c.assign_evs_code = [](const QString& klass) { return klass + QStringLiteral(".001"); };
        c.new_link = [this] { return QStringLiteral("cutout-area-test-%1").arg(++links); };
        return c;
    }
};

TEST(CutoutPromotion, ThreeCutoutsMoveTheirRowsToOneNewAreaItem)
{
    Fixture f;
    f.items = {item_of("Wall base", "Area"), item_of("Shaft", "Cutout")};
    f.items[1].opacity = 0;
    f.items[1].color = {10, 20, 30};
    f.measurements = {cutout_at(1, 1, 0), cutout_at(2, 1, 200), cutout_at(3, 1, 400),
                      cutout_at(4, 1, 600, 2)};
    const auto done =
        promote_cutout_to_area(f.items, f.measurements, 1, {row("Screed", "312"), row("Tiles")}, f.context());
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->created_item);
    ASSERT_EQ(done->area_item_index, 2u);
    // Taken only after the call, because adding an item to the vector can move its elements and
    // leave an earlier reference dangling.
    const Item& area = f.items[2];
    EXPECT_EQ(area.name, QStringLiteral("Shaft"));
    EXPECT_EQ(area.typ, QStringLiteral("Area"));
    EXPECT_EQ(area.unit, QStringLiteral("m²"));
    // The source item has opacity 0, yet the new item gets 80; the colour is carried over as it
    // is.
    EXPECT_EQ(area.opacity, 80);
    EXPECT_EQ(area.color, (Rgb{10, 20, 30}));
    EXPECT_EQ(area.subcomponents.size(), 2u);
    EXPECT_EQ(area.evs_class, QStringLiteral("312"));
    EXPECT_EQ(area.evs_code, QStringLiteral("312.001"));
    EXPECT_EQ(area.cutout_area_link_id, QStringLiteral("cutout-area-test-1"));
    EXPECT_EQ(f.items[1].cutout_area_link_id, area.cutout_area_link_id);
    EXPECT_TRUE(f.items[1].subcomponents.empty());
    // The two-point cut-out gets no twin; each twin's value is its polygon over the scale squared.
    ASSERT_EQ(done->twins.size(), 3u);
    // twins holds indices into measurements, not ids. The source cut-outs sit at 0 to 2 in the
    // same order, so k can index both.
    for (std::size_t k = 0; k < 3; ++k) {
        const Measurement& twin = f.measurements[done->twins[k]];
        EXPECT_EQ(twin.id, 100 + static_cast<int>(k));
        EXPECT_EQ(twin.item_idx, 2);
        EXPECT_EQ(twin.typ, QStringLiteral("Area"));
        EXPECT_EQ(twin.points, f.measurements[k].points);
        EXPECT_DOUBLE_EQ(twin.value, 5000.0 / 100.0);
        EXPECT_FALSE(twin.holes.has_value());
    }
    // Three ids were taken, 100 to 102; the skipped two-point cut-out used none.
    EXPECT_EQ(f.next_id, 103);

    // Other rows later: the same Area item takes them, and no polygon gets a second twin.
    f.items[1].subcomponents = {row("Paint")};
    f.measurements.push_back(cutout_at(5, 1, 800));
    f.pxpm = 0.0;
    const auto again = promote_cutout_to_area(f.items, f.measurements, 1, {row("Paint")}, f.context());
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->created_item);
    EXPECT_EQ(again->area_item_index, 2u);
    // One row rather than three: the given rows replace those the Area item held.
    ASSERT_EQ(f.items[2].subcomponents.size(), 1u);
    EXPECT_EQ(f.items[2].subcomponents[0]["name"], "Paint");
    ASSERT_EQ(again->twins.size(), 1u);
    // Without a scale the twin keeps the cut-out's stored value.
    EXPECT_DOUBLE_EQ(f.measurements[again->twins[0]].value, 7.5);
    EXPECT_EQ(f.items.size(), 3u);
}

TEST(CutoutPromotion, NameRuleLinksAnAreaItemWithRows)
{
    Fixture f;
    f.items = {item_of("Shaft", "Area"), item_of("Shaft", "Area"), item_of("Shaft", "Cutout")};
    f.items[1].subcomponents = {row("Old")};
    f.measurements = {cutout_at(1, 2, 0)};
    const auto done = promote_cutout_to_area(f.items, f.measurements, 2, {row("New")}, f.context());
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->created_item);
    // The first same-named Area item without rows does not count.
    EXPECT_EQ(done->area_item_index, 1u);
    EXPECT_EQ(f.items[1].cutout_area_link_id, f.items[2].cutout_area_link_id);
    EXPECT_FALSE(f.items[1].cutout_area_link_id.isEmpty());
    EXPECT_TRUE(f.items[0].cutout_area_link_id.isEmpty());
    EXPECT_EQ(f.items[1].subcomponents[0]["name"], "New");
}

TEST(CutoutPromotion, TwinKeysAndOnlyTheGivenCutouts)
{
    // Rounded to 3 decimals, halves to even: 0.0005 and 0.0004 are one point, 0.0015 another.
    Measurement a = cutout_at(1, 0, 0);
    Measurement b = a;
    a.points[0] = {0.0005, 0};
    // The -0.0 has to give the same key as 0, or one outline could get two twins.
    b.points[0] = {0.0004, -0.0};
    EXPECT_EQ(cutout_twin_key(3, a), cutout_twin_key(3, b));
    b.points[0] = {0.0015, 0};
    EXPECT_NE(cutout_twin_key(3, a), cutout_twin_key(3, b));
    EXPECT_NE(cutout_twin_key(3, a), cutout_twin_key(4, a));
    b = a;
    b.page_index = 1;
    EXPECT_NE(cutout_twin_key(3, a), cutout_twin_key(3, b));

    Fixture f;
    f.items = {item_of("Shaft", "Cutout"), item_of("Shaft", "Area")};
    // The set passed below holds measurement ids, so 2 selects the cut-out at index 1.
    f.measurements = {cutout_at(1, 0, 0), cutout_at(2, 0, 200)};
    const auto made =
        create_area_twins_for_cutouts(f.items, f.measurements, 0, 1, std::set<int>{2}, f.context());
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(made->size(), 1u);
    EXPECT_EQ(f.measurements[made->front()].points, f.measurements[1].points);

    // Index 5 lies past the two items, item 1 is an Area and not a Cutout, and -1 is no index:
    // each call returns an empty optional.
    EXPECT_FALSE(create_area_twins_for_cutouts(f.items, f.measurements, 0, 5, std::nullopt, f.context()));
    EXPECT_FALSE(promote_cutout_to_area(f.items, f.measurements, 1, {row("X")}, f.context()));
    EXPECT_FALSE(promote_cutout_to_area(f.items, f.measurements, -1, {row("X")}, f.context()));
}

} // namespace
} // namespace kelvoran
