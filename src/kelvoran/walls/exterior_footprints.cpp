#include "kelvoran/walls/exterior_footprints.h"

#include "kelvoran/geometry/shape_collections.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/walls/footprint_strips.h"
#include "kelvoran/walls/neighbour_search.h"
#include "kelvoran/walls/room_index.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

namespace kelvoran::walls {

namespace {

bool usable_scale(double pxpm)
{
    return pxpm > 0.0 && std::isfinite(pxpm);
}

std::optional<Shape> union_of(const std::vector<Shape>& shapes)
{
    if (shapes.empty())
        return Shape{};
    const std::optional<Shape> joined = unary_union(shapes);
    if (!joined)
        return std::nullopt;
    return repaired_or_empty(*joined);
}

// Below this many shapes one GEOS call on one core is quicker than sharing the work out.
constexpr std::size_t kFewShapes = 64;

// GEOS's cascade of unions over the shapes, the halves of its top levels united side by side on
// the kept threads.
std::optional<Shape> united_side_by_side(const std::vector<Shape>& shapes)
{
    std::vector<const Shape*> at;
    at.reserve(shapes.size());
    for (const Shape& shape : shapes)
        at.push_back(&shape);
    const TwoAtOnce halves = [](const std::function<void()>& low, const std::function<void()>& high) {
        for_each_index(2, [&](std::size_t i) { (i == 0 ? low : high)(); });
    };
    return unary_union_side_by_side(at, 4, halves);
}

// The union of the rooms as union_of gives it, bit for bit. With many rooms the halves of GEOS's
// cascade are united side by side on the kept threads: one unary union of every room would run on
// one core before anything else can begin.
std::optional<Shape> rooms_union(const std::vector<Shape>& rooms)
{
    if (rooms.size() < kFewShapes)
        return union_of(rooms);
    const std::optional<Shape> joined = united_side_by_side(rooms);
    if (!joined)
        return std::nullopt;
    return repaired_or_empty(*joined);
}

// The rooms' union grown by `distance`. GEOS grows a shape of many parts by telling, for each
// piece of all their offset lines, how deep it lies against the pieces of every other part, work
// that grows with the square of the parts (some 560 ms for the 1,600 parts of 2,000 rooms). Each
// part is grown on its own instead, side by side, and the grown parts united: the same shape, its
// crossings rounded apart by a few nanometres, in a twentieth of the time.
std::optional<Shape> grown_part_by_part(const Shape& room_union, double distance, const BufferOptions& options)
{
    const std::vector<Shape> parts = shape_parts(room_union);
    if (parts.size() < kFewShapes || plain_neighbour_search())
        return buffer_shape(room_union, distance, options);
    std::vector<std::optional<Shape>> grown(parts.size());
    for_each_index(parts.size(), [&](std::size_t i) { grown[i] = buffer_shape(parts[i], distance, options); });
    std::vector<Shape> all;
    all.reserve(grown.size());
    for (std::optional<Shape>& part : grown) {
        if (!part)
            return buffer_shape(room_union, distance, options);
        all.push_back(std::move(*part));
    }
    return united_side_by_side(all);
}

std::optional<Shape> minus(const Shape& a, const Shape& b)
{
    if (b.is_empty())
        return repaired_or_empty(a);
    std::optional<Shape> rest = shape_difference(a, b);
    if (!rest)
        return std::nullopt;
    return repaired_or_empty(std::move(*rest));
}

// The room union's parts indexed by their bounds. A wall piece is cut only by the parts whose
// boxes meet its own: the parts elsewhere cannot take from it, and GEOS would otherwise walk every
// edge of the page's rooms to clip them to the piece's box, once for every piece.
class RoomUnionCutter
{
public:
    explicit RoomUnionCutter(const Shape& room_union)
        : whole_(room_union)
        , parts_(shape_parts(room_union))
        , index_(bounds_of(parts_))
    {
        // Pieces are cut side by side.
        settle_for_shared_reading(whole_);
        for (const Shape& part : parts_)
            settle_for_shared_reading(part);
    }

    // The piece less the room union, as minus(piece, union) gives it (to the rounding of a crossing
    // where a part far larger than the piece is first cut to the piece's box).
    std::optional<Shape> cut(const Shape& piece) const
    {
        const std::optional<ShapeBounds> box = shape_bounds(piece);
        if (plain_neighbour_search() || !box || !box->is_finite() || index_.empty() || parts_.size() < 2)
            return minus(piece, whole_);
        // A part far larger than the piece (a block of rooms that touch one another, thousands of
        // corners on a large floor) is cut to a box just round the piece first, where the piece
        // stands whole: the difference would otherwise copy and walk all of it for every piece.
        const double margin = std::max(1.0, 0.01 * std::max(box->width(), box->height()));
        const ShapeBounds around{box->min_x - margin, box->min_y - margin, box->max_x + margin,
                                 box->max_y + margin};
        std::vector<std::size_t> whole_parts;
        std::vector<Shape> cut_parts;
        for (const std::size_t i : index_.near(*box)) {
            const ShapeBounds& part_box = index_.box(i);
            if (!(part_box.width() * part_box.height() > 4.0 * around.width() * around.height())) {
                whole_parts.push_back(i);
                continue;
            }
            const std::optional<Shape> local = shape_clip_to_bounds(parts_[i], around);
            if (!local)
                return minus(piece, whole_);
            for (Shape& part : shape_parts(*local))
                if (part.type() == Shape::Type::Polygon)
                    cut_parts.push_back(std::move(part));
        }
        std::vector<const Shape*> near;
        for (const std::size_t i : whole_parts)
            near.push_back(&parts_[i]);
        for (const Shape& part : cut_parts)
            near.push_back(&part);
        if (near.empty())
            return minus(piece, Shape{});
        // The one part near is read where it stands, not copied.
        std::optional<Shape> local;
        if (near.size() > 1) {
            local = disjoint_polygons_shape_by_address(near);
            if (!local)
                return minus(piece, whole_);
        }
        std::optional<Shape> rest = minus(piece, local ? *local : *near[0]);
        // A part cut to the box that GEOS cannot take from the piece is taken whole.
        return rest || cut_parts.empty() ? rest : minus(piece, whole_);
    }

private:
    static std::vector<ShapeBounds> bounds_of(const std::vector<Shape>& parts)
    {
        std::vector<ShapeBounds> boxes;
        for (const Shape& part : parts) {
            const std::optional<ShapeBounds> b = shape_bounds(part);
            if (!b || !b->is_finite())
                return {};
            boxes.push_back(*b);
        }
        return boxes;
    }

    const Shape& whole_;
    std::vector<Shape> parts_;
    BoxIndex index_;
};

// The parts of the pieces outside the rooms of at least `min_area`, cut side by side and gathered
// piece after piece.
std::vector<Shape> parts_outside_rooms(const RoomUnionCutter& rooms, std::span<const Shape> pieces,
                                       double min_area)
{
    std::vector<std::vector<Shape>> cut(pieces.size());
    for_each_index(pieces.size(), [&](std::size_t i) {
        const std::optional<Shape> rest = rooms.cut(pieces[i]);
        if (!rest)
            return;
        for (Shape& part : shape_parts(*rest))
            if (!part.is_empty() && part.area() >= min_area)
                cut[i].push_back(std::move(part));
    });
    return gathered(cut);
}

// The part widths the closing mode cuts as they are: wider parts are several walls joined.
bool closing_width(const Shape& part, double pxpm, bool& too_short)
{
    too_short = false;
    const std::optional<std::array<Point, 4>> corners = minimum_rotated_rectangle_corners(part);
    if (!corners)
        return false;
    const double long_side = std::max(dist((*corners)[0], (*corners)[1]), dist((*corners)[1], (*corners)[2]));
    if (long_side / pxpm < 0.15) {
        too_short = true;
        return false;
    }
    const double width = (part.area() / std::max(long_side, 1e-06)) / pxpm;
    return width >= 0.03 && width <= 1.2;
}

// Width buckets, else edge strips, else the plain rectangles of the part.
std::vector<Shape> gross_mode_pieces(const Shape& part, double pxpm, const std::atomic<bool>* cancel)
{
    std::vector<Shape> pieces = wall_footprint_buckets_else_strips(part, pxpm, cancel);
    if (cancel != nullptr && cancel->load())
        return {};
    if (pieces.empty())
        pieces = wall_footprint_rectangles_from_shape(part, pxpm);
    return pieces;
}

} // namespace

std::vector<Shape> wall_footprint_gap_shapes_from_areas(const std::vector<FootprintRoom>& rooms, double pxpm,
                                                        const std::vector<Shape>& gross_shells,
                                                        const std::atomic<bool>* cancel)
{
    auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    if (!usable_scale(pxpm))
        return {};
    std::vector<Shape> all, external, cut_out;
    for (const FootprintRoom& room : rooms) {
        if (room.shape.is_empty() || !(room.shape.area() > 0.0))
            continue;
        all.push_back(room.shape);
        (room.external ? external : cut_out).push_back(room.shape);
    }
    std::vector<Shape> shells;
    for (const Shape& shell : gross_shells)
        if (!shell.is_empty() && shell.area() > 0.0)
            shells.push_back(shell);
    if (all.empty() && shells.empty())
        return {};

    const std::optional<Shape> room_union = rooms_union(all);
    if (!room_union)
        return {};
    const bool gross = !shells.empty();
    std::optional<Shape> free_space;
    if (gross) {
        const std::optional<Shape> outline = union_of(shells);
        // Without external rooms the rooms cut out are all the rooms: their union is made once.
        const std::optional<Shape> holes =
            cut_out.empty() || external.empty() ? room_union : union_of(cut_out);
        if (!outline || !holes)
            return {};
        free_space = minus(*outline, *holes);
        if (free_space && !external.empty()) {
            const std::optional<Shape> outside = union_of(external);
            free_space = outside ? minus(*free_space, *outside) : std::nullopt;
        }
    } else {
        if (room_union->is_empty())
            return {};
        const double r = std::max(0.7 * pxpm, 10.0);
        BufferOptions mitre;
        mitre.join = BufferJoin::Mitre;
        const std::optional<Shape> grown = grown_part_by_part(*room_union, r, mitre);
        const std::optional<Shape> closed = grown ? buffer_shape(*grown, -r, mitre) : std::nullopt;
        if (!closed)
            return {};
        free_space = minus(repaired_or_empty(*closed), *room_union);
    }
    if (!free_space || free_space->is_empty())
        return {};

    const double min_part_area = std::max(0.01 * pxpm * pxpm, 16.0);
    const std::vector<Shape> parts = shape_parts(*free_space);
    std::vector<std::vector<Shape>> found(parts.size());
    auto cut_part = [&](std::size_t i) {
        const Shape& part = parts[i];
        if (cancelled() || part.is_empty() || part.area() < min_part_area)
            return;
        if (gross) {
            found[i] = gross_mode_pieces(part, pxpm, cancel);
        } else {
            bool too_short = false;
            if (closing_width(part, pxpm, too_short))
                found[i] = wall_footprint_rectangles_from_shape(part, pxpm);
            else if (!too_short)
                // The gaps of a floor of rooms join into one part far wider than one wall: cut it
                // as a gross outline's free space is cut rather than dropping the whole network.
                found[i] = gross_mode_pieces(part, pxpm, cancel);
        }
    };
    // The parts are cut side by side; a part holding much of the free space is cut on its own,
    // its strips side by side, while the small parts are cut beside it.
    const double total_area = free_space->area();
    std::vector<std::size_t> large, small;
    for (std::size_t i = 0; i < parts.size(); ++i)
        (parts[i].area() > total_area / 8.0 ? large : small).push_back(i);
    at_once(
        [&] {
            for (const std::size_t i : large)
                cut_part(i);
        },
        [&] { for_each_index(small.size(), [&](std::size_t k) { cut_part(small[k]); }); });
    std::vector<Shape> pieces = gathered(found);
    if (cancelled())
        return {};
    if (gross) {
        std::vector<Shape> out = dedupe_wall_footprint_overlaps(pieces, pxpm);
        out = merge_wall_footprint_shapes_by_width(out, pxpm);
        const std::size_t unbridged = out.size();
        out = bridge_wall_footprint_openings(out, pxpm);
        // Inside an outline the gap between two pieces of one band can be a room's: door recesses
        // reaching the outline, the wall between them standing on the band beside them. A bridge
        // keeps only what lies outside the rooms, so that it never joins the walls beside it over a
        // room into one that the rooms then cut away.
        if (out.size() > unbridged && !room_union->is_empty()) {
            std::vector<Shape> bridges = parts_outside_rooms(
                RoomUnionCutter(*room_union), std::span<const Shape>(out).subspan(unbridged), 0.005 * pxpm * pxpm);
            out.resize(unbridged);
            out.insert(out.end(), std::make_move_iterator(bridges.begin()), std::make_move_iterator(bridges.end()));
        }
        out = filter_auto_wall_footprint_shapes(out, pxpm);
        return dedupe_wall_footprint_overlaps(out, pxpm);
    }
    const std::vector<Shape> outside =
        parts_outside_rooms(RoomUnionCutter(*room_union), pieces, 0.005 * pxpm * pxpm);
    return filter_auto_wall_footprint_shapes(finalize_wall_footprint_shapes(outside, *room_union, pxpm),
                                             pxpm);
}

std::vector<Shape> bridge_wall_footprint_openings(const std::vector<Shape>& shapes, double pxpm)
{
    if (!usable_scale(pxpm))
        return shapes;
    // The shapes are read side by side and kept in order.
    std::vector<std::optional<WallFootprintDescriptor>> read(shapes.size());
    for_each_index(shapes.size(), [&](std::size_t i) {
        std::optional<WallFootprintDescriptor> d = wall_footprint_descriptor_from_shape(shapes[i], pxpm);
        if (d && d->end - d->start >= 0.2 * pxpm && d->width_m >= 0.03 && d->width_m <= 0.65)
            read[i] = std::move(d);
    });
    std::vector<WallFootprintDescriptor> kept;
    for (std::optional<WallFootprintDescriptor>& d : read)
        if (d)
            kept.push_back(std::move(*d));
    if (kept.size() < 2)
        return shapes;
    const double min_area = 0.005 * pxpm * pxpm;
    // Two footprints lie no further apart across their axes than 0.6 of the wider width kept (or
    // 0.06 m): sorted by that offset, each footprint looks only at those within it, still in list
    // order.
    const double reach = std::max(0.6 * 0.65, 0.06) * pxpm * (1.0 + 1e-6) + 1e-6;
    std::vector<std::size_t> by_perp(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        by_perp[i] = i;
    std::stable_sort(by_perp.begin(), by_perp.end(),
                     [&kept](std::size_t x, std::size_t y) { return kept[x].perp < kept[y].perp; });
    std::vector<std::size_t> rank(kept.size());
    for (std::size_t r = 0; r < by_perp.size(); ++r)
        rank[by_perp[r]] = r;
    const bool every_pair = plain_neighbour_search() ||
                            std::any_of(kept.begin(), kept.end(), [](const WallFootprintDescriptor& d) {
                                return !std::isfinite(d.perp);
                            });
    // Each footprint's bridges are found side by side and gathered footprint after footprint.
    std::vector<std::vector<Shape>> found(kept.size());
    for_each_index(kept.size(), [&](std::size_t i) {
        std::vector<std::size_t> partners;
        std::vector<Shape>& bridges = found[i];
        if (every_pair) {
            for (std::size_t j = i + 1; j < kept.size(); ++j)
                partners.push_back(j);
        } else {
            for (std::size_t r = rank[i] + 1;
                 r < by_perp.size() && kept[by_perp[r]].perp - kept[i].perp <= reach; ++r)
                if (by_perp[r] > i)
                    partners.push_back(by_perp[r]);
            for (std::size_t r = rank[i]; r-- > 0 && kept[i].perp - kept[by_perp[r]].perp <= reach;)
                if (by_perp[r] > i)
                    partners.push_back(by_perp[r]);
            std::sort(partners.begin(), partners.end());
        }
        for (const std::size_t j : partners) {
            const WallFootprintDescriptor& a = kept[i];
            const WallFootprintDescriptor& b = kept[j];
            double d = std::abs(a.angle - b.angle);
            d = std::min(d, std::numbers::pi - d);
            if (d > 3.0 * std::numbers::pi / 180.0)
                continue;
            const double lo = std::min(a.width_m, b.width_m);
            if (lo / std::max({a.width_m, b.width_m, 1e-06}) < 0.92 ||
                std::abs(a.width_m - b.width_m) > std::max(0.018, 0.15 * lo))
                continue;
            const double w = (a.width_px + b.width_px) / 2.0;
            if (std::abs(a.perp - b.perp) > std::max(0.6 * w, 0.06 * pxpm))
                continue;
            double g0 = 0.0, g1 = 0.0;
            if (a.end <= b.start) {
                g0 = a.end;
                g1 = b.start;
            } else if (b.end <= a.start) {
                g0 = b.end;
                g1 = a.start;
            } else {
                continue;
            }
            if (!(g1 - g0 >= 0.08 * pxpm && g1 - g0 <= 1.2 * pxpm))
                continue;
            const double p = (a.perp + b.perp) / 2.0;
            auto at = [&](double s, double t) { return Point{s * a.ux + t * a.nx, s * a.uy + t * a.ny}; };
            const std::optional<Shape> rect = valid_polygon_shape(
                PointList{at(g0, p - w / 2), at(g1, p - w / 2), at(g1, p + w / 2), at(g0, p + w / 2)});
            if (!rect || rect->is_empty() || rect->area() < min_area)
                continue;
            for (Shape& part : shape_parts(*rect))
                if (!part.is_empty() && part.area() >= min_area &&
                    wall_footprint_shape_plausible(part, pxpm) &&
                    wall_footprint_width_m(part, pxpm) <= lo + 0.025)
                    bridges.push_back(std::move(part));
        }
    });
    std::vector<Shape> bridges = gathered(found);
    if (bridges.empty())
        return shapes;
    std::vector<Shape> out = shapes;
    out.insert(out.end(), std::make_move_iterator(bridges.begin()), std::make_move_iterator(bridges.end()));
    return out;
}

std::vector<Shape> finalize_wall_footprint_shapes(const std::vector<Shape>& shapes, const Shape& room_union,
                                                  double pxpm)
{
    if (!usable_scale(pxpm))
        return shapes;
    const double min_area = 0.005 * pxpm * pxpm;
    auto holeless = [](const Shape& s) {
        const std::vector<Polygon> polygons = s.polygons();
        return std::all_of(polygons.begin(), polygons.end(),
                           [](const Polygon& p) { return p.holes.empty(); });
    };
    const RoomUnionCutter rooms_cut(room_union);
    std::vector<std::vector<Shape>> kept(shapes.size());
    for_each_index(shapes.size(), [&](std::size_t i) {
        const std::optional<Shape> rest = rooms_cut.cut(shapes[i]);
        if (!rest)
            return;
        std::vector<Shape>& out = kept[i];
        for (Shape& part : shape_parts(*rest)) {
            if (part.is_empty() || part.area() < min_area)
                continue;
            if (holeless(part)) {
                out.push_back(std::move(part));
                continue;
            }
            for (const Shape& rect : wall_footprint_rectangles_from_shape(part, pxpm)) {
                const std::optional<Shape> clear = rooms_cut.cut(rect);
                if (!clear)
                    continue;
                for (Shape& piece : shape_parts(*clear))
                    if (!piece.is_empty() && piece.area() >= min_area && holeless(piece))
                        out.push_back(std::move(piece));
            }
        }
    });
    return gathered(kept);
}

std::vector<Shape> filter_auto_wall_footprint_shapes(const std::vector<Shape>& shapes, double pxpm)
{
    if (!usable_scale(pxpm))
        return shapes;
    // Each shape is read on its own, side by side; the parts are gathered shape after shape.
    std::vector<std::vector<Shape>> kept(shapes.size());
    for_each_index(shapes.size(), [&](std::size_t i) {
        for (Shape& part : shape_parts(shapes[i])) {
            if (part.is_empty() || part.area() < 0.001 * pxpm * pxpm)
                continue;
            const double w = wall_footprint_width_m(part, pxpm);
            if (w < 0.015 || w > 1.25)
                continue;
            kept[i].push_back(std::move(part));
        }
    });
    return gathered(kept);
}

std::vector<Measurement> temporary_wall_footprint_measurements_from_shapes(const std::vector<Shape>& shapes,
                                                                           double pxpm,
                                                                           const QString& pdf_path,
                                                                           int page_index)
{
    std::vector<Measurement> out;
    if (!usable_scale(pxpm))
        return out;
    // The shapes are read side by side; the ids are handed out in shape order after.
    std::vector<std::vector<Measurement>> read(shapes.size());
    for_each_index(shapes.size(), [&](std::size_t i) {
        for (const Shape& part : shape_parts(shapes[i])) {
            if (part.is_empty() || part.area() < 0.002 * pxpm * pxpm)
                continue;
            const std::vector<Polygon> polygons = part.polygons();
            if (polygons.size() != 1 || polygons[0].shell.size() < 3)
                continue;
            Measurement m;
            m.item_idx = -1;
            m.pdf_path = pdf_path;
            m.page_index = page_index;
            m.typ = QStringLiteral("Area");
            m.points = polygons[0].shell;
            m.value = part.area() / (pxpm * pxpm);
            std::vector<PointList> holes;
            for (const PointList& hole : polygons[0].holes)
                if (hole.size() >= 3)
                    holes.push_back(hole);
            if (!holes.empty())
                m.holes = std::move(holes);
            read[i].push_back(std::move(m));
        }
    });
    int next_id = -1;
    for (std::vector<Measurement>& some : read)
        for (Measurement& m : some) {
            m.id = next_id--;
            out.push_back(std::move(m));
        }
    return out;
}

} // namespace kelvoran::walls
