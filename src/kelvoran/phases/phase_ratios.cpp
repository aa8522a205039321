/*
 * Works out what share, from 0 to 1, of a measurement lies inside a phase: walls and lines by
 * length, area kinds by area, counts by their points. One path measures a single pair directly.
 * The other handles whole lists: it groups measurements by page, keeps their geometry between
 * phases, and settles the plain cases with bounding boxes and a prepared shape before it pays for
 * an overlay. The two paths state the share rules partly in separate code, so a change to a rule
 * has to be made in both to keep their results alike.
 */
#include "kelvoran/phases/phase_ratios.h"

#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/phase_record.h"

#include <QSet>

#include <map>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// An inside length up to this counts as none, so a wall that only touches the outline goes on to
// the test with the grown phase.
constexpr double kInsideEpsilon = 1e-09;
// A wall drawn along a phase edge is found by growing the phase at least this far.
constexpr double kMinWallGrow = 3.0;

double clamp_share(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// The quotient is returned as it comes; the callers clamp it.
double length_share(const PointList& points, const Shape& shape)
{
    const double length = polyline_length(points);
    if (!(length > 0.0))
        return 0.0;
    return polyline_length_inside(shape, points).value_or(0.0) / length;
}

// The phase as drawn is tried first, and growing is only for a wall with nothing inside it. A wall
// of 10 units with 2 inside therefore gets 0.2, not the larger share it would have in the grown
// phase.
double wall_share(const Measurement& m, const Shape& shape, const WallShareContext& wall)
{
    if (m.points.size() < 2)
        return 0.0;
    const double length = polyline_length(m.points);
    if (!(length > 0.0))
        return 0.0;
    const double inside = polyline_length_inside(shape, m.points).value_or(0.0);
    if (inside > kInsideEpsilon)
        return clamp_share(inside / length);

    // Half the wall's thickness in drawing units, but at least the minimum: 0.3 m at a scale of 50
    // gives 0.3 * 50 * 0.5 = 7.5, while 0.1 m gives 2.5 and stays at 3. Without a scale or
    // thickness the minimum stands.
    double grow = kMinWallGrow;
    if (wall.scale > 0.0 && wall.thickness_m > 0.0)
        grow = std::max(grow, wall.thickness_m * wall.scale * 0.5);
    if (const std::optional<Shape> grown = grow_shape(shape, grow)) {
        const double near = polyline_length_inside(*grown, m.points).value_or(0.0);
        if (near > kInsideEpsilon)
            return clamp_share(near / length);
    }
    return clamp_share(inside / length);
}

// A measurement that forms no polygon, such as one of two points, is shared by the length of its
// line instead.
double area_share(const Measurement& m, const Shape& shape)
{
    if (const std::optional<Shape> polygon = measurement_polygon_shape(m)) {
        const double area = polygon->area();
        if (!(area > 0.0))
            return 0.0;
        const std::optional<Shape> inside = shape_intersection(*polygon, shape);
        return inside ? clamp_share(inside->area() / area) : 0.0;
    }
    if (m.points.size() >= 2)
        return clamp_share(length_share(m.points, shape));
    return 0.0;
}

// Three of four points inside give 0.75. The early return for an empty list keeps the division
// from meeting zero.
double count_share(const Measurement& m, const Shape& shape)
{
    if (m.points.empty())
        return 0.0;
    const auto inside = std::count_if(m.points.begin(), m.points.end(),
                                      [&](const Point& p) { return shape_covers_point(shape, p); });
    return static_cast<double>(inside) / static_cast<double>(m.points.size());
}

// Matched with exact case. A type that is neither listed here nor Wall, Linear or Count ends with
// a share of 0.
bool is_area_type(const QString& typ)
{
    static const QSet<QString> types{QStringLiteral("Area"), QStringLiteral("Facade"), QStringLiteral("Roof"),
                                     QStringLiteral("Volume"), QStringLiteral("Cutout")};
    return types.contains(typ);
}

// A footprint thickness other than 0 wins over the item's plain thickness. Values that are not
// finite become 0, which the growing step reads as unknown.
WallShareContext wall_context(const Measurement& m, const std::vector<Item>& items,
                              const ScaleLookup& scale_for_key)
{
    WallShareContext wall;
    if (const Item* item = item_for_measurement(m, items)) {
        wall.thickness_m = item->footprint_thickness != 0.0 ? item->footprint_thickness : item->thickness;
        if (!std::isfinite(wall.thickness_m))
            wall.thickness_m = 0.0;
    }
    if (scale_for_key) {
        const double scale = scale_for_key(m.pdf_path);
        wall.scale = std::isfinite(scale) ? scale : 0.0;
    }
    return wall;
}

// What a share needs of a measurement beyond its points, built on first use and kept for the other
// phases of its page.
struct MeasurementGeometry
{
    bool built = false;
    // Stays false when no point is finite; the box then holds nothing to compare, and callers test
    // this first.
    bool has_box = false;
    ShapeBounds box;
    // Kept apart from the optional because a null polygon is a result too and must not be built
    // again for the next phase.
    bool polygon_built = false;
    std::optional<Shape> polygon;
    bool line_built = false;
    std::optional<Shape> line;
    bool wall_known = false;
    WallShareContext wall;
};

void build_box(const Measurement& m, MeasurementGeometry& g)
{
    if (g.built)
        return;
    g.built = true;
    for (const Point& p : m.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        if (!g.has_box) {
            g.box = {p.x, p.y, p.x, p.y};
            g.has_box = true;
            continue;
        }
        g.box.min_x = std::min(g.box.min_x, p.x);
        g.box.min_y = std::min(g.box.min_y, p.y);
        g.box.max_x = std::max(g.box.max_x, p.x);
        g.box.max_y = std::max(g.box.max_y, p.y);
    }
}

// The second box is widened by pad on each side, and touching counts as meeting: a box ending at x
// = 10 meets one starting at 13 with a pad of 3, but not with 2.
bool boxes_meet(const ShapeBounds& a, const ShapeBounds& b, double pad)
{
    return a.min_x <= b.max_x + pad && b.min_x - pad <= a.max_x && a.min_y <= b.max_y + pad &&
           b.min_y - pad <= a.max_y;
}

// The reference points into the cached record, so it is good only as long as that record stays in
// place.
const std::optional<Shape>& line_of(const Measurement& m, MeasurementGeometry& g)
{
    if (!g.line_built) {
        g.line_built = true;
        g.line = polyline_shape(m.points);
    }
    return g.line;
}

// A covered line counts 1 and a line that misses the phase 0 without an overlay; only lines that
// cross the outline are measured.
double prepared_length_share(const Measurement& m, MeasurementGeometry& g, const Shape& shape,
                             const PreparedShape& prepared)
{
    const double length = polyline_length(m.points);
    if (!(length > 0.0))
        return 0.0;
    const std::optional<Shape>& line = line_of(m, g);
    // With no line to test against the prepared shape, the length is measured directly.
    if (!line)
        return clamp_share(length_share(m.points, shape));
    if (prepared.covers(*line))
        return 1.0;
    if (!prepared.intersects(*line))
        return 0.0;
    return clamp_share(length_share(m.points, shape));
}

// The tests run from cheap to costly: boxes, then covers, then intersects, then the overlay. The
// prepared shape and the bounds must both come from the given shape, or a shortcut would
// contradict the overlay.
double prepared_share(const Measurement& m, MeasurementGeometry& g, const Shape& shape,
                      const PreparedShape& prepared, const ShapeBounds& bounds, const WallShareContext& wall)
{
    const QString& typ = m.typ;
    build_box(m, g);
    if (typ == QLatin1String("Count")) {
        if (m.points.empty())
            return 0.0;
        const auto inside = std::count_if(m.points.begin(), m.points.end(),
                                          [&](const Point& p) { return prepared.covers(p); });
        return static_cast<double>(inside) / static_cast<double>(m.points.size());
    }
    if (typ == QLatin1String("Wall")) {
        if (m.points.size() < 2)
            return 0.0;
        // Must reach at least as far as the growth in wall_share; a smaller value would let the
        // box test drop walls which that function would still count.
        double grow = kMinWallGrow;
        if (wall.scale > 0.0 && wall.thickness_m > 0.0)
            grow = std::max(grow, wall.thickness_m * wall.scale * 0.5);
        // Beyond the grown outline neither the line nor the grown phase holds any of it.
        if (!g.has_box || !boxes_meet(g.box, bounds, grow + 1.0))
            return 0.0;
        const std::optional<Shape>& line = line_of(m, g);
        // The length test keeps a wall whose points all coincide from counting as 1; wall_share
        // gives it 0.
        if (line && polyline_length(m.points) > 0.0 && prepared.covers(*line))
            return 1.0;
        return wall_share(m, shape, wall);
    }
    if (is_area_type(typ)) {
        if (!g.polygon_built) {
            g.polygon_built = true;
            g.polygon = measurement_polygon_shape(m);
        }
        if (g.polygon) {
            const double area = g.polygon->area();
            // Comes before the covers test, which could otherwise give a polygon without area a
            // full share.
            if (!(area > 0.0))
                return 0.0;
            // Area kinds are never grown, so boxes that lie apart already prove that nothing is
            // shared.
            if (!g.has_box || !boxes_meet(g.box, bounds, 0.0))
                return 0.0;
            if (prepared.covers(*g.polygon))
                return 1.0;
            if (!prepared.intersects(*g.polygon))
                return 0.0;
            const std::optional<Shape> inside = shape_intersection(*g.polygon, shape);
            return inside ? clamp_share(inside->area() / area) : 0.0;
        }
        // Without a polygon the share goes by length, as in area_share.
        if (m.points.size() < 2)
            return 0.0;
        if (!g.has_box || !boxes_meet(g.box, bounds, 0.0))
            return 0.0;
        return prepared_length_share(m, g, shape, prepared);
    }
    if (typ == QLatin1String("Linear")) {
        if (m.points.size() < 2)
            return 0.0;
        if (!g.has_box || !boxes_meet(g.box, bounds, 0.0))
            return 0.0;
        return prepared_length_share(m, g, shape, prepared);
    }
    return 0.0;
}

} // namespace

// Returns the first entry of that id, or null when the phase got none, as happens on a page
// without measurements or with an unusable outline. The pointer leads into ratios and ends with
// any change that moves its entries.
const PhaseShares* phase_shares(const PhaseRatios& ratios, int phase_id)
{
    const auto it = std::find_if(ratios.begin(), ratios.end(),
                                 [&](const PhaseShares& entry) { return entry.phase_id == phase_id; });
    return it == ratios.end() ? nullptr : &*it;
}

// Null is the single sign of a phase that cannot be measured: too few points, or a shape that is
// missing, empty or still invalid. The outline and earthwork code rely on it too.
std::optional<Shape> _phase_shape(const Phase& phase)
{
    if (phase.points.size() < 3)
        return std::nullopt;
    std::optional<Shape> shape = valid_polygon_shape(phase.points);
    if (!shape || shape->is_empty() || !shape->is_valid())
        return std::nullopt;
    return shape;
}

double _phase_ratio_for_measurement(const Measurement& measurement, const std::optional<Shape>& shape,
                                    const WallShareContext& wall)
{
    if (!shape)
        return 0.0;
    const QString& typ = measurement.typ;
    if (typ == QLatin1String("Wall"))
        return wall_share(measurement, *shape, wall);
    if (is_area_type(typ))
        return area_share(measurement, *shape);
    if (typ == QLatin1String("Linear"))
        return measurement.points.size() < 2 ? 0.0 : clamp_share(length_share(measurement.points, *shape));
    if (typ == QLatin1String("Count"))
        return count_share(measurement, *shape);
    return 0.0;
}

PhaseRatios compute_phase_ratios(const std::vector<Phase>& phases,
                                 const std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                 const ScaleLookup& scale_for_key)
{
    // The measurements of each page, in list order, with their geometry built once for all phases.
    std::map<std::pair<QString, int>, std::vector<std::size_t>> on_page;
    // Positions are kept instead of copies, since one index finds both the measurement and its
    // cached geometry.
    for (std::size_t i = 0; i < measurements.size(); ++i)
        on_page[{measurements[i].pdf_path, measurements[i].page_index}].push_back(i);
    // Sized once and never resized, so references into it hold through both loops.
    std::vector<MeasurementGeometry> geometry(measurements.size());

    PhaseRatios ratios;
    for (const Phase& phase : phases) {
        const auto page = on_page.find({phase.pdf_path, phase.page_index});
        if (page == on_page.end())
            continue;
        std::optional<Shape> shape = _phase_shape(phase);
        if (!shape)
            continue;
        const std::optional<ShapeBounds> bounds = shape_bounds(*shape);
        if (!bounds)
            continue;
        // Prepared once per phase, because the same shape is then tested against every measurement
        // of its page.
        const PreparedShape prepared(*shape);
        PhaseShares entry{phase.id, {}};
        entry.shares.reserve(page->second.size());
        for (const std::size_t index : page->second) {
            const Measurement& m = measurements[index];
            MeasurementGeometry& g = geometry[index];
            // Thickness and scale do not depend on the phase, so a wall looks them up only for the
            // first phase that reaches it.
            if (!g.wall_known) {
                g.wall_known = true;
                if (m.typ == QLatin1String("Wall"))
                    g.wall = wall_context(m, items, scale_for_key);
            }
            double share = 0.0;
            // A failure costs only this pair its share; the other measurements and phases go on.
            try {
                share = prepared_share(m, g, *shape, prepared, *bounds, g.wall);
            } catch (...) {
                share = 0.0;
            }
            // Zeros are stored as well, so an entry lists every measurement of its page in list
            // order.
            entry.shares.push_back({m.id, share});
        }
        if (!entry.shares.empty())
            ratios.push_back(std::move(entry));
    }
    return ratios;
}

} // namespace kelvoran
