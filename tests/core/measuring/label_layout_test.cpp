/*
 * Checks place_labels, which puts text boxes beside markers or at corners within a view and leaves
 * out those it finds no place for. Requests go in and spots come back in the same order, so an
 * index joins a label to its place. The helpers rebuild each box from its spot, and expect_sound
 * applies the general rules to a whole result: inside the view, clear of other labels and of the
 * label's own marker. The tests add exact places for single labels, the order of preference in
 * crowds, and a large random set.
 */
#include "kelvoran/measuring/label_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace kelvoran::label_layout;

namespace {

const QRectF kView(0, 0, 800, 600);

// The anchor is the centre of a round marker and the label stands beside it. With a radius of 0,
// as in corner_label, the anchor is where the box's own top left corner belongs.
LabelRequest marker_label(double x, double y, double w = 60, double h = 16, double r = 6)
{
    return LabelRequest{QPointF(x, y), QSizeF(w, h), r};
}

LabelRequest corner_label(double x, double y, double w = 60, double h = 16)
{
    return LabelRequest{QPointF(x, y), QSizeF(w, h), 0.0};
}

QRectF box_of(const LabelSpot& spot, const LabelRequest& label)
{
    return QRectF(spot.top_left, label.size);
}

// Strict comparisons, so boxes that only share an edge do not overlap. A label ending at y = 200
// may stand right on top of one that starts there.
bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// Clamping the centre to the box gives the box's nearest point to it; the marker is covered if
// that point is closer than the radius. For a box starting at x = 409 beside a marker at 400 the
// distance is 9, more than the radius of 6.
bool covers_marker(const QRectF& box, const LabelRequest& label)
{
    const double nx = std::clamp(label.anchor.x(), box.left(), box.right());
    const double ny = std::clamp(label.anchor.y(), box.top(), box.bottom());
    return std::hypot(label.anchor.x() - nx, label.anchor.y() - ny) < label.marker_radius;
}

// Every shown label inside the view, clear of every other and of its own marker.
void expect_sound(const std::vector<LabelRequest>& labels, const std::vector<LabelSpot>& spots,
                  const char* when)
{
    // A failed ASSERT leaves this helper only, not the calling test. It guards the loop below,
    // which indexes both lists with the same i.
    ASSERT_EQ(spots.size(), labels.size()) << when;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!spots[i].shown)
            continue;
        const QRectF a = box_of(spots[i], labels[i]);
        EXPECT_TRUE(kView.contains(a)) << when << ": label " << i;
        if (labels[i].marker_radius > 0.0) {
            EXPECT_FALSE(covers_marker(a, labels[i])) << when << ": label " << i << " over its marker";
        }
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            if (spots[j].shown) {
                EXPECT_FALSE(overlaps(a, box_of(spots[j], labels[j]))) << when << ": " << i << " and " << j;
            }
        }
    }
}

TEST(LabelLayout, OneLabelGoesBesideItsMarkerOrTurnsAtTheEdge)
{
    struct Case
    {
        const char* name;
        LabelRequest label;
        bool shown;
        // Compared only when the label is shown, so the hidden cases leave it empty.
        QPointF top_left;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The box keeps 3 pixels from the marker's edge: 400 + 6 + 3 = 409, and half its height above
    // the centre is 300 - 8 = 292. At 780 the right side would end at 849, past 800, so it goes
    // left to 780 - 9 - 60 = 711. The corner label is pushed in until it ends at the view's
    // corner: 800 - 60 = 740 and 600 - 16 = 584.
    const std::vector<Case> cases = {
        {"right of the marker, centred on it", marker_label(400, 300), true, {409, 292}},
        {"at the right edge: left of it", marker_label(780, 300), true, {711, 292}},
        {"at the top edge, no room left or right: below", marker_label(400, 4, 790, 16), true, {5, 13}},
        {"a corner label at its corner", corner_label(100, 100), true, {100, 100}},
        {"a corner label at the bottom right is moved inside", corner_label(790, 595), true, {740, 584}},
        {"a label wider than the view", corner_label(10, 10, 801, 16), false, {}},
        {"a point off the view", corner_label(-5, 100), false, {}},
        {"a point that is no number", corner_label(nan, 100), false, {}},
        {"an empty box", corner_label(100, 100, 0, 16), false, {}},
    };
    for (const Case& c : cases) {
        const std::vector<LabelSpot> spots = place_labels({c.label}, kView);
        ASSERT_EQ(spots.size(), 1u) << c.name;
        EXPECT_EQ(spots[0].shown, c.shown) << c.name;
        if (c.shown) {
            EXPECT_NEAR(spots[0].top_left.x(), c.top_left.x(), 1e-9) << c.name;
            EXPECT_NEAR(spots[0].top_left.y(), c.top_left.y(), 1e-9) << c.name;
        }
        expect_sound({c.label}, spots, c.name);
    }
}

TEST(LabelLayout, CrowdedLabelsMoveApartAndTheNearerToTheMiddleWins)
{
    // Two markers close together: the second label turns to the other side instead of covering
    // the first.
    std::vector<LabelRequest> pair = {marker_label(400, 300), marker_label(420, 300)};
    std::vector<LabelSpot> spots = place_labels(pair, kView);
    EXPECT_TRUE(spots[0].shown && spots[1].shown);
    expect_sound(pair, spots, "a pair");

    // Five labels at one point: four sides, then the fifth is left out, and the one nearest the
    // middle of the view keeps the first choice.
    std::vector<LabelRequest> pile;
    // The steps of 0.1 give each label its own distance from the middle at x = 400, so the last
    // one is clearly the nearest, although the markers all but coincide.
    for (int i = 0; i < 5; ++i)
        pile.push_back(marker_label(200 + 0.1 * i, 300));
    spots = place_labels(pile, kView);
    expect_sound(pile, spots, "a pile");
    EXPECT_EQ(std::count_if(spots.begin(), spots.end(), [](const LabelSpot& s) { return s.shown; }), 4);
    EXPECT_FALSE(spots[0].shown) << "the farthest from the middle gives way";
    // Only the right side can give this: above or below, the 60 wide box is centred on the marker
    // and starts near 170.
    EXPECT_GT(spots[4].top_left.x(), 200.0) << "the nearest stands right of its marker";
}

TEST(LabelLayout, LabelsKeepOffOtherMarkersAndObstaclesWhereASideIsFree)
{
    // The square around the round marker, which is a stricter test than covers_marker because its
    // corners count too.
    const auto marker_square = [](const LabelRequest& label) {
        const double r = label.marker_radius;
        return QRectF(label.anchor - QPointF(r, r), QSizeF(2 * r, 2 * r));
    };
    // At the zoom that shows a whole A0 sheet a metre is some 20 pixels and a count's marker some
    // 3: a row of three counts a metre apart, each label wider than the space to the next count.
    std::vector<LabelRequest> row;
    // Neighbouring markers are 20 apart and 3 wide, which leaves 17 pixels for a label of 34. The
    // middle label therefore cannot stand at either side and has to go above or below.
    for (int i = 0; i < 3; ++i)
        row.push_back(marker_label(380 + 20 * i, 300, 34, 16, 1.5));
    std::vector<LabelSpot> spots = place_labels(row, kView);
    expect_sound(row, spots, "a row of counts");
    for (std::size_t i = 0; i < row.size(); ++i) {
        ASSERT_TRUE(spots[i].shown) << "label " << i;
        // j also runs over i, so a label's own marker is checked as well.
        for (std::size_t j = 0; j < row.size(); ++j)
            EXPECT_FALSE(overlaps(box_of(spots[i], row[i]), marker_square(row[j])))
                << "label " << i << " over the marker of " << j;
    }

    struct Case
    {
        const char* name;
        LabelRequest label;
        std::vector<QRectF> obstacles;
        QPointF top_left;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Obstacles steer a label but do not hide it, unlike other labels. The wall label moves up by
    // its height, 200 - 16 = 184, and the count label goes left to 331 because the handle at 420
    // to 427 lies in its box at 409 to 469. Obstacles with NaN or infinite sides are ignored;
    // counted in, the infinite ones could block the whole view.
    const std::vector<Case> cases = {
        // A wall's label at the middle of the wall, where the text of a check dimension measuring
        // it stands too: it turns above its corner.
        {"a wall label on a dimension text",
         corner_label(500, 200, 120, 16),
         {QRectF(500, 200, 52, 16)},
         {500, 184}},
        {"a count label beside a handle", marker_label(400, 300), {QRectF(420, 296, 7, 7)}, {331, 292}},
        // No side clear of the obstacles: the label stands where it stood without them.
        {"boxed in on every side", marker_label(400, 300), {kView}, {409, 292}},
        {"obstacles of no number or no end",
         marker_label(400, 300),
         {QRectF(nan, 290, 30, 30), QRectF(400, 290, inf, 30), QRectF(-inf, -inf, inf, inf)},
         {409, 292}},
        {"an obstacle off the view", marker_label(400, 300), {QRectF(900, 290, 30, 30)}, {409, 292}},
    };
    for (const Case& c : cases) {
        spots = place_labels({c.label}, kView, c.obstacles);
        ASSERT_TRUE(spots[0].shown) << c.name;
        EXPECT_NEAR(spots[0].top_left.x(), c.top_left.x(), 1e-9) << c.name;
        EXPECT_NEAR(spots[0].top_left.y(), c.top_left.y(), 1e-9) << c.name;
        expect_sound({c.label}, spots, c.name);
    }
}

TEST(LabelLayout, ThousandsOfLabelsOfAnySizeEndSound)
{
    // The fixed seed makes the engine give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(-100, 900);
    std::uniform_real_distribution<double> size(1, 300);
    std::vector<LabelRequest> labels;
    for (int i = 0; i < 5000; ++i) {
        // Anchors run from -100 to 900 across and -70 to 630 down, so some lie off the 800 x 600
        // view. A third of the labels have a marker, with a radius up to 15.
        LabelRequest label{QPointF(at(random), at(random) * 0.7), QSizeF(size(random), size(random) / 8),
                           i % 3 == 0 ? size(random) / 20 : 0.0};
        labels.push_back(label);
    }
    labels.push_back(corner_label(50, 50, 1e6, 12)); // a label of a thousand characters unelided
    labels.push_back(corner_label(50, 50, std::numeric_limits<double>::infinity(), 12));
    const std::vector<LabelSpot> spots = place_labels(labels, kView);
    expect_sound(labels, spots, "a crowd");
    const auto shown = std::count_if(spots.begin(), spots.end(), [](const LabelSpot& s) { return s.shown; });
    // expect_sound would also pass with no label shown, so a lower limit is needed. The upper one
    // confirms that some gave way; no exact number is expected, as it depends on the numbers
    // drawn.
    EXPECT_GT(shown, 20);
    EXPECT_LT(shown, 5000);
    // Indices 5000 and 5001 are the two labels added after the loop. Both are wider than the view,
    // so no place can hold them.
    EXPECT_FALSE(spots[5000].shown);
    EXPECT_FALSE(spots[5001].shown);
}

} // namespace
