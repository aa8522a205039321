// The project side of Auto Rooms on plain records: the room item a room goes to (reused, converted,
// numbered or new) and the duplicate test against the rooms a page has already.

#include "kelvoran/auto/auto_room_creation.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

Item item_of(const QString& name, const QString& typ, const QString& kind = QStringLiteral("normal"))
{
    Item item;
    item.name = name;
    item.typ = typ;
    item.area_kind = kind;
    return item;
}

Measurement area_of(int item, const PointList& points, const QString& pdf = QStringLiteral("a.pdf"),
                    int page = 0)
{
    Measurement m;
    m.item_idx = item;
    m.pdf_path = pdf;
    m.page_index = page;
    m.typ = QStringLiteral("Area");
    m.points = points;
    return m;
}

PointList square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

TEST(AutoRoomItems, FoundConvertedNumberedOrNew)
{
    const Rgb palette{1, 2, 3};
    // An ordinary Area item of the name becomes the room item and keeps its look.
    {
        std::vector<Item> items = {item_of(QStringLiteral("Tuba"), QStringLiteral("Area"))};
        items[0].color = {9, 9, 9};
        const auto index =
            find_or_make_auto_room_item(items, {}, QStringLiteral("Tuba 2"), QStringLiteral("m²"), palette);
        ASSERT_EQ(index, 0u);
        EXPECT_EQ(items[0].area_kind, QStringLiteral("room"));
        EXPECT_EQ(items[0].unit, QStringLiteral("m²"));
        EXPECT_EQ(items[0].color, (Rgb{9, 9, 9}));
        EXPECT_EQ(items[0].opacity, 80);
        EXPECT_EQ(items.size(), 1u);
    }
    // A new one: the label's item name, the palette colour, opacity 35.
    {
        std::vector<Item> items;
        const auto index = find_or_make_auto_room_item(items, {}, QStringLiteral("Magamistuba 1"),
                                                       QStringLiteral("m²"), palette);
        ASSERT_EQ(index, 0u);
        EXPECT_EQ(items[0].name, QStringLiteral("Magamistuba"));
        EXPECT_EQ(items[0].typ, QStringLiteral("Area"));
        EXPECT_EQ(items[0].area_kind, QStringLiteral("room"));
        EXPECT_EQ(items[0].color, palette);
        EXPECT_EQ(items[0].opacity, 35);
        EXPECT_EQ(items[0].unit_price, 0.0);
        const auto none =
            find_or_make_auto_room_item(items, {}, QStringLiteral(" :: "), QStringLiteral("m²"), palette);
        EXPECT_FALSE(none);
        EXPECT_EQ(items.size(), 1u);
    }
    // A Linear "WC" with measurements: the room item is "WC 2", and every later WC room goes there
    // too, also once "WC 2" holds rooms of its own.
    {
        std::vector<Item> items = {item_of(QStringLiteral("WC"), QStringLiteral("Linear"))};
        std::vector<Measurement> measurements = {area_of(0, square(0, 0, 10))};
        const auto first = find_or_make_auto_room_item(items, measurements, QStringLiteral("WC"),
                                                       QStringLiteral("m²"), std::nullopt);
        ASSERT_EQ(first, 1u);
        EXPECT_EQ(items[1].name, QStringLiteral("WC 2"));
        EXPECT_EQ(items[1].color, kAutoRoomDefaultColor);
        measurements.push_back(area_of(1, square(50, 0, 10)));
        const auto second = find_or_make_auto_room_item(items, measurements, QStringLiteral("WC 1"),
                                                        QStringLiteral("m²"), palette);
        EXPECT_EQ(second, 1u);
        EXPECT_EQ(items.size(), 2u);
    }
    // An unmeasured Area item of the numbered name is taken with the room's look.
    {
        std::vector<Item> items = {item_of(QStringLiteral("WC"), QStringLiteral("Count")),
                                   item_of(QStringLiteral("WC 2"), QStringLiteral("Area"))};
        const std::vector<Measurement> measurements = {area_of(0, square(0, 0, 1))};
        const auto index = find_or_make_auto_room_item(items, measurements, QStringLiteral("WC"),
                                                       QStringLiteral("m²"), palette);
        ASSERT_EQ(index, 1u);
        EXPECT_EQ(items[1].color, palette);
        EXPECT_EQ(items[1].opacity, 35);
        EXPECT_EQ(items[1].area_kind, QStringLiteral("room"));
    }
    // Names that only look numbered from the base are not reused: "WC 1" and "WC 2x".
    {
        std::vector<Item> items = {
            item_of(QStringLiteral("WC"), QStringLiteral("Linear")),
            item_of(QStringLiteral("WC 1"), QStringLiteral("Area"), QStringLiteral("room")),
            item_of(QStringLiteral("WC 2x"), QStringLiteral("Area"), QStringLiteral("room"))};
        const std::vector<Measurement> measurements = {
            area_of(0, square(0, 0, 1)), area_of(1, square(5, 0, 1)), area_of(2, square(9, 0, 1))};
        const auto index = find_or_make_auto_room_item(items, measurements, QStringLiteral("WC"),
                                                       QStringLiteral("m²"), palette);
        ASSERT_EQ(index, 3u);
        EXPECT_EQ(items[3].name, QStringLiteral("WC 2"));
    }
}

TEST(AutoRoomOverlaps, WhichRoomsBlockANewOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Item> items = {
        item_of(QStringLiteral("Tuba"), QStringLiteral("Area"), QStringLiteral("room")),
        item_of(QStringLiteral("Plain"), QStringLiteral("Area")),
        item_of(QStringLiteral("Gross"), QStringLiteral("Area"), QStringLiteral("gross")),
        item_of(QStringLiteral("Balcony"), QStringLiteral("Area"), QStringLiteral("room")),
        item_of(QStringLiteral("Room Perimeter"), QStringLiteral("Area"), QStringLiteral("room")),
    };
    struct Case
    {
        const char* what;
        Measurement existing;
        bool blocks;
    };
    const std::vector<Case> cases = {
        {"a room at the same place", area_of(0, square(0, 0, 100)), true},
        {"a room covering 40 %", area_of(0, square(60, 0, 100)), true},
        {"a room covering 30 %", area_of(0, square(70, 0, 100)), false},
        {"an ordinary Area", area_of(1, square(0, 0, 100)), false},
        {"a gross area", area_of(2, square(-50, -50, 300)), false},
        {"an external room", area_of(3, square(0, 0, 100)), true},
        {"the Room Perimeter", area_of(4, square(0, 0, 100)), false},
        {"a room on another page", area_of(0, square(0, 0, 100), QStringLiteral("a.pdf"), 1), false},
        {"a room of another PDF", area_of(0, square(0, 0, 100), QStringLiteral("b.pdf")), false},
        {"a NaN outline", area_of(0, {{nan, 0}, {100, 0}, {100, 100}, {0, 100}}), false},
        {"an item index out of range", area_of(9, square(0, 0, 100)), false},
    };
    for (const Case& c : cases) {
        const AutoRoomOverlaps overlaps({c.existing}, items, QStringLiteral("a.pdf"), 0);
        EXPECT_EQ(overlaps.overlaps(square(0, 0, 100)), c.blocks) << c.what;
    }
    // Rooms made in the run count too; a degenerate new outline is never a duplicate.
    AutoRoomOverlaps run({}, items, QStringLiteral("a.pdf"), 0);
    EXPECT_FALSE(run.overlaps(square(0, 0, 100)));
    run.add(*auto_room_shape(square(0, 0, 100)));
    EXPECT_TRUE(run.overlaps(square(10, 10, 80)));
    EXPECT_FALSE(run.overlaps({{0, 0}, {100, 0}, {50, 0}}));
    EXPECT_FALSE(auto_room_shape({{0, 0}, {1, 1}}));
}

} // namespace
} // namespace kelvoran
