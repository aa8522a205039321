/*
 * Measures earthworks: length for pipes and cables, area for roads, volume for stripping,
 * excavation and fill, less the ground a net excavation shares with others. EarthworkCalculator
 * works on one list and fills its caches from const methods, sampling surfaces made from level
 * marks over a grid of cell centres. recalculate_earthwork writes value, depth and deduction into
 * a record, and net_deduction reads those of other records, so the order of calls matters.
 * earthwork_full_pass sets that order and, given a cache, hashes the inputs of the records to skip
 * those whose result would be the same.
 */
#include "kelvoran/earthworks/earthwork_volumes.h"

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/project/earthwork_record.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <set>
#include <unordered_set>

namespace kelvoran {

namespace {

// A negative depth, offset or volume counts as none, so that no product below can turn negative
// through it.
double non_negative(double value)
{
    return std::max(0.0, earthwork_finite(value));
}

double clamped_angle(double angle)
{
    // Angles outside 0 to 90 are pulled to the nearer end, so 120 is measured as 90.
    return std::clamp(earthwork_finite(angle), 0.0, 90.0);
}

// The comparisons are strict: boxes that touch at an edge are not apart and go on to the exact
// overlay. Boxes that are apart cannot share ground, which makes this a cheap first test.
bool boxes_apart(const ShapeBounds& a, const ShapeBounds& b)
{
    return a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y;
}

// One coordinate that is not finite voids the whole box. Callers then skip the earthwork;
// comparisons with NaN are false, so boxes_apart could otherwise fail to turn it away.
std::optional<ShapeBounds> point_bounds(const PointList& points)
{
    if (points.empty())
        return std::nullopt;
    ShapeBounds box{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
        box.min_x = std::min(box.min_x, p.x);
        box.max_x = std::max(box.max_x, p.x);
        box.min_y = std::min(box.min_y, p.y);
        box.max_y = std::max(box.max_y, p.y);
    }
    return box;
}

// Folds inputs into one number that stands for them in the caches. Each step depends on the seed
// so far, so the same values in another order give another key, and a list's length goes in before
// its items so that neighbouring lists do not run together. A cached result is only as current as
// the inputs mixed into its key.
struct KeyMixer
{
    std::size_t seed = 0x51ed270b27f3a1c5ULL;

    void mix(std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
    void number(double value) { mix(std::hash<double>{}(value)); }
    void text(const QString& value) { mix(qHash(value)); }
    void points(const PointList& list)
    {
        mix(list.size());
        for (const Point& p : list) {
            number(p.x);
            number(p.y);
        }
    }
};

// Every input of earthwork_calculation_shape.
std::size_t widened_key(const EarthworkMeasurement& e, double pxpm)
{
    KeyMixer key;
    key.text(e.kind);
    key.points(e.points);
    // The scale is part of the key because the offset is in metres while the points are in page
    // pixels: the same outline at another scale widens by another number of pixels.
    for (const double v : {e.depth, e.bottom_offset, e.slope_angle, pxpm})
        key.number(v);
    key.mix(e.slope_segments.size());
    for (const int side : e.slope_segments)
        key.mix(static_cast<std::size_t>(side));
    return key.seed;
}

// Every input of earthwork_shape.
std::size_t footprint_key(const EarthworkMeasurement& e)
{
    KeyMixer key;
    // The scale is left out here. A stored overlap is also checked against the own key, and
    // widened_key makes that one with the scale in it.
    key.points(e.points);
    return key.seed;
}

// The area in m² that a shape shares with another earthwork's drawn footprint; 0 without one.
double footprint_overlap_m2(const Shape& own, const EarthworkMeasurement& other, double pxpm)
{
    const std::optional<Shape> footprint = earthwork_shape(other);
    if (!footprint)
        return 0.0;
    const std::optional<Shape> common = shape_intersection(own, *footprint);
    if (!common || common->is_empty())
        return 0.0;
    // Dividing by the scale squared turns page pixels into square metres: 5000 square pixels at 50
    // pixels per metre are 2 m². The scale has to be above zero here, and the callers test that
    // first.
    return std::max(0.0, earthwork_finite(common->area() / (pxpm * pxpm)));
}

// Builds a surface from one mark at the page origin. excavation_models uses it for a page without
// marks, so that both of its surfaces can be read through level_at alike.
std::shared_ptr<const LevelIndex> constant_surface(double level)
{
    return std::make_shared<const LevelIndex>(
        earthwork_build_level_model({LevelPoint{0.0, 0.0, earthwork_finite(level)}}));
}

// The spellings of methods that measure a volume, written as keys. For these
// net_deduction_breakdown turns shared area into volume with a depth instead of a thickness.
const char* const kVolumeLikeMethods[] = {
    "volume",
    "formationfill",
    "formation_fill",
    "formationfillroad",
    "formationexcavation",
    "formation_excavation",
    "formationexcavationroad",
    "formationfill(road)",
    "formationexcavation(road)",
};

// Expects a text that has already gone through earthwork_method_key; the comparison itself is
// exact.
bool volume_like(const QString& method)
{
    for (const char* known : kVolumeLikeMethods) {
        if (method == QLatin1String(known))
            return true;
    }
    return false;
}

} // namespace

// A depth above zero is taken as it is and the levels are not read. Otherwise the cut kinds
// measure downwards and fill upwards: with existing 10.5 and planned 10.2 stripping gets 0.3 and
// fill gets 0, as the difference is cut off at zero rather than made positive. Kinds other than
// these three have no depth.
double earthwork_depth_from_values(const QString& kind, double depth, double existing_level,
                                   double planned_level)
{
    const double d = earthwork_finite(depth);
    if (d > 0.0)
        return d;
    const double existing = earthwork_finite(existing_level);
    const double planned = earthwork_finite(planned_level);
    const QString k = earthwork_key(kind);
    if (k == QLatin1String("stripping") || k == QLatin1String("excavation"))
        return earthwork_finite(std::max(0.0, existing - planned));
    if (k == QLatin1String("fill"))
        return earthwork_finite(std::max(0.0, planned - existing));
    return 0.0;
}

// Folds every text other than the two level modes into "manual", so that callers have three values
// to compare with.
QString earthwork_depth_mode(const EarthworkMeasurement& earthwork)
{
    const QString mode = earthwork_key(earthwork.depth_mode);
    if (mode == QLatin1String("bottom_level") || mode == QLatin1String("below_planned"))
        return mode;
    return QStringLiteral("manual");
}

// The level modes count for an excavation alone. The same setting on a fill or stripping is passed
// over, and recalculate_earthwork takes its branch for stored or derived depths.
bool earthwork_level_depth_mode(const EarthworkMeasurement& earthwork)
{
    return earthwork_key(earthwork.kind) == QLatin1String("excavation") &&
           earthwork_depth_mode(earthwork) != QLatin1String("manual");
}

// Looks at the mode without the kind and returns the number that belongs to it: a level, a
// distance below the planned surface, or a plain depth. The three are not interchangeable, so a
// caller has to know the mode as well.
double earthwork_depth_value_for_ui(const EarthworkMeasurement& earthwork)
{
    const QString mode = earthwork_key(earthwork.depth_mode);
    if (mode == QLatin1String("bottom_level"))
        return earthwork_finite(earthwork.bottom_level);
    if (mode == QLatin1String("below_planned"))
        return earthwork_finite(earthwork.below_planned);
    return earthwork_finite(earthwork.depth);
}

// The ground behind a sloped side is a triangular prism: half of run times depth, over the length
// of the side. A side of 5 m with run 1 and depth 2 gives 5 * 1 * 2 * 0.5 = 5 m³. The negated
// comparisons also turn away NaN, which a test for zero or less would let through.
double earthwork_selected_slope_volume_m3(double edge_length_m, double depth, double slope_run_m)
{
    const double length = earthwork_finite(edge_length_m);
    const double d = earthwork_finite(depth);
    const double run = earthwork_finite(slope_run_m);
    if (!(length > 0.0) || !(d > 0.0) || !(run > 0.0))
        return 0.0;
    return earthwork_finite(length * run * d * 0.5);
}

// Where two sloped sides meet at an outward corner, their prisms leave a gap. This fills it with a
// pyramid at each such corner: the base is a kite of area run² / tan(half the inner angle), the
// height is the depth, hence the division by 3. At a square corner the tangent is 1, so run 2 and
// depth 3 give 4 * 3 / 3 = 4 m³.
double earthwork_selected_slope_corner_volume_m3(const EarthworkMeasurement& earthwork, double depth,
                                                 double slope_run_m)
{
    const PointList& pts = earthwork.points;
    const int n = static_cast<int>(pts.size());
    const double d = earthwork_finite(depth);
    const double run = earthwork_finite(slope_run_m);
    if (n < 3 || !(d > 0.0) || !(run > 0.0))
        return 0.0;
    const std::vector<int> sides = earthwork_effective_slope_segments(earthwork);
    // With a single sloped side no corner lies between two of them.
    if (sides.size() < 2)
        return 0.0;
    // Twice the signed area by the shoelace sum. Only its sign is used, to tell which way round
    // the outline was drawn; near zero the outline encloses nothing and has no direction.
    double doubled = 0.0;
    for (int i = 0; i < n; ++i) {
        const Point& a = pts[static_cast<std::size_t>(i)];
        const Point& b = pts[static_cast<std::size_t>((i + 1) % n)];
        doubled += a.x * b.y - b.x * a.y;
    }
    if (!std::isfinite(doubled) || std::abs(doubled) <= 1e-9)
        return 0.0;
    const double orientation = doubled > 0.0 ? 1.0 : -1.0;
    std::vector<bool> sloped(static_cast<std::size_t>(n), false);
    // The side numbers index the array directly, so they have to lie between 0 and n - 1.
    for (const int s : sides)
        sloped[static_cast<std::size_t>(s)] = true;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        // Side i runs from point i to point i + 1, so the sides that meet at point i are i - 1 and
        // i. The added n keeps point 0 from getting a negative index: with four points its
        // incoming side is 3.
        const int incoming = (i - 1 + n) % n;
        if (!sloped[static_cast<std::size_t>(incoming)] || !sloped[static_cast<std::size_t>(i)])
            continue;
        const Point& prev = pts[static_cast<std::size_t>(incoming)];
        const Point& here = pts[static_cast<std::size_t>(i)];
        const Point& next = pts[static_cast<std::size_t>((i + 1) % n)];
        const double in_x = here.x - prev.x;
        const double in_y = here.y - prev.y;
        const double out_x = next.x - here.x;
        const double out_y = next.y - here.y;
        // The cross product times the orientation is positive at an outward corner, whichever way
        // the outline was drawn. At an inward corner the prisms leave no gap, and nothing is
        // added.
        if (!((in_x * out_y - in_y * out_x) * orientation > 1e-9))
            continue;
        const double ax = prev.x - here.x;
        const double ay = prev.y - here.y;
        const double bx = next.x - here.x;
        const double by = next.y - here.y;
        const double la = std::hypot(ax, ay);
        const double lb = std::hypot(bx, by);
        if (!(la > 1e-9) || !(lb > 1e-9) || !std::isfinite(la) || !std::isfinite(lb))
            continue;
        // Rounding can push the quotient just past 1 or -1, where acos gives NaN, so it is clamped
        // first.
        const double cosine = std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0);
        const double half_tan = std::tan(std::acos(cosine) / 2.0);
        // An inner angle close to zero would make the division below grow without bound.
        if (!(half_tan > 1e-9))
            continue;
        total += run * run / half_tan * d / 3.0;
    }
    return earthwork_finite(total);
}

// Area times depth is the answer unless there is a bottom offset or a slope. Then the base is the
// footprint widened by the offset, and the sloped sides add their prisms and corners. A base of 20
// m² dug 2 m deep, with one sloped side of 5 m and run 1, gives 40 + 5 = 45 m³. When the widened
// geometry cannot be had, the result falls back on area times depth, not on zero.
double earthwork_excavation_gross_volume(const EarthworkMeasurement& earthwork, double pxpm, double depth,
                                         double extra_offset_m)
{
    const double extra = earthwork_finite(extra_offset_m);
    const double area = extra == 0.0 ? earthwork_area_m2(earthwork, pxpm)
                                     : earthwork_area_with_offset_m2(earthwork, pxpm, extra, false);
    const double d = non_negative(depth);
    if (!(area > 0.0) || !(d > 0.0))
        return 0.0;
    const double plain = earthwork_finite(area * d);
    const double b = non_negative(earthwork.bottom_offset);
    const double angle = clamped_angle(earthwork.slope_angle);
    if (b == 0.0 && angle == 0.0)
        return plain;
    if (!earthwork_usable_scale(pxpm))
        return plain;
    const std::optional<Shape> shape = extra == 0.0
                                           ? earthwork_shape(earthwork)
                                           : earthwork_shape_with_offset(earthwork, pxpm, extra, false);
    if (!shape)
        return plain;
    const double run = earthwork_slope_run_m(d, angle);
    double bottom_area = shape->area() / (pxpm * pxpm);
    if (b > 0.0) {
        // Round joins keep the widened outline at the same distance around corners too. The offset
        // is in metres and is turned into pixels for the buffer.
        BufferOptions options;
        options.join = BufferJoin::Round;
        options.cap = BufferCap::Round;
        const std::optional<Shape> bottom = buffer_shape(*shape, b * pxpm, options);
        if (!bottom || bottom->is_empty())
            return plain;
        bottom_area = bottom->area() / (pxpm * pxpm);
    }
    if (!std::isfinite(bottom_area) || bottom_area < 0.0)
        return plain;
    const std::vector<int> sides = earthwork_effective_slope_segments(earthwork);
    // Without sloped sides, or with a run of zero, only the upright prism over the base is left.
    if (!sides.empty() && run > 0.0) {
        const double length = earthwork_edge_length_m(earthwork, sides, pxpm);
        return earthwork_finite(bottom_area * d + earthwork_selected_slope_volume_m3(length, d, run) +
                                earthwork_selected_slope_corner_volume_m3(earthwork, d, run));
    }
    return earthwork_finite(bottom_area * d);
}

// With no stored depth it works backwards from the last result: value plus deducted is the gross
// volume, so 30 m³ net and 10 m³ deducted over 80 m² give 0.5 m. In that case the record has to
// have been calculated already, which pass_order sees to for the neighbours a net excavation takes
// off.
double earthwork_average_depth(const EarthworkMeasurement& earthwork, double area_m2)
{
    const double depth = earthwork_finite(earthwork.depth);
    if (depth > 0.0)
        return depth;
    const double area = earthwork_finite(area_m2);
    const double total = earthwork_finite(earthwork.value) + earthwork_finite(earthwork.deducted);
    if (area > 0.0 && total > 0.0)
        return earthwork_finite(total / area);
    return 0.0;
}

namespace {

// Where a row of the sampling grid crosses a footprint of a few edges: a centre with an odd number
// of crossings to its left lies inside, as GEOS finds one; GEOS is still asked for a centre within
// the margin of a crossing (where rounding could put it on either side) and for a row within it of a
// vertex. A footprint of many edges is left to GEOS's index.
class RowCrossings
{
public:
    // Each scanned row tests every edge, so the count is capped; above it along() returns false
    // for every row.
    static constexpr std::size_t kMaxEdges = 256;

    // magnitude: the largest coordinate the rows reach, which the margin follows.
    RowCrossings(const Shape& footprint, double magnitude)
    {
        const Shape::Type type = footprint.type();
        // usable_ stays false until the end of the constructor, so each early return leaves an
        // object that hands all rows over to GEOS.
        if (type != Shape::Type::Polygon && type != Shape::Type::MultiPolygon)
            return;
        const std::vector<Polygon> parts = footprint.polygons();
        std::size_t count = 0;
        for (const Polygon& part : parts) {
            count += part.shell.size();
            for (const PointList& hole : part.holes)
                count += hole.size();
        }
        if (count == 0 || count > kMaxEdges || !std::isfinite(magnitude))
            return;
        const auto add_ring = [this](const PointList& ring) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const Point& a = ring[i];
                // The last point is joined to the first. If a ring repeats its first point at the
                // end, this adds an edge of no length, which no row can cross.
                const Point& b = ring[(i + 1) % ring.size()];
                // Testing a is enough, since every b is the a of another edge of the ring.
                if (!std::isfinite(a.x) || !std::isfinite(a.y))
                    return false;
                edges_.push_back({a, b});
                ys_.push_back(a.y);
            }
            return true;
        };
        for (const Polygon& part : parts) {
            if (!add_ring(part.shell))
                return;
            for (const PointList& hole : part.holes) {
                if (!add_ring(hole))
                    return;
            }
        }
        double largest = std::abs(magnitude);
        for (const auto& edge : edges_)
            largest = std::max({largest, std::abs(edge.first.x), std::abs(edge.first.y)});
        // The margin grows with the coordinates, as rounding errors do: at 5000 pixels it is
        // 0.000005.
        margin_ = largest * 1e-9;
        std::sort(ys_.begin(), ys_.end());
        usable_ = margin_ > 0.0 && std::isfinite(margin_);
    }

    double margin() const { return margin_; }

    // The crossings of the row at y, in ascending order; false when GEOS decides the whole row.
    bool along(double y, std::vector<double>& xs) const
    {
        xs.clear();
        if (!usable_)
            return false;
        // The sorted heights give the first vertex at or above y - margin. If that one is no
        // higher than y + margin, the row runs through or close by a vertex, where one crossing
        // too many or too few would flip every centre after it.
        const auto near = std::lower_bound(ys_.begin(), ys_.end(), y - margin_);
        if (near != ys_.end() && *near <= y + margin_)
            return false;
        for (const auto& [a, b] : edges_) {
            // An edge counts when its ends lie on different sides of the row. That leaves out
            // level edges too, and so keeps the divisor from being zero.
            if ((a.y < y) != (b.y < y))
                xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        return true;
    }

private:
    std::vector<std::pair<Point, Point>> edges_;
    std::vector<double> ys_;
    double margin_ = 0.0;
    bool usable_ = false;
};

} // namespace

// Gives the centres of the square cells that lie inside the footprint and the area one cell stands
// for. Volumes are then sums of height times cell area, so the cell size sets how closely the
// outline is followed. Input that gives no usable cell returns a grid without centres, which adds
// nothing to the callers' sums.
SampleGrid earthwork_sample_grid(const Shape& footprint, double pxpm, double target_m, double min_px,
                                 double max_cells, double min_cells)
{
    SampleGrid grid;
    if (!earthwork_usable_scale(pxpm) || footprint.is_empty())
        return grid;
    const std::optional<ShapeBounds> bounds = shape_bounds(footprint);
    if (!bounds)
        return grid;
    const double cell =
        earthwork_volume_sample_cell_px(*bounds, pxpm, target_m, min_px, max_cells, min_cells);
    if (!(cell > 0.0) || !std::isfinite(cell))
        return grid;
    // A cell of 25 pixels at 50 pixels per metre is 0.5 m wide and stands for 0.25 m².
    grid.cell_area_m2 = earthwork_finite((cell / pxpm) * (cell / pxpm));
    // Rows and columns are counted rather than stepped: far from the origin an added cell can be
    // lost to rounding, and a count always ends. The cell size keeps them near `max_cells` anyway.
    const auto steps = [cell](double lo, double hi) {
        // Counts the centres at lo + cell / 2 and every further cell that do not pass hi. A
        // stretch of 10 with a cell of 3 gives floor(8.5 / 3) + 1 = 3 centres, at 1.5, 4.5 and
        // 7.5. A stretch shorter than half a cell holds none, and the negated test catches NaN
        // too.
        const double span = (hi - lo - cell / 2.0) / cell;
        if (!(span >= 0.0))
            return 0L;
        // The cap is applied before the cast, because casting a double too large for long is
        // undefined.
        return static_cast<long>(std::min(std::floor(span), 100000.0)) + 1L;
    };
    const long rows = steps(bounds->min_y, bounds->max_y);
    const long cols = steps(bounds->min_x, bounds->max_x);
    if (rows == 0 || cols == 0)
        return grid;
    // Prepared once, as contains may be asked about many centres of the same outline.
    const PreparedShape prepared(footprint);
    const RowCrossings crossings(footprint, cell);
    std::vector<double> xs;
    for (long r = 0; r < rows; ++r) {
        const double y = bounds->min_y + cell / 2.0 + static_cast<double>(r) * cell;
        const bool scanned = crossings.along(y, xs);
        // Counts the crossings to the left of the centre. It only moves forward, since centres and
        // crossings both ascend, and starts again at zero for each row.
        std::size_t left = 0;
        for (long c = 0; c < cols; ++c) {
            const Point centre{bounds->min_x + cell / 2.0 + static_cast<double>(c) * cell, y};
            bool inside = false;
            if (scanned) {
                while (left < xs.size() && xs[left] < centre.x)
                    ++left;
                const bool near = (left < xs.size() && xs[left] - centre.x <= crossings.margin()) ||
                                  (left > 0 && centre.x - xs[left - 1] <= crossings.margin());
                // With crossings at 2, 8, 12 and 20, a centre at 5 has one to its left and is
                // inside, one at 10 has two and lies in a hole or gap, and one at 15 has three and
                // is inside again.
                inside = near ? prepared.contains(centre) : left % 2 == 1;
            } else {
                inside = prepared.contains(centre);
            }
            if (inside)
                grid.centres.push_back(centre);
        }
    }
    return grid;
}

// ---------------------------------------------------------------------------------------------

EarthworkCalculator::EarthworkCalculator(const std::vector<EarthworkMeasurement>& earthworks,
                                         std::function<double(const QString&)> scale_of, QString unit_system)
    : earthworks_(earthworks)
    , scale_of_(std::move(scale_of))
    , unit_system_(std::move(unit_system))
{
}

// Zero stands for no usable scale, so a caller that divides by the result has to test for above
// zero first. The function object is tested because calling an empty one throws.
double EarthworkCalculator::scale(const EarthworkMeasurement& earthwork) const
{
    const double value = scale_of_ ? scale_of_(earthwork.pdf_path) : 0.0;
    return earthwork_usable_scale(value) ? value : 0.0;
}

namespace {

// The mark's (x, y, level) into `points` when all three are finite numbers.
void add_level_point(const EarthworkMeasurement& mark, bool existing, std::vector<LevelPoint>& points)
{
    // The mark must have a point, as front() on an empty list is undefined. Both callers pass only
    // records with exactly one.
    const LevelPoint p{mark.points.front().x, mark.points.front().y,
                       existing ? mark.existing_level : mark.planned_level};
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.level))
        points.push_back(p);
}

} // namespace

// Collects the marks of one kind on one page, in list order. keep_level_model hashes them in that
// order, so it has to stay stable for a shared model to be found again.
std::vector<LevelPoint> EarthworkCalculator::level_points(const QString& pdf_path, int page_index,
                                                          const QString& kind) const
{
    std::vector<LevelPoint> points;
    const bool existing = kind == QLatin1String("existing_level");
    for (const EarthworkMeasurement& ew : earthworks_) {
        if (ew.kind != kind || ew.pdf_path != pdf_path || ew.page_index != page_index ||
            ew.points.size() != 1)
            continue;
        add_level_point(ew, existing, points);
    }
    return points;
}

EarthworkCalculator::LevelKey EarthworkCalculator::key_of(const QString& pdf_path, int page_index,
                                                          const QString& kind) const
{
    return {pdf_path, page_index, kind};
}

// Puts a surface into this calculator's own table, taking over a model shared between passes when
// the marks hash to the same key. With no marks a null pointer is stored as well: level_index then
// finds an entry and returns null without walking the list again.
void EarthworkCalculator::keep_level_model(const LevelKey& key, const std::vector<LevelPoint>& points) const
{
    std::shared_ptr<const LevelIndex> index;
    std::size_t marks_key = points.size();
    if (shared_levels_ != nullptr) {
        for (const LevelPoint& p : points) {
            for (const double v : {p.x, p.y, p.level})
                marks_key ^=
                    std::hash<double>{}(v) + 0x9e3779b97f4a7c15ULL + (marks_key << 6) + (marks_key >> 2);
        }
        // A kept model is used only when its marks are unchanged; otherwise the new one replaces
        // it below.
        const auto kept = shared_levels_->models.find(key);
        if (kept != shared_levels_->models.end() && kept->second.marks_key == marks_key)
            index = kept->second.index;
    }
    if (!index && !points.empty())
        index = std::make_shared<const LevelIndex>(earthwork_build_level_model(points));
    if (shared_levels_ != nullptr)
        shared_levels_->models[key] = {marks_key, index};
    // The pointer is moved away here, so the shared table has to take its copy first.
    levels_.emplace(key, std::move(index));
}

// Returns null when the page has no usable mark of that kind, so callers have to test the result.
// levels_ holds the model, and the pointer must not outlive the calculator.
const LevelIndex* EarthworkCalculator::level_index(const QString& pdf_path, int page_index,
                                                   const QString& kind) const
{
    const LevelKey key = key_of(pdf_path, page_index, kind);
    auto it = levels_.find(key);
    if (it != levels_.end())
        return it->second.get();
    const QString existing_kind = QStringLiteral("existing_level");
    const QString planned_kind = QStringLiteral("planned_level");
    if (kind != existing_kind && kind != planned_kind) {
        keep_level_model(key, level_points(pdf_path, page_index, kind));
        return levels_.at(key).get();
    }
    // The page's two surfaces are asked for together: one walk of the list takes the marks of both.
    std::vector<LevelPoint> existing;
    std::vector<LevelPoint> planned;
    for (const EarthworkMeasurement& ew : earthworks_) {
        if (ew.points.size() != 1 || ew.page_index != page_index || ew.pdf_path != pdf_path)
            continue;
        if (ew.kind == existing_kind)
            add_level_point(ew, true, existing);
        else if (ew.kind == planned_kind)
            add_level_point(ew, false, planned);
    }
    // Both surfaces are stored, with marks or without, so the at() below finds the one asked for.
    for (const auto& [surface, points] :
         {std::pair{&existing_kind, &existing}, std::pair{&planned_kind, &planned}}) {
        const LevelKey surface_key = key_of(pdf_path, page_index, *surface);
        if (levels_.count(surface_key) == 0)
            keep_level_model(surface_key, *points);
    }
    return levels_.at(key).get();
}

// The first two calls are made for what they store: after them at() cannot miss. Where
// cut_and_fill gives up without marks, an excavation falls back on the existing and planned level
// of its own record. Shared pointers are returned because such a fallback surface is held by no
// table and has to live as long as the caller uses it.
std::pair<std::shared_ptr<const LevelIndex>, std::shared_ptr<const LevelIndex>>
EarthworkCalculator::excavation_models(const EarthworkMeasurement& earthwork) const
{
    level_index(earthwork.pdf_path, earthwork.page_index, QStringLiteral("existing_level"));
    level_index(earthwork.pdf_path, earthwork.page_index, QStringLiteral("planned_level"));
    std::shared_ptr<const LevelIndex> existing =
        levels_.at(key_of(earthwork.pdf_path, earthwork.page_index, QStringLiteral("existing_level")));
    std::shared_ptr<const LevelIndex> planned =
        levels_.at(key_of(earthwork.pdf_path, earthwork.page_index, QStringLiteral("planned_level")));
    if (!existing)
        existing = constant_surface(earthwork.existing_level);
    if (!planned)
        planned = constant_surface(earthwork.planned_level);
    return {existing, planned};
}

// Compares the existing surface with the planned one lowered by the given amount, cell by cell.
// With existing 10.0, planned 9.8 and a lowering of 0.5 the difference is 10.0 - 9.3 = 0.7 and
// counts as cut; with existing 9.0 it is -0.3 and counts as fill. The two are summed apart and do
// not cancel out. Both surfaces need marks on the page, or nothing is sampled.
FormationVolumes EarthworkCalculator::cut_and_fill(const EarthworkMeasurement& earthwork,
                                                   double lowering) const
{
    FormationVolumes out;
    const double pxpm = scale(earthwork);
    if (!(pxpm > 0.0) || earthwork.points.size() < 3)
        return out;
    const LevelIndex* existing =
        level_index(earthwork.pdf_path, earthwork.page_index, QStringLiteral("existing_level"));
    const LevelIndex* planned =
        level_index(earthwork.pdf_path, earthwork.page_index, QStringLiteral("planned_level"));
    if (existing == nullptr || planned == nullptr)
        return out;
    const std::optional<Shape> footprint = earthwork_shape(earthwork);
    if (!footprint)
        return out;
    const SampleGrid grid = earthwork_sample_grid(*footprint, pxpm);
    long counted = 0;
    for (const Point& centre : grid.centres) {
        const std::optional<double> e = existing->level_at(centre.x, centre.y);
        const std::optional<double> p = planned->level_at(centre.x, centre.y);
        // Cells where either surface has no level are left out of the sampled area as well, so
        // that sampled_area tells how much ground the sums really cover.
        if (!e || !p)
            continue;
        const double diff = *e - (*p - lowering);
        if (!std::isfinite(diff))
            continue;
        if (diff > 0.0)
            out.cut += diff * grid.cell_area_m2;
        else if (diff < 0.0)
            out.fill += -diff * grid.cell_area_m2;
        ++counted;
    }
    out.cut = earthwork_finite(out.cut);
    out.fill = earthwork_finite(out.fill);
    out.sampled_area = earthwork_finite(static_cast<double>(counted) * grid.cell_area_m2);
    return out;
}

FormationVolumes EarthworkCalculator::surface_volume(const EarthworkMeasurement& earthwork) const
{
    return cut_and_fill(earthwork, 0.0);
}

// The layers of the build-up take up room below the planned level, so the ground is formed lower
// by their thickness. A negative thickness counts as none.
FormationVolumes EarthworkCalculator::formation_volume(const EarthworkMeasurement& earthwork,
                                                       double build_up_thickness) const
{
    return cut_and_fill(earthwork, non_negative(build_up_thickness));
}

// Without a level mode the stored depth goes straight to the gross volume. In a level mode the
// depth is sampled: the existing surface minus either one fixed bottom level or the planned
// surface less below_planned. With existing 10.0, planned 9.5 and below_planned 0.3 the bottom is
// 9.2 and the depth 0.8. Cells whose bottom lies above the ground add nothing rather than a
// negative amount.
DepthVolume EarthworkCalculator::excavation_depth_volume(const EarthworkMeasurement& earthwork) const
{
    DepthVolume out;
    const double pxpm = scale(earthwork);
    const QString mode = earthwork_key(earthwork.depth_mode);
    const bool bottom_mode = mode == QLatin1String("bottom_level");
    if (!bottom_mode && mode != QLatin1String("below_planned")) {
        const double depth = non_negative(earthwork.depth);
        out.volume = excavation_gross_volume(earthwork, depth);
        out.average_depth = depth;
        out.sampled_area = earthwork_area_m2(earthwork, pxpm);
        return out;
    }
    if (!(pxpm > 0.0))
        return out;
    const std::optional<Shape> footprint = earthwork_shape(earthwork);
    if (!footprint)
        return out;
    const auto [existing, planned] = excavation_models(earthwork);
    const double bottom_level = earthwork_finite(earthwork.bottom_level);
    const double below = non_negative(earthwork.below_planned);
    const SampleGrid grid = earthwork_sample_grid(*footprint, pxpm);
    double volume = 0.0;
    for (const Point& centre : grid.centres) {
        const std::optional<double> e = existing->level_at(centre.x, centre.y);
        double bottom = bottom_level;
        // Where the planned surface has no level for a centre, the record's own planned level is
        // used.
        if (!bottom_mode)
            bottom =
                planned->level_at(centre.x, centre.y).value_or(earthwork_finite(earthwork.planned_level)) -
                below;
        if (e && std::isfinite(*e - bottom) && *e - bottom > 0.0)
            volume += (*e - bottom) * grid.cell_area_m2;
    }
    volume = earthwork_finite(volume);
    out.sampled_area = earthwork_finite(static_cast<double>(grid.centres.size()) * grid.cell_area_m2);
    // The average is taken over all centres of the grid, those with nothing to dig included, so
    // average depth times sampled area gives the sampled volume back.
    out.average_depth = out.sampled_area > 0.0 ? earthwork_finite(volume / out.sampled_area) : 0.0;
    // The samples cover the footprint only. With a bottom offset or a slope the volume is worked
    // out again from the average depth, which brings in the ground outside the footprint.
    if (non_negative(earthwork.bottom_offset) > 0.0 || clamped_angle(earthwork.slope_angle) > 0.0)
        out.volume = excavation_gross_volume(earthwork, out.average_depth);
    else
        out.volume = volume;
    return out;
}

bool earthwork_has_level_summary(const EarthworkMeasurement& earthwork)
{
    const QString mode = earthwork_key(earthwork.depth_mode);
    return mode == QLatin1String("bottom_level") || mode == QLatin1String("below_planned");
}

std::optional<LevelSummary>
EarthworkCalculator::excavation_level_summary(const EarthworkMeasurement& earthwork) const
{
    if (!earthwork_has_level_summary(earthwork))
        return std::nullopt;
    const bool bottom_mode = earthwork_key(earthwork.depth_mode) == QLatin1String("bottom_level");
    const double pxpm = scale(earthwork);
    if (!(pxpm > 0.0))
        return std::nullopt;
    const std::optional<Shape> footprint = earthwork_shape(earthwork);
    if (!footprint)
        return std::nullopt;
    const auto [existing, planned] = excavation_models(earthwork);
    const SampleGrid grid = earthwork_sample_grid(*footprint, pxpm, 2.0, 12.0, 120.0, 8.0);
    double sum_existing = 0.0;
    double sum_bottom = 0.0;
    double sum_depth = 0.0;
    int count = 0;
    for (const Point& centre : grid.centres) {
        const std::optional<double> e = existing->level_at(centre.x, centre.y);
        if (!e)
            continue;
        double bottom = earthwork_finite(earthwork.bottom_level);
        if (!bottom_mode)
            bottom =
                planned->level_at(centre.x, centre.y).value_or(earthwork_finite(earthwork.planned_level)) -
                non_negative(earthwork.below_planned);
        sum_existing += *e;
        sum_bottom += bottom;
        sum_depth += std::max(0.0, *e - bottom);
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    LevelSummary summary;
    summary.existing = earthwork_finite(sum_existing / count);
    summary.bottom = earthwork_finite(sum_bottom / count);
    summary.depth = earthwork_finite(sum_depth / count);
    summary.samples = count;
    return summary;
}

double EarthworkCalculator::excavation_gross_volume(const EarthworkMeasurement& earthwork, double depth,
                                                    double extra_offset_m) const
{
    return earthwork_excavation_gross_volume(earthwork, scale(earthwork), depth, extra_offset_m);
}

// Adds the same prisms and corners as the gross volume but leaves out the ground over the base.
// take_deduction stores the sum as slope_backfill_value.
double EarthworkCalculator::selected_slope_volume(const EarthworkMeasurement& earthwork, double depth,
                                                  double slope_run_m) const
{
    const double length =
        earthwork_edge_length_m(earthwork, earthwork_effective_slope_segments(earthwork), scale(earthwork));
    return earthwork_finite(earthwork_selected_slope_volume_m3(length, depth, slope_run_m) +
                            earthwork_selected_slope_corner_volume_m3(earthwork, depth, slope_run_m));
}

double EarthworkCalculator::average_depth(const EarthworkMeasurement& earthwork) const
{
    return earthwork_average_depth(earthwork, earthwork_area_m2(earthwork, scale(earthwork)));
}

double EarthworkCalculator::overlap_volume_m3(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                              double a_offset_m, double b_offset_m,
                                              const QString& depth_source, bool a_calculation_shape,
                                              bool b_calculation_shape) const
{
    const QString source = depth_source.toLower();
    // Only "a" and "current" pick the first earthwork's depth; any other text, an empty one
    // included, means the second's. The scale is taken from a, so both have to share it.
    const double depth = source == QLatin1String("a") || source == QLatin1String("current")
                             ? average_depth(a)
                             : average_depth(b);
    return earthwork_overlap_volume_m3(a, b, scale(a), depth, a_offset_m, b_offset_m, a_calculation_shape,
                                       b_calculation_shape);
}

// Lists everything that is no level mark by its place in the list, which net_deduction compares
// with the earthwork's own position. It is built again only when the count changes, so the kinds
// have to stay as they are while the calculator lives.
const std::vector<std::size_t>& EarthworkCalculator::shape_indices() const
{
    if (shape_indices_size_ != earthworks_.size()) {
        shape_indices_.clear();
        for (std::size_t i = 0; i < earthworks_.size(); ++i) {
            if (!earthwork_is_level_mark_kind(earthworks_[i].kind))
                shape_indices_.push_back(i);
        }
        shape_indices_size_ = earthworks_.size();
    }
    return shape_indices_;
}

// Keys are worked out on first use, with a flag beside each because an empty text may be a real
// key. A change of the count is what clears them, so a kind must not be changed in place between
// calls.
const QString& EarthworkCalculator::kind_key(std::size_t index) const
{
    if (kind_keys_.size() != earthworks_.size()) {
        kind_keys_.assign(earthworks_.size(), QString());
        kind_known_.assign(earthworks_.size(), 0);
    }
    if (kind_known_[index] == 0) {
        kind_keys_[index] = earthwork_key(earthworks_[index].kind);
        kind_known_[index] = 1;
    }
    return kind_keys_[index];
}

// The address is tried first, so of two records with one id the very one passed in is found. A
// copy from outside the list is then placed by its id.
std::optional<std::size_t> EarthworkCalculator::position_of(const EarthworkMeasurement& earthwork) const
{
    for (std::size_t i = 0; i < earthworks_.size(); ++i) {
        if (&earthworks_[i] == &earthwork)
            return i;
    }
    for (std::size_t i = 0; i < earthworks_.size(); ++i) {
        if (earthworks_[i].id == earthwork.id)
            return i;
    }
    return std::nullopt;
}

// The step forward is in the loop body: erase hands back the entry after the erased one, whose own
// iterator may no longer be incremented.
void EarthworkShapeStore::keep_only(const std::unordered_set<int>& ids)
{
    for (auto it = widened.begin(); it != widened.end();)
        it = ids.count(it->first) > 0 ? std::next(it) : widened.erase(it);
    for (auto it = overlaps.begin(); it != overlaps.end();)
        it = ids.count(it->first) > 0 ? std::next(it) : overlaps.erase(it);
}

// Builds the widened shape again only when its key has changed. Shape and box are stored together,
// so they belong to the same state of the record. The made flag is needed because an earthwork
// without a shape is a finished result too, with nothing in the entry to show for it.
const EarthworkShapeStore::Widened& EarthworkCalculator::widened(const EarthworkMeasurement& earthwork) const
{
    const double pxpm = scale(earthwork);
    const std::size_t key = widened_key(earthwork, pxpm);
    EarthworkShapeStore::Widened& entry = shapes().widened[earthwork.id];
    if (!entry.made || entry.key != key) {
        entry.shape = earthwork_calculation_shape(earthwork, pxpm);
        entry.bounds = entry.shape ? shape_bounds(*entry.shape) : std::nullopt;
        entry.key = key;
        entry.made = true;
    }
    return entry;
}

const std::optional<Shape>&
EarthworkCalculator::calculation_shape(const EarthworkMeasurement& earthwork) const
{
    return widened(earthwork).shape;
}

const std::optional<ShapeBounds>&
EarthworkCalculator::calculation_bounds(const EarthworkMeasurement& earthwork) const
{
    return widened(earthwork).bounds;
}

// Adds up the volume of other strippings and excavations inside this earthwork's widened shape, as
// shared area times the other's average depth: 10 m² shared with a stripping 0.3 m deep come to 3
// m³. The others' results have to be current, since average_depth reads them. The sum is not
// limited here; take_deduction holds it to the gross volume.
double EarthworkCalculator::net_deduction(const EarthworkMeasurement& earthwork) const
{
    const double pxpm = scale(earthwork);
    if (!(pxpm > 0.0))
        return 0.0;
    const EarthworkShapeStore::Widened& widened_own = widened(earthwork);
    if (!widened_own.shape)
        return 0.0;
    const Shape& own = *widened_own.shape;
    const std::optional<ShapeBounds>& own_box = widened_own.bounds;
    if (!own_box)
        return 0.0;
    const std::size_t own_key = widened_own.key;
    // The overlaps the last deduction of this earthwork worked out, by the other's id: those whose
    // two shapes are as they were are taken over.
    std::vector<EarthworkShapeStore::Overlap>& kept = shapes().overlaps[earthwork.id];
    std::vector<EarthworkShapeStore::Overlap> now;
    now.reserve(kept.size());
    const auto overlap_with = [&](const EarthworkMeasurement& other) {
        const std::size_t other_key = footprint_key(other);
        // kept is in ascending order of id from the last run, as this search needs. An entry with
        // the right id but another shape on either side is caught by the two keys and worked out
        // anew.
        const auto found = std::lower_bound(
            kept.begin(), kept.end(), other.id,
            [](const EarthworkShapeStore::Overlap& entry, int id) { return entry.other < id; });
        const double area = found != kept.end() && found->other == other.id && found->own_key == own_key &&
                                    found->other_key == other_key
                                ? found->area
                                : footprint_overlap_m2(own, other, pxpm);
        now.push_back({other.id, own_key, other_key, area});
        return area;
    };
    // An earthwork not yet in the list counts as the last of it.
    const std::size_t position = position_of(earthwork).value_or(earthworks_.size());
    double sum = 0.0;
    // The cheap tests come first, so that GEOS is asked only about neighbours whose box meets this
    // one. With net excavations at places 2 and 5 in the list, the one at 2 passes over the one at
    // 5, and the one at 5 takes the shared ground off.
    for (const std::size_t i : shape_indices()) {
        const EarthworkMeasurement& other = earthworks_[i];
        const QString& kind = kind_key(i);
        if (kind != QLatin1String("stripping") && kind != QLatin1String("excavation"))
            continue;
        if (&other == &earthwork || other.id == earthwork.id)
            continue;
        // Ground that two net excavations share is taken off once: by the later of the two.
        if (kind == QLatin1String("excavation") && other.net && i > position)
            continue;
        if (other.pdf_path != earthwork.pdf_path || other.page_index != earthwork.page_index)
            continue;
        // The other counts with its drawn outline, not its widened one, so its points alone give a
        // sufficient box.
        const std::optional<ShapeBounds> box = point_bounds(other.points);
        if (!box || boxes_apart(*box, *own_box))
            continue;
        const double area = overlap_with(other);
        if (area > 0.0)
            sum += earthwork_finite(area * non_negative(average_depth(other)));
    }
    // Sorted by id for the search in the next call. Only neighbours met in this run are kept, so
    // entries of those that moved away drop out.
    std::stable_sort(now.begin(), now.end(),
                     [](const EarthworkShapeStore::Overlap& a, const EarthworkShapeStore::Overlap& b) {
                         return a.other < b.other;
                     });
    kept = std::move(now);
    return earthwork_finite(sum);
}

// Rewrites the record's results from its inputs and returns the gross volume before any deduction;
// lengths and areas return 0. The depth is input and output at once: one derived from the marks is
// stored with depth_from_levels set, so the next run derives it again instead of taking it as
// typed.
double EarthworkCalculator::recalculate_earthwork(EarthworkMeasurement& earthwork) const
{
    earthwork.slope_backfill_value = 0.0;
    // A depth that is no number measures as none, and is stored so.
    if (!std::isfinite(earthwork.depth))
        earthwork.depth = 0.0;
    const QString kind = earthwork_key(earthwork.kind);
    const double pxpm = scale(earthwork);
    // Pipes and cables are measured by length and roads by area. They leave before the volume
    // part, with the unit reset to the default of their kind and no deduction.
    if (kind == QLatin1String("pipe") || kind == QLatin1String("cable")) {
        earthwork.unit = earthwork_default_unit_for_kind(kind, unit_system_);
        earthwork.deducted = 0.0;
        earthwork.value = earthwork_length_m(earthwork, pxpm);
        return 0.0;
    }
    if (kind == QLatin1String("road")) {
        earthwork.unit = earthwork_default_unit_for_kind(kind, unit_system_);
        earthwork.deducted = 0.0;
        earthwork.depth = 0.0;
        earthwork.value = earthwork_area_m2(earthwork, pxpm);
        return 0.0;
    }
    const bool mark = earthwork_is_level_mark_kind(kind);
    const double area = mark ? 0.0 : earthwork_area_m2(earthwork, pxpm);
    double gross = 0.0;
    const bool volume_kind = kind == QLatin1String("stripping") || kind == QLatin1String("excavation") ||
                             kind == QLatin1String("fill");
    // In a level mode the sampled average replaces the stored depth, so that later readers of the
    // record, average_depth among them, get the depth that belongs to the levels.
    if (earthwork_level_depth_mode(earthwork)) {
        const DepthVolume result = excavation_depth_volume(earthwork);
        gross = result.volume;
        earthwork.depth = result.average_depth;
    } else {
        const double d = non_negative(earthwork.depth);
        // A depth once derived from the levels follows them; a depth typed in stays.
        const bool derive = d == 0.0 || (earthwork.depth_from_levels && volume_kind);
        if (!derive) {
            // An excavation needs its bottom offset and slopes in the volume; for the others area
            // times depth is all.
            gross = kind == QLatin1String("excavation") ? excavation_gross_volume(earthwork, d) : area * d;
        } else if (volume_kind && area > 0.0) {
            // The depth is the sampled cut or fill spread over the whole area: 24 m³ over 80 m² is
            // 0.3 m. Stripping and fill keep the sampled volume itself, while an excavation puts
            // the depth through the gross volume to bring in its offset and slopes.
            const FormationVolumes surface = surface_volume(earthwork);
            if (surface.sampled_area > 0.0) {
                if (kind == QLatin1String("excavation")) {
                    earthwork.depth = earthwork_finite(surface.cut / area);
                    gross = excavation_gross_volume(earthwork, earthwork.depth);
                } else if (kind == QLatin1String("stripping")) {
                    gross = surface.cut;
                    earthwork.depth = earthwork_finite(surface.cut / area);
                } else {
                    gross = surface.fill;
                    earthwork.depth = earthwork_finite(surface.fill / area);
                }
                // Set only after a surface was really sampled, so an earthwork on a page without
                // marks is not newly flagged as following them.
                earthwork.depth_from_levels = true;
            }
        }
    }
    gross = non_negative(gross);
    take_deduction(earthwork, kind, gross);
    return gross;
}

// The short way for a record whose own inputs are unchanged: the gross volume is passed in, and
// only the part that hangs on its neighbours is done again. The resets match those in
// recalculate_earthwork and are needed because take_deduction writes the backfill value only when
// there is one.
void EarthworkCalculator::recalculate_deduction(EarthworkMeasurement& earthwork, double gross) const
{
    earthwork.slope_backfill_value = 0.0;
    if (!std::isfinite(earthwork.depth))
        earthwork.depth = 0.0;
    take_deduction(earthwork, earthwork_key(earthwork.kind), gross);
}

void EarthworkCalculator::take_deduction(EarthworkMeasurement& earthwork, const QString& kind,
                                         double gross) const
{
    double sum = 0.0;
    if (earthwork.net && kind == QLatin1String("excavation"))
        sum = net_deduction(earthwork);
    // The deduction is held to the gross volume, so the value does not fall below zero: gross 40
    // with 55 to take off gives deducted 40 and value 0. Value and deducted add up to the gross
    // volume, which earthwork_average_depth relies on.
    earthwork.deducted = std::min(gross, non_negative(sum));
    earthwork.value = std::max(0.0, gross - earthwork.deducted);
    // The backfill is reported beside the result and changes neither value nor deducted. It reads
    // the record's depth, so the caller has to store the final depth before it calls this.
    if (kind == QLatin1String("excavation") && earthwork.slope_backfill) {
        const double depth = non_negative(earthwork.depth);
        const double run = earthwork_slope_run_m(depth, clamped_angle(earthwork.slope_angle));
        if (!earthwork_effective_slope_segments(earthwork).empty() && run > 0.0)
            earthwork.slope_backfill_value = selected_slope_volume(earthwork, depth, run);
    }
}

std::map<QString, double> EarthworkCalculator::road_effects(const EarthworkMeasurement& road) const
{
    std::map<QString, double> effects;
    if (earthwork_key(road.kind) != QLatin1String("road") || road.subcomponents.empty())
        return effects;
    // A road's effects are asked for by every row that deducts near it; they depend on its outline,
    // rows and page only (the marks stay while the calculator lives).
    const auto cached = road_effects_.find(road.id);
    // The id finds the entry and the compared fields confirm it. Rows or an outline edited since
    // then fail the test, and the entry is computed again and overwritten.
    if (cached != road_effects_.end() && cached->second.points == road.points &&
        cached->second.rows == road.subcomponents && cached->second.pdf_path == road.pdf_path &&
        cached->second.page_index == road.page_index)
        return cached->second.effects;
    effects = compute_road_effects(road);
    road_effects_[road.id] =
        RoadEffects{road.points, road.subcomponents, road.pdf_path, road.page_index, effects};
    return effects;
}

// Gives the cut or fill under a road as a depth over its whole area, if its rows ask for that
// formation work: 30 m³ of cut on 120 m² is 0.25 m. A road without such rows returns before any
// sampling, and a side that comes to nothing gets no entry in the map.
std::map<QString, double> EarthworkCalculator::compute_road_effects(const EarthworkMeasurement& road) const
{
    std::map<QString, double> effects;
    std::set<QString> methods;
    for (const Json& row : road.subcomponents) {
        if (row.is_object())
            methods.insert(earthwork_method_key(json_string(row, "calculation_method")));
    }
    const auto any_of = [&methods](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (methods.contains(QString::fromLatin1(name)))
                return true;
        }
        return false;
    };
    const bool wants_cut = any_of({"formationexcavation", "formation_excavation", "formationexcavationroad",
                                   "roadformationexcavation", "formationexcavation(road)"});
    const bool wants_fill = any_of(
        {"formationfill", "formation_fill", "formationfillroad", "roadformationfill", "formationfill(road)"});
    if (!wants_cut && !wants_fill)
        return effects;
    const FormationVolumes volumes =
        formation_volume(road, _earthwork_build_up_thickness(road.subcomponents));
    const double area = earthwork_area_m2(road, scale(road));
    if (!(area > 0.0))
        return effects;
    if (wants_cut && volumes.cut > 0.0)
        effects[QStringLiteral("excavation")] = earthwork_finite(volumes.cut / area);
    if (wants_fill && volumes.fill > 0.0)
        effects[QStringLiteral("fill")] = earthwork_finite(volumes.fill / area);
    return effects;
}

// Totals, for one sub-row, what each deducted kind takes off, in the measure its calculation
// method calls for: volume, area times thickness or bare area. For a line the base is its length
// inside the other earthwork, multiplied by width and, if the method has it, height. Nothing is
// written to the earthwork or the row.
std::map<QString, double> EarthworkCalculator::net_deduction_breakdown(const EarthworkMeasurement& earthwork,
                                                                       const SubComponent& row,
                                                                       const QString& mode) const
{
    std::map<QString, double> totals;
    const std::vector<QString> wanted = earthwork_deduction_kinds(mode);
    if (wanted.empty())
        return totals;
    const auto is_wanted = [&wanted](const QString& kind) {
        return std::find(wanted.begin(), wanted.end(), kind) != wanted.end();
    };
    const QString method = earthwork_method_key(row.calculation_method);
    const double thickness = earthwork_finite(row.parameter(QStringLiteral("thickness")).value_or(0.0));
    const double width = earthwork_finite(row.parameter(QStringLiteral("width")).value_or(0.0));
    const double height = earthwork_finite(row.parameter(QStringLiteral("height")).value_or(0.0));
    const double offset = earthwork_finite(row.parameter(QStringLiteral("offset")).value_or(0.0));
    const QString own_kind = earthwork_key(earthwork.kind);
    const bool line = earthwork_is_line_kind(own_kind);
    const double pxpm = scale(earthwork);
    // This side's shape is the same against every other earthwork: built once, and its box turns
    // away the far ones before any overlay is made.
    std::optional<Shape> own;
    if (!line)
        own = earthwork_shape_with_offset(earthwork, pxpm, offset, own_kind == QLatin1String("excavation"));
    // A line has no area, so its points give the box and own stays empty. The area part further
    // down reads *own and is reached only by earthworks that are no line and have a shape.
    const std::optional<ShapeBounds> own_box =
        line ? point_bounds(earthwork.points) : (own ? shape_bounds(*own) : std::nullopt);
    if (!(pxpm > 0.0) || !own_box)
        return totals;
    for (const std::size_t i : shape_indices()) {
        const EarthworkMeasurement& other = earthworks_[i];
        const QString& kind = kind_key(i);
        // A road is let through whatever kinds the mode names, because its formation may count as
        // excavation or fill.
        const bool road = kind == QLatin1String("road");
        if (!road && !is_wanted(kind))
            continue;
        if (&other == &earthwork || other.id == earthwork.id)
            continue;
        if (other.pdf_path != earthwork.pdf_path || other.page_index != earthwork.page_index)
            continue;
        std::optional<ShapeBounds> box = point_bounds(other.points);
        if (!box)
            continue;
        if (line && kind == QLatin1String("excavation")) {
            // A line is measured inside the other's calculation shape, which its slopes widen.
            const double grow =
                earthwork_top_offset_m(other.bottom_offset,
                                       earthwork_slope_run_m(other.depth, other.slope_angle)) *
                pxpm;
            box->min_x -= grow;
            box->min_y -= grow;
            box->max_x += grow;
            box->max_y += grow;
        }
        if (boxes_apart(*box, *own_box))
            continue;
        // Each kind comes with an optional depth. An empty one means that the other earthwork's
        // average depth applies, while a road's effects bring their own. The none_of test keeps a
        // kind from being entered, and so deducted, twice for one neighbour.
        std::vector<std::pair<QString, std::optional<double>>> kinds;
        if (is_wanted(kind))
            kinds.emplace_back(kind, std::nullopt);
        if (road) {
            for (const auto& effect : road_effects(other)) {
                const QString& effect_kind = effect.first;
                if (is_wanted(effect_kind) && std::none_of(kinds.begin(), kinds.end(), [&](const auto& k) {
                        return k.first == effect_kind;
                    }))
                    kinds.emplace_back(effect_kind, effect.second);
            }
        }
        if (kinds.empty())
            continue;
        if (line) {
            const double length = earthwork_overlap_length_m(earthwork, other, pxpm);
            double amount = 0.0;
            // 8 m of line inside the other earthwork with width 0.6 and height 0.5 come to 2.4 m³;
            // without the height the same line gives 4.8 m².
            if (method == QLatin1String("length*width*height") && width > 0.0 && height > 0.0)
                amount = length * width * height;
            else if (method == QLatin1String("length*width") && width > 0.0)
                amount = length * width;
            for (const auto& entry : kinds) {
                if (amount > 0.0)
                    totals[entry.first] += earthwork_finite(amount);
            }
            continue;
        }
        const double area = footprint_overlap_m2(*own, other, pxpm);
        if (!(area > 0.0))
            continue;
        for (const auto& [entry_kind, road_depth] : kinds) {
            double amount = 0.0;
            // A road effect of 0.25 m over 12 m² of shared ground comes to 3 m³. A row without a
            // method is measured as a bare area.
            if (volume_like(method))
                amount = road_depth ? area * *road_depth : area * non_negative(average_depth(other));
            else if (method == QLatin1String("area*thickness") && thickness > 0.0)
                amount = area * thickness;
            else if (method == QLatin1String("area") || method.isEmpty())
                amount = area;
            amount = earthwork_finite(amount);
            if (amount > 0.0)
                totals[entry_kind] += amount;
        }
    }
    for (auto it = totals.begin(); it != totals.end();) {
        if (!(it->second > 0.0))
            it = totals.erase(it);
        else
            ++it;
    }
    return totals;
}

namespace {

// Every field the recalculation reads of the record, the stored depth among them (a derived depth
// is read back by the next pass), but not what it writes.
void mix_fields(KeyMixer& key, const EarthworkMeasurement& e)
{
    // A field that the recalculation starts to read has to be added here as well, or an edit to it
    // would leave the old result in place.
    key.mix(static_cast<std::size_t>(e.id));
    key.text(e.kind);
    key.text(e.pdf_path);
    key.mix(static_cast<std::size_t>(e.page_index));
    key.points(e.points);
    for (const double v : {e.existing_level, e.planned_level, e.depth, e.bottom_level, e.below_planned,
                           e.bottom_offset, e.slope_angle})
        key.number(v);
    key.text(e.depth_mode);
    key.mix(e.depth_from_levels);
    key.mix(e.slope_backfill);
    key.mix(e.net);
    key.mix(e.slope_segments.size());
    for (const int side : e.slope_segments)
        key.mix(static_cast<std::size_t>(side));
}

// kind: the earthwork's kind as compared.
bool reads_levels(const EarthworkMeasurement& e, const QString& kind)
{
    if (kind == QLatin1String("excavation") && earthwork_level_depth_mode(e))
        return true;
    const bool volume_kind = kind == QLatin1String("stripping") || kind == QLatin1String("excavation") ||
                             kind == QLatin1String("fill");
    // Has to agree with the test for a derived depth in recalculate_earthwork. A case missing here
    // would keep a stored result after the marks had moved.
    return volume_kind && (!(earthwork_finite(e.depth) > 0.0) || e.depth_from_levels);
}

// The same two conditions as in take_deduction. They decide whether a neighbours' key is needed
// for the record at all.
bool deducts_neighbours(const EarthworkMeasurement& e, const QString& kind)
{
    return e.net && kind == QLatin1String("excavation");
}

using PageKey = std::pair<QString, int>;

// The marks of each page, in list order, as one key: their order, not their places among the other
// earthworks, which a deletion of those moves without changing any level model.
// kinds: the list's kinds as compared.
std::map<PageKey, std::size_t> mark_keys(const std::vector<EarthworkMeasurement>& list,
                                         const std::vector<QString>& kinds)
{
    std::map<PageKey, KeyMixer> mixers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EarthworkMeasurement& e = list[i];
        if (!earthwork_is_level_mark_kind(kinds[i]))
            continue;
        // One mixer for each page, so a mark changed on one page leaves the results on the others
        // reusable.
        KeyMixer& key = mixers[{e.pdf_path, e.page_index}];
        key.text(e.kind);
        key.points(e.points);
        key.number(e.existing_level);
        key.number(e.planned_level);
    }
    std::map<PageKey, std::size_t> keys;
    for (const auto& [page, key] : mixers)
        keys[page] = key.seed;
    return keys;
}

// The strippings and excavations of each page with their point boxes, in list order: what a net
// excavation may deduct. Points do not change during a pass.
struct Deductible
{
    std::size_t index = 0;
    bool net_excavation = false;
    ShapeBounds box;
};
using DeductiblesByPage = std::map<PageKey, std::vector<Deductible>>;

// Applies the same kinds and the same box as net_deduction, once for the whole pass, so that
// neighbours_key need not walk the full list for each record.
DeductiblesByPage deductibles(const std::vector<EarthworkMeasurement>& list,
                              const std::vector<QString>& kinds)
{
    DeductiblesByPage pages;
    for (std::size_t j = 0; j < list.size(); ++j) {
        const EarthworkMeasurement& other = list[j];
        const QString& kind = kinds[j];
        if (kind != QLatin1String("stripping") && kind != QLatin1String("excavation"))
            continue;
        const std::optional<ShapeBounds> box = point_bounds(other.points);
        if (!box)
            continue;
        pages[{other.pdf_path, other.page_index}].push_back(
            {j, kind == QLatin1String("excavation") && other.net, *box});
    }
    return pages;
}

// Hashes what net_deduction would read of the neighbours within reach, which is the box of the
// widened shape. The selection has to mirror the one made there: a neighbour used there but left
// out here could change without the result being renewed. The scale is not mixed in, since
// neighbours on the same drawing share it with the record, whose own key holds it.
std::size_t neighbours_key(const std::vector<EarthworkMeasurement>& list, const DeductiblesByPage& pages,
                           std::size_t position, const std::optional<ShapeBounds>& reach)
{
    KeyMixer key;
    // Without a box net_deduction takes off nothing, so the bare seed is the right key whatever
    // lies around.
    if (!reach)
        return key.seed;
    const EarthworkMeasurement& own = list[position];
    const auto page = pages.find({own.pdf_path, own.page_index});
    if (page == pages.end())
        return key.seed;
    for (const Deductible& candidate : page->second) {
        const std::size_t j = candidate.index;
        // A later net excavation takes the shared ground itself: nothing of it is read.
        if (j == position || (candidate.net_excavation && j > position) || boxes_apart(candidate.box, *reach))
            continue;
        const EarthworkMeasurement& other = list[j];
        // Which of them stand before it, not where: an earthwork deleted elsewhere moves them all.
        key.mix(j > position);
        mix_fields(key, other);
        // earthwork_average_depth falls back on value plus deducted when there is no depth, so
        // both belong in the key.
        key.number(other.value);
        key.number(other.deducted);
    }
    return key.seed;
}

// The order a pass computes the list in. A net excavation takes off the depth of the strippings
// and excavations under it, wherever they stand in the list, and the ground it shares with an
// earlier net excavation: so every other earthwork comes first, in list order, and then the net
// excavations in theirs. In plain list order a net excavation above a pit whose depth follows the
// levels would read that pit's depth of the pass before, and a second pass would give another
// figure.
std::vector<std::size_t> pass_order(const std::vector<EarthworkMeasurement>& list,
                                    const std::vector<QString>& kinds)
{
    std::vector<std::size_t> order;
    order.reserve(list.size());
    // For a stripping, a net excavation, a fill and another net excavation, in that order in the
    // list, the pass runs 0, 2, 1, 3.
    std::vector<std::size_t> nets;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].net && kinds[i] == QLatin1String("excavation"))
            nets.push_back(i);
        else
            order.push_back(i);
    }
    order.insert(order.end(), nets.begin(), nets.end());
    return order;
}

} // namespace

// The values are given by position. Four numbers stand in a row, so a swapped pair would still
// compile.
EarthworkResults EarthworkResults::of(const EarthworkMeasurement& earthwork)
{
    return {earthwork.value,
            earthwork.deducted,
            earthwork.depth,
            earthwork.slope_backfill_value,
            earthwork.depth_from_levels,
            earthwork.unit};
}

// Writes back the same fields that of() takes, so that a reused record ends up as a recalculation
// would leave it. A result field added to one has to be added to the other and to same_as.
void EarthworkResults::put_into(EarthworkMeasurement& earthwork) const
{
    earthwork.value = value;
    earthwork.deducted = deducted;
    earthwork.depth = depth;
    earthwork.slope_backfill_value = slope_backfill_value;
    earthwork.depth_from_levels = depth_from_levels;
    earthwork.unit = unit;
}

// Compares the bytes of the numbers: a NaN equals the same NaN here, which == would deny, while
// 0.0 and -0.0 differ.
bool EarthworkResults::same_as(const EarthworkMeasurement& earthwork) const
{
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return same(value, earthwork.value) && same(deducted, earthwork.deducted) &&
           same(depth, earthwork.depth) && same(slope_backfill_value, earthwork.slope_backfill_value) &&
           depth_from_levels == earthwork.depth_from_levels && unit == earthwork.unit;
}

// Recalculates the whole list in place. Without a cache every record is computed. With one, a
// record is reused when its own key and, for a net excavation, its neighbours' key match the last
// pass. Level models and shapes are shared through the same cache, so a record that must be
// computed again can still save the geometry that did not change.
void earthwork_full_pass(std::vector<EarthworkMeasurement>& earthworks,
                         std::function<double(const QString&)> scale_of, const QString& unit_system,
                         EarthworkPassCache* cache)
{
    EarthworkCalculator calculator(earthworks, scale_of, unit_system);
    const QString volume_unit = earthwork_default_unit_for_kind(QStringLiteral("excavation"), unit_system);
    // The kinds as compared, once for the pass: the steps below each read every one of them, and
    // no step changes a kind.
    std::vector<QString> kinds;
    kinds.reserve(earthworks.size());
    for (const EarthworkMeasurement& e : earthworks)
        kinds.push_back(earthwork_key(e.kind));
    const std::vector<std::size_t> order = pass_order(earthworks, kinds);
    if (cache == nullptr) {
        for (const std::size_t i : order) {
            EarthworkMeasurement& earthwork = earthworks[i];
            normalize_default_earthwork_deduction_modes(earthwork);
            calculator.recalculate_earthwork(earthwork);
            sync_earthwork_slope_backfill_row(earthwork, volume_unit);
        }
        return;
    }
    // The shared stores have to be handed over before the first calculation, which looks for kept
    // surfaces and shapes in them.
    calculator.share_level_models(&cache->levels_);
    calculator.share_shapes(&cache->shapes_);
    // Both tables are made once, before the loop. That holds because the pass writes results and
    // sub-rows only: no step moves a point, a mark's level, a net flag or a page.
    const std::map<PageKey, std::size_t> marks = mark_keys(earthworks, kinds);
    const DeductiblesByPage pages = deductibles(earthworks, kinds);
    // Ids met in this pass, in list order: of two records with one id the second is always
    // computed. Entries of ids no longer in the list go at its end.
    std::unordered_set<int> seen;
    seen.reserve(earthworks.size());
    std::vector<char> first_of_ids(earthworks.size(), 0);
    for (std::size_t i = 0; i < earthworks.size(); ++i)
        first_of_ids[i] = seen.insert(earthworks[i].id).second ? 1 : 0;
    cache->recomputed_ = 0;
    const auto own_key = [&](std::size_t i, const QString& kind) {
        const EarthworkMeasurement& e = earthworks[i];
        // Not the record's place in the list: only a net excavation's result hangs on it, through
        // the neighbours before and after it, which its neighbours' key holds.
        KeyMixer key;
        mix_fields(key, e);
        key.number(calculator.scale(e));
        key.text(unit_system);
        if (reads_levels(e, kind)) {
            // A page without marks mixes in 0, so the first mark placed on it changes the key and
            // renews the records that read levels.
            const auto it = marks.find({e.pdf_path, e.page_index});
            key.mix(it == marks.end() ? 0 : it->second);
        }
        return key.seed;
    };
    for (const std::size_t i : order) {
        EarthworkMeasurement& earthwork = earthworks[i];
        // Runs for reused records too, because the key does not cover the sub-rows: a matching key
        // says nothing about whether they are up to date.
        normalize_default_earthwork_deduction_modes(earthwork);
        const QString& kind = kinds[i];
        const std::size_t before = own_key(i, kind);
        // Two records with one id share no result: the second is always computed.
        const bool first_of_id = first_of_ids[i] != 0;
        const auto found = cache->entries_.find(earthwork.id);
        const bool own_same =
            first_of_id && found != cache->entries_.end() && found->second.own_key == before;
        bool reuse = own_same;
        // The neighbours are hashed within the stored reach. The own key has matched, so the
        // widened shape is the same, and no geometry is built for a record that is reused. Thanks
        // to pass_order the neighbours that count here already hold their results of this pass.
        if (reuse && deducts_neighbours(earthwork, kind))
            reuse = found->second.neighbours_key == neighbours_key(earthworks, pages, i, found->second.reach);
        if (reuse) {
            found->second.results.put_into(earthwork);
        } else {
            // Its own inputs as they were, only its neighbours moved: its gross volume stands.
            double gross = 0.0;
            if (own_same) {
                gross = found->second.gross;
                calculator.recalculate_deduction(earthwork, gross);
            } else {
                gross = calculator.recalculate_earthwork(earthwork);
            }
            ++cache->recomputed_;
            EarthworkPassCache::Entry entry;
            // The key of what the record now holds: the next pass starts from it.
            entry.own_key = own_key(i, kind);
            // Taken after the calculation, because the widened shape depends on the depth the
            // record holds now. net_deduction has usually just built that shape, so it comes from
            // the store.
            if (deducts_neighbours(earthwork, kind)) {
                entry.reach = calculator.calculation_bounds(earthwork);
                entry.neighbours_key = neighbours_key(earthworks, pages, i, entry.reach);
            }
            entry.gross = gross;
            entry.results = EarthworkResults::of(earthwork);
            if (first_of_id)
                cache->entries_[earthwork.id] = std::move(entry);
        }
        // Only an excavation keeps a backfill row.
        if (kind == QLatin1String("excavation"))
            sync_earthwork_slope_backfill_row(earthwork, volume_unit);
    }
    // Every id in the list has an entry by now, so equal counts mean equal sets and the sweep can
    // be skipped.
    if (cache->entries_.size() != seen.size()) {
        for (auto it = cache->entries_.begin(); it != cache->entries_.end();)
            it = seen.count(it->first) > 0 ? std::next(it) : cache->entries_.erase(it);
    }
    cache->shapes_.keep_only(seen);
}

} // namespace kelvoran
