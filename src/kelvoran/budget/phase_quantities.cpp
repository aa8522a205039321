/*
 * Works out how much of a measurement, and of the openings linked to a wall, belongs to a phase.
 * Shares come in as a map from measurement id to fraction; a wall's net value is its share of the
 * gross area less the openings that have a share and sit on a phase's part of the wall. That place
 * test projects the opening onto the wall line and compares the point with the phase outlines on
 * the wall's page. Outlines, shares in them and place results are kept after first use and not
 * refreshed here, so they reflect the phases and measurements as they were then.
 */
#include "kelvoran/budget/phase_quantities.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/openings/opening_wall_band.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

using namespace budget_values;

namespace {

// Linked opening area up to this counts as none when a wall with an area snapshot is valued.
constexpr double kTiny = 1e-9;

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The point an opening is placed by: the centroid of its outline when it has one, else its first point.
std::optional<Point> reference_point(const Measurement& opening)
{
    if (opening.points.empty())
        return std::nullopt;
    if (opening.points.size() >= 3) {
        if (const std::optional<Shape> shape = valid_polygon_shape(opening.points)) {
            // A shape may have several parts, so their centroids are weighted by area: parts of
            // area 1 and 3 centred at x = 0 and x = 4 give x = 12 / 4 = 3. Holes do not reduce the
            // weight. Without a usable area the first point serves instead.
            double sum_area = 0.0, x = 0.0, y = 0.0;
            for (const Polygon& part : shape->polygons()) {
                const double area = std::abs(polygon_area(part.shell));
                const Point c = polygon_centroid(part.shell);
                sum_area += area;
                x += c.x * area;
                y += c.y * area;
            }
            if (sum_area > 0.0 && std::isfinite(x) && std::isfinite(y))
                return Point{x / sum_area, y / sum_area};
        }
    }
    const Point& first = opening.points.front();
    if (!finite_point(first))
        return std::nullopt;
    return first;
}

// Rings must repeat their first point at the end, because the edge from last to first is not added
// here. Without edges the result is infinite, which fails a check against a finite tolerance.
double distance_to_rings(const Point& p, const std::vector<PointList>& rings)
{
    double best = std::numeric_limits<double>::infinity();
    for (const PointList& ring : rings) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
            best = std::min(best, point_to_segment_distance(p, ring[i], ring[i + 1]));
    }
    return best;
}

// The pieces of the polyline that lie within `radius` of the centre.
std::vector<PointList> clip_to_disc(const PointList& line, const Point& centre, double radius)
{
    std::vector<PointList> pieces;
    const double r2 = radius * radius;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Point& a = line[i];
        const Point& b = line[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double fx = a.x - centre.x, fy = a.y - centre.y;
        // Puts a + t * (b - a) into the circle's equation and solves the quadratic for t. From
        // (0,0) to (10,0) with centre (4,0) and radius 1: qa = 100, qb = -80, qc = 15, disc = 400,
        // so t runs from 0.3 to 0.5 and the piece from (3,0) to (5,0).
        const double qa = dx * dx + dy * dy;
        // Skips a segment without length, which would divide by zero below, and NaN coordinates,
        // for which the negated test is true.
        if (!(qa > 0.0))
            continue;
        const double qb = 2.0 * (fx * dx + fy * dy);
        const double qc = fx * fx + fy * fy - r2;
        const double disc = qb * qb - 4.0 * qa * qc;
        if (!(disc > 0.0))
            continue;
        const double root = std::sqrt(disc);
        // Clamping to 0..1 keeps the cut on the segment. Where the line meets the disc only beyond
        // one of its ends, t1 does not exceed t0 and no piece is kept.
        const double t0 = std::max(0.0, (-qb - root) / (2.0 * qa));
        const double t1 = std::min(1.0, (-qb + root) / (2.0 * qa));
        if (!(t1 > t0))
            continue;
        pieces.push_back({{a.x + t0 * dx, a.y + t0 * dy}, {a.x + t1 * dx, a.y + t1 * dy}});
    }
    return pieces;
}

} // namespace

MeasurementRatios measurement_ratios(const PhaseShares& shares)
{
    // Shares are stored as given and clamped only when share_in reads them. If an id occurs twice,
    // the later entry wins.
    MeasurementRatios out;
    out.reserve(shares.shares.size());
    for (const MeasurementShare& entry : shares.shares)
        out[entry.measurement_id] = entry.share;
    return out;
}

// An id without an entry counts as outside the phase, so the map must hold the openings as well as
// the wall, or they are not deducted.
double share_in(const MeasurementRatios& ratios, int measurement_id)
{
    const auto it = ratios.find(measurement_id);
    return it == ratios.end() ? 0.0 : clamp01(it->second);
}

PhaseQuantities::PhaseQuantities(const QuantityEngine& engine)
    : engine_(engine)
{
}

double PhaseQuantities::wall_tolerance(const Measurement& wall) const
{
    // The band an opening is linked in: an opening the wall deducts is also on its part in a phase.
    return opening_wall_band(engine_.item_for(wall), engine_.scale_of(wall));
}

const std::vector<PhaseQuantities::Outline>& PhaseQuantities::outlines_on_page(const QString& pdf_path,
                                                                               int page_index) const
{
    const std::pair<QString, int> key{pdf_path, page_index};
    const auto found = outlines_.find(key);
    if (found != outlines_.end())
        return found->second;
    // A page without phases is stored as an empty list too, so its phases are not searched again.
    std::vector<Outline> outlines;
    const std::vector<Phase>& phases = engine_.state().phases;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const Phase& phase = phases[i];
        if (phase.pdf_path != pdf_path || phase.page_index != page_index)
            continue;
        // Counts attempts, including a phase whose shape cannot be made.
        ++outlines_built_;
        std::optional<Shape> shape = _phase_shape(phase);
        if (!shape)
            continue;
        Outline outline;
        outline.phase_index = static_cast<int>(i);
        for (const Polygon& part : shape->polygons()) {
            // Repeats the first point to close the ring for distance_to_rings: a shell of 4
            // corners becomes 5 points with 4 edges.
            PointList shell = part.shell;
            if (!shell.empty())
                shell.push_back(shell.front());
            outline.rings.push_back(std::move(shell));
            for (PointList hole : part.holes) {
                if (!hole.empty())
                    hole.push_back(hole.front());
                outline.rings.push_back(std::move(hole));
            }
        }
        // Moved only now, since the rings above are copied out of it.
        outline.shape = std::move(*shape);
        outlines.push_back(std::move(outline));
    }
    return outlines_.emplace(key, std::move(outlines)).first->second;
}

double PhaseQuantities::share_in_outline(const Outline& outline, const Measurement& m) const
{
    // Phase index in the upper 32 bits, measurement id in the lower: phase 2 and id 7 give
    // 0x0000000200000007. The cast to 32 bits without sign keeps a negative id from spilling into
    // the upper half.
    const std::uint64_t key =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(outline.phase_index)) << 32) |
        static_cast<std::uint32_t>(m.id);
    const auto found = shares_.find(key);
    if (found != shares_.end())
        return found->second;
    WallShareContext wall;
    if (m.typ == QLatin1String("Wall")) {
        if (const Item* item = engine_.item_for(m))
            wall.thickness_m = wall_footprint_width(*item);
        wall.scale = engine_.scale_of(m);
    }
    double share = 0.0;
    try {
        share = clamp01(_phase_ratio_for_measurement(m, outline.shape, wall));
    } catch (...) {
        // A failing geometry calculation counts as no share, and that 0 is stored, so the same
        // pair is not tried again.
        share = 0.0;
    }
    shares_.emplace(key, share);
    return share;
}

// Gathers what does not depend on the caller's shares. The result starts as regardless and stays
// so at each early return: with a wall of no length, a point that is not finite, no projection or
// no phases, the place cannot be judged, and the opening counts as on the part instead of dropping
// out of the deduction.
PhaseQuantities::OpeningOnWall PhaseQuantities::place_on_wall(const Measurement& wall,
                                                               const Measurement& opening) const
{
    OpeningOnWall placed;
    placed.regardless = true;
    if (wall.points.size() < 2 || !(fin(polyline_length(wall.points)) > 0.0))
        return placed;
    for (const Point& p : wall.points) {
        if (!finite_point(p))
            return placed;
    }
    const std::optional<Point> reference = reference_point(opening);
    if (!reference)
        return placed;
    const std::optional<Point> projection = project_point_onto_polyline(*reference, wall.points);
    if (!projection || !finite_point(*projection))
        return placed;
    if (engine_.state().phases.empty())
        return placed;
    placed.regardless = false;
    placed.projection = *projection;
    placed.tolerance = wall_tolerance(wall);
    return placed;
}

// True as soon as one outline on the wall's page passes: wall and opening both need a share in it,
// and the projection must lie inside it or almost on its edge. The shares used here come from the
// geometry, not from the caller's map.
bool PhaseQuantities::on_phase_part(const Measurement& wall, const Measurement& opening,
                                    const OpeningOnWall& placed) const
{
    const Point& projection = placed.projection;
    const double tolerance = placed.tolerance;
    // A twentieth of the band: a tolerance of 10 lets the projection lie up to 0.5 outside the
    // outline. The floor of 1e-6 leaves room for rounding when the band is tiny.
    const double near_outline = std::max(1e-6, 0.05 * tolerance);
    for (const Outline& outline : outlines_on_page(wall.pdf_path, wall.page_index)) {
        if (share_in_outline(outline, wall) <= 0.0 || share_in_outline(outline, opening) <= 0.0)
            continue;
        const bool covered = shape_covers_point(outline.shape, projection);
        const double to_outline = covered ? 0.0 : distance_to_rings(projection, outline.rings);
        if (!covered && !(to_outline <= near_outline))
            continue;
        // The wall's part inside this phase must pass near the projection.
        for (const PointList& piece : clip_to_disc(wall.points, projection, tolerance)) {
            if (polyline_length_inside(outline.shape, piece).value_or(0.0) > 0.0)
                return true;
        }
        // Else the wall line grown by the tolerance meets the outline near the projection: the
        // projection lies on the wall line, so the outline within the tolerance of it does.
        if (to_outline <= tolerance)
            return true;
    }
    return false;
}

bool PhaseQuantities::_opening_on_phase_wall_segment(const Measurement& wall, const Measurement& opening,
                                                     const MeasurementRatios& shares) const
{
    // A wall's note and its contexts ask the same pair again, each sub-component once: the
    // geometry is worked out once and only the shares are read every time.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(wall.id)) << 32) |
                              static_cast<std::uint32_t>(opening.id);
    auto found = on_wall_.find(key);
    if (found == on_wall_.end())
        found = on_wall_.emplace(key, place_on_wall(wall, opening)).first;
    OpeningOnWall& known = found->second;
    if (known.regardless)
        return true;
    if (share_in(shares, wall.id) <= 0.0 || share_in(shares, opening.id) <= 0.0)
        return false;
    // Runs once per pair, and only when both shares are above zero, so a wall outside the phase
    // costs no outline work. The shares are checked before this on each call, because the stored
    // answer serves callers with different maps.
    if (!known.tested) {
        known.on_part = on_phase_part(wall, opening, known);
        known.tested = true;
    }
    return known.on_part;
}

OpeningSummary PhaseQuantities::_phase_linked_opening_stats_for_wall(int wall_id,
                                                                     const MeasurementRatios& shares) const
{
    OpeningSummary stats;
    const ProjectState& state = engine_.state();
    const std::optional<std::size_t> wall_at = engine_.index().position_of(state.measurements, wall_id);
    // An unknown wall id leaves this null; openings linked to that id are then counted by their
    // share alone.
    const Measurement* wall = wall_at ? &state.measurements[*wall_at] : nullptr;
    for (const std::size_t at : engine_.index().openings_of_parent(wall_id)) {
        // Positions come from the index and may lie past the end of a list that has become shorter
        // since.
        if (at >= state.measurements.size())
            continue;
        const Measurement& opening = state.measurements[at];
        // An opening cannot be its own parent.
        if (opening.id == wall_id || opening.opening_kind.isEmpty())
            continue;
        const double share = share_in(shares, opening.id);
        if (share <= 0.0)
            continue;
        if (wall && !_opening_on_phase_wall_segment(*wall, opening, shares))
            continue;
        // An opening partly in the phase counts as one but adds only its share of the area: 2.0 at
        // a share of 0.25 gives count 1 and area 0.5.
        ++stats.count;
        add_finite(stats.area, std::max(0.0, fin(opening_area_val(opening))) * share);
    }
    return stats;
}

double PhaseQuantities::_phase_linked_opening_area_for_wall(int wall_id,
                                                            const MeasurementRatios& shares) const
{
    return _phase_linked_opening_stats_for_wall(wall_id, shares).area;
}

// Figures for the whole measurement without regard to phases: the area comes from the engine, only
// the count is settled here.
OpeningSummary PhaseQuantities::_linked_opening_stats(int measurement_id) const
{
    OpeningSummary stats;
    stats.area = std::max(0.0, fin(engine_._linked_opening_area(measurement_id)));
    const ProjectState& state = engine_.state();
    const MeasurementIndex& index = engine_.index();
    // The index counted them over this list, unless the list changed its length since.
    if (index.indexed_size() == state.measurements.size()) {
        stats.count = index.other_openings_of_parent(measurement_id);
        return stats;
    }
    for (const std::size_t at : index.openings_of_parent(measurement_id)) {
        if (at < state.measurements.size() && state.measurements[at].id != measurement_id)
            ++stats.count;
    }
    return stats;
}

OpeningSummary PhaseQuantities::_linked_opening_stats_for_phase(int measurement_id,
                                                                const MeasurementRatios& shares) const
{
    return _phase_linked_opening_stats_for_wall(measurement_id, shares);
}

// Scales the effective value by the share, except for walls, whose openings are deducted by their
// own shares. A gross area of 20 at share 0.5 is 10, and an opening of 2 lying wholly in the phase
// leaves 8, not half of 18.
double PhaseQuantities::_phase_effective_measurement_value(const Measurement& m, double share,
                                                           const MeasurementRatios& shares) const
{
    const double s = clamp01(share);
    const Item* item = engine_.item_for(m);
    const auto plain = [&] { return fin(fin(engine_._effective_measurement_value(m)) * s); };
    if (!item || item->typ != QLatin1String("Wall"))
        return plain();
    try {
        const MeasurementContext ctx = engine_._measurement_context_single(m);
        const double gross = std::max(0.0, fin(ctx.wall_area_gross.value_or(ctx.wall_area))) * s;
        double net = 0.0;
        if (has_wall_area_snapshot(m)) {
            // A finish layer counts the openings of the wall it was offset from.
            const int source = m.offset_source_mid && *m.offset_source_mid > 0 ? *m.offset_source_mid : m.id;
            // The place test reads the source wall's share from the map, so that wall needs an
            // entry there besides the share passed in for this measurement.
            const double openings = _phase_linked_opening_area_for_wall(source, shares);
            // The opening area already holds the openings' shares and is not multiplied by s
            // again. When no linked opening counts, the context's own net area is used, scaled by
            // the wall's share.
            net = openings > kTiny ? std::max(0.0, gross - openings)
                                   : std::max(0.0, fin(ctx.wall_area_net.value_or(ctx.wall_area))) * s;
        } else {
            net = std::max(0.0, gross - _phase_linked_opening_area_for_wall(m.id, shares));
        }
        const double area = item->wall_use_net ? net : gross;
        // Volume is area times footprint width, so 8 at a width of 0.2 gives 1.6. Without a width
        // the result is 0 instead of an area passed off as a volume.
        if (engine_.item_in_volume_unit(*item)) {
            const double width = wall_footprint_width(*item);
            return width > 0.0 ? fin(area * width) : 0.0;
        }
        return fin(area);
    } catch (...) {
        // When the wall's context or areas cannot be worked out, its effective value times the
        // share is used, as for other types.
        return plain();
    }
}

} // namespace kelvoran
