// The search for duplicate finish layers: which later layers lie on or cross earlier ones of the
// same item name and page, at 100 units per metre, and the rows the list shows of them.

#include "kelvoran/finishes/finish_overlaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kelvoran::finishes {
namespace {

constexpr double kScale = 100.0;

Item finish_item(const char* name)
{
    Item it;
    it.name = QString::fromUtf8(name);
    it.typ = QStringLiteral("Wall");
    it.wall_draw_mode = QStringLiteral("finish_layer");
    return it;
}

Measurement layer(int id, int item, PointList points, const char* pdf = "plans/a.pdf", int page = 0)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.typ = QStringLiteral("Wall");
    m.pdf_path = QString::fromLatin1(pdf);
    m.page_index = page;
    m.points = std::move(points);
    return m;
}

double scale_of(const QString& pdf)
{
    return pdf == QLatin1String("noscale.pdf") ? 0.0 : kScale;
}

std::vector<FinishOverlapIssue> search(const std::vector<Item>& items, const std::vector<Measurement>& layers,
                                       const std::set<int>& chosen = {})
{
    const auto grid = find_finish_layer_overlap_issues(items, layers, scale_of, kFinishOverlapThreshold, chosen);
    // The grid only narrows which earlier layers are looked at: the answer is always the walk's.
    EXPECT_EQ(grid, find_finish_layer_overlap_issues(items, layers, scale_of, kFinishOverlapThreshold, chosen,
                                                     OverlapLookup::Walk));
    return grid;
}

struct Case
{
    const char* name;
    // Layer 1 of "Plaster", then layer 2 of it.
    PointList earlier;
    PointList later;
    // Empty for no issue.
    const char* kind;
    double ratio;
};

TEST(FinishOverlaps, PairsOfLayersOnOnePage)
{
    const Case cases[] = {
        {"exact duplicate", {{0, 0}, {400, 0}}, {{0, 0}, {400, 0}}, "overlap", 1.0},
        {"reversed duplicate", {{0, 0}, {400, 0}}, {{400, 2}, {0, 2}}, "overlap", 1.0},
        {"92 % on the earlier one", {{0, 0}, {368, 0}}, {{0, 1}, {400, 1}}, "overlap", 0.92},
        // Lying on it for 85 %: there are hits, so there is no crossing test, and 85 % is too little.
        {"85 % parallel within 3 px", {{60, 0}, {400, 0}}, {{0, 3}, {400, 3}}, "", 0.0},
        {"parallel 8 px away", {{0, 0}, {400, 0}}, {{0, 8}, {400, 8}}, "", 0.0},
        {"right-angle crossing in the middle", {{0, 0}, {400, 0}}, {{200, -200}, {200, 200}}, "crossing", 1.0},
        {"T-junction on the middle", {{0, 0}, {400, 0}}, {{200, 0}, {200, 300}}, "crossing", 1.0},
        {"T-junction ending 5 px short", {{0, 0}, {400, 0}}, {{200, 5}, {200, 300}}, "crossing", 1.0},
        // Two faces of one room corner, made at every corner of an automatic run.
        {"corner where the ends meet", {{0, 0}, {400, 0}}, {{400, 0}, {400, 300}}, "", 0.0},
        {"corner ends 4 px apart", {{0, 0}, {400, 0}}, {{404, 3}, {404, 300}}, "", 0.0},
        {"apart", {{0, 0}, {400, 0}}, {{0, 100}, {400, 100}}, "", 0.0},
        {"meeting at 5 degrees", {{0, 0}, {400, 0}},
         {{0, -17.5}, {400, 17.5}}, "", 0.0},
    };
    const std::vector<Item> items{finish_item("Plaster")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issues = search(items, {layer(1, 0, c.earlier), layer(2, 0, c.later)});
        if (std::string(c.kind).empty()) {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].measurement_id, 2);
        EXPECT_EQ(issues[0].overlap_ids, std::vector<int>{1});
        EXPECT_EQ(issues[0].issue_kind, QString::fromLatin1(c.kind));
        EXPECT_NEAR(issues[0].ratio, c.ratio, 1e-9);
        EXPECT_EQ(issues[0].item_name, QStringLiteral("Plaster"));
        EXPECT_EQ(issues[0].pdf_path, QStringLiteral("plans/a.pdf"));
    }
}

TEST(FinishOverlaps, OnlyLaterLayersOfOneNameAndPageAreHeldAgainstEarlierOnes)
{
    const std::vector<Item> items{finish_item("Plaster"), finish_item("  PLASTER "), finish_item("Tiles"),
                                  finish_item("")};
    const PointList line{{0, 0}, {400, 0}};
    // The higher id comes first in the list: ids, not places, tell which layer is the later one.
    const std::vector<Measurement> layers{
        layer(9, 1, line),                     // another item of the same name, any case
        layer(4, 0, line),                     //
        layer(5, 2, line),                     // another name
        layer(6, 0, line, "plans/a.pdf", 1),   // another page
        layer(7, 0, line, "plans/b.pdf", 0),   // another PDF
        layer(8, 3, line), layer(10, 3, line), // no name
    };
    const auto issues = search(items, layers);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].measurement_id, 9);
    EXPECT_EQ(issues[0].overlap_ids, std::vector<int>{4});
    EXPECT_EQ(issues[0].item_name, QStringLiteral("  PLASTER "));

    // A third copy is one issue more, lying on both before it.
    std::vector<Measurement> three = layers;
    three.push_back(layer(11, 0, line));
    const auto more = search(items, three);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[1].measurement_id, 11);
    EXPECT_EQ(more[1].overlap_ids, (std::vector<int>{4, 9}));

    // Only the chosen items take part.
    EXPECT_TRUE(search(items, three, {0}).size() == 1u);
    EXPECT_EQ(search(items, three, {0})[0].measurement_id, 11);
    EXPECT_TRUE(search(items, three, {2}).empty());
}

TEST(FinishOverlaps, GroupsComeInTheOrderTheyAreFirstMet)
{
    const std::vector<Item> items{finish_item("Plaster"), finish_item("Tiles")};
    const PointList line{{0, 0}, {400, 0}};
    const auto issues = search(items, {layer(3, 1, line), layer(1, 0, line), layer(4, 1, line), layer(2, 0, line)});
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].measurement_id, 4);
    EXPECT_EQ(issues[0].item_name, QStringLiteral("Tiles"));
    EXPECT_EQ(issues[1].measurement_id, 2);
}

TEST(FinishOverlaps, PagesWithoutAScaleAndBrokenLayersArePassedOver)
{
    const std::vector<Item> items{finish_item("Plaster")};
    const PointList line{{0, 0}, {400, 0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(search(items, {layer(1, 0, line, "noscale.pdf"), layer(2, 0, line, "noscale.pdf")}).empty());
    EXPECT_TRUE(search(items, {layer(1, 0, line), layer(2, 0, {{0, 0}})}).empty());
    EXPECT_TRUE(search(items, {layer(1, 0, line), layer(2, 0, {{0, 0}, {nan, 0}, {400, 0}})}).empty());
    EXPECT_TRUE(search(items, {layer(1, 0, {{0, 0}, {1e300, nan}}), layer(2, 0, line)}).empty());
    // Items that are no finish layers, Wall measurements of no item, and other measurement types.
    Item plain = finish_item("Plaster");
    plain.wall_draw_mode = QStringLiteral("normal");
    Measurement area = layer(2, 0, line);
    area.typ = QStringLiteral("Area");
    EXPECT_TRUE(search({plain}, {layer(1, 0, line), layer(2, 0, line)}).empty());
    EXPECT_TRUE(search(items, {layer(1, 0, line), layer(2, 5, line), layer(3, -1, line), area}).empty());
    EXPECT_EQ(finish_layer_counts_by_item(items, {layer(1, 0, line), layer(2, 5, line), area, layer(4, 0, line)}),
              (std::map<int, int>{{0, 2}}));
}

TEST(FinishOverlaps, ACrossingListsEveryLayerItMeets)
{
    const std::vector<Item> items{finish_item("Plaster")};
    std::vector<Measurement> layers;
    for (int i = 0; i < 6; ++i)
        layers.push_back(layer(i + 1, 0, {{0, 100.0 * i}, {400, 100.0 * i}}));
    layers.push_back(layer(20, 0, {{200, -50}, {200, 550}}));
    const auto issues = search(items, layers);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].overlap_ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(finish_overlap_row_text(issues[0]), QStringLiteral("Plaster | mid 20 overlaps 1, 2, 3, 4 | crossing | a.pdf p.1"));
}

TEST(FinishOverlaps, RowTexts)
{
    FinishOverlapIssue issue;
    issue.measurement_id = 12;
    issue.overlap_ids = {7};
    issue.ratio = 0.926;
    issue.issue_kind = QStringLiteral("overlap");
    issue.item_name = QStringLiteral("Plaster");
    issue.pdf_path = QStringLiteral("C:\\jobs\\plan.pdf");
    issue.page_index = 2;
    EXPECT_EQ(finish_overlap_row_text(issue), QStringLiteral("Plaster | mid 12 overlaps 7 | 93% | plan.pdf p.3"));
    issue.ratio = 1.0;
    issue.pdf_path = QStringLiteral("plan.pdf");
    issue.page_index = 0;
    EXPECT_EQ(finish_overlap_row_text(issue), QStringLiteral("Plaster | mid 12 overlaps 7 | 100% | plan.pdf p.1"));
    // The name the PDF is shown by, when it has one, in place of its key.
    issue.pdf_path = QStringLiteral("plan.pdf#63aca239");
    EXPECT_EQ(finish_overlap_row_text(issue, QStringLiteral("Ground floor.pdf")),
              QStringLiteral("Plaster | mid 12 overlaps 7 | 100% | Ground floor.pdf p.1"));
}

// Many layers of one name on one page, some copied, some shifted along, some crossing: the grid
// finds the walk's issues, of every kind.
TEST(FinishOverlaps, TheGridFindsWhatTheWalkFinds)
{
    std::mt19937 random(58);
    std::uniform_real_distribution<double> place(0.0, 6000.0);
    std::uniform_real_distribution<double> length(50.0, 600.0);
    std::uniform_int_distribution<int> pick(0, 99);
    const std::vector<Item> items{finish_item("Plaster")};
    std::vector<Measurement> layers;
    for (int id = 1; id <= 1500; ++id) {
        const int roll = pick(random);
        if (roll < 8 && !layers.empty()) {
            Measurement copy = layers[static_cast<std::size_t>(pick(random)) % layers.size()];
            copy.id = id;
            if (roll < 3)
                for (Point& p : copy.points)
                    p.x += 20.0;
            layers.push_back(copy);
            continue;
        }
        const double x = place(random);
        const double y = place(random);
        const double l = length(random);
        if (roll < 12)
            layers.push_back(layer(id, 0, {{x, y}, {x + l, y + l}}));
        else if (roll < 56)
            layers.push_back(layer(id, 0, {{x, y}, {x + l, y}, {x + l, y + l / 2}}));
        else
            layers.push_back(layer(id, 0, {{x, y}, {x, y + l}}));
    }
    // One very long layer across the page, held against every cell, in a direction no other has.
    layers.push_back(layer(2000, 0, {{-1e6, 3000 - 3e5}, {1e6, 3000 + 3e5}}));
    const auto issues = search(items, layers);
    int overlaps = 0;
    int crossings = 0;
    for (const FinishOverlapIssue& issue : issues)
        (issue.issue_kind == QLatin1String("overlap") ? overlaps : crossings) += 1;
    EXPECT_GT(overlaps, 40);
    EXPECT_GT(crossings, 100);
    EXPECT_EQ(issues.back().measurement_id, 2000);
    EXPECT_GT(issues.back().overlap_ids.size(), 10u);
}

} // namespace
} // namespace kelvoran::finishes
