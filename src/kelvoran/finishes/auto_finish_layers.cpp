/*
 * Turns rooms and walls into finish polylines with lengths, opening deductions and areas, in two
 * ways: along the walls beside each room, or along each room's own outline. Both ways clip a
 * candidate line to the room, then pass every piece through one filter that drops what already
 * exists and records what it accepts, so the order of rooms, walls and parts decides which of two
 * overlapping pieces survives. Coordinates stay in drawing units, and the pxpm setting converts
 * them to metres. A separate pass clips finished payloads to their rooms again and recomputes
 * their areas; it filters no duplicates.
 */
#include "kelvoran/finishes/auto_finish_layers.h"

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/project/measurement_record.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::finishes {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kExistingShare = 0.72;

// Folds NaN, infinities, zero and negatives into 0.0, so callers need a single test, value > 0.0,
// for a number they can work with.
double usable(double value)
{
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// An empty result counts as a failed growth, so a caller that gets a shape can clip with it
// without another test.
std::optional<Shape> grown(const Shape& shape, double distance)
{
    std::optional<Shape> out = grow_flat_mitre_repaired(shape, distance);
    if (!out || out->is_empty())
        return std::nullopt;
    return out;
}

// An empty list passes, so callers that read front() or need a segment must check the size
// themselves.
bool finite_points(const PointList& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// A room's shape and the clip around it; none when the room has no usable shape.
struct RoomShapes
{
    Shape shape;
    Shape clip;
};

// Coordinates are checked before the shape is built, so NaN or infinite points do not reach the
// geometry calls.
std::optional<RoomShapes> room_shapes(const Measurement& area, double s)
{
    if (!finite_points(area.points))
        return std::nullopt;
    std::optional<Shape> shape = shape_from_area_measurement(area);
    if (!shape || shape->is_empty())
        return std::nullopt;
    // The margin has a floor of 2 drawing units: at s = 100 the scaled value 1.5 is raised to 2,
    // at s = 200 it is 3.
    std::optional<Shape> clip = grown(*shape, std::max(0.015 * s, 2.0));
    // When growing fails the room is still handled, clipped to its bare outline without a margin.
    if (!clip)
        clip = *shape;
    if (clip->is_empty())
        return std::nullopt;
    return RoomShapes{std::move(*shape), std::move(*clip)};
}

// A piece of n points adds n - 1 segments. Writing the bound as i + 1 < size keeps an empty piece
// from wrapping the unsigned size below zero.
void add_segments(std::vector<FinishSegment>& segments, const PointList& piece)
{
    for (std::size_t i = 0; i + 1 < piece.size(); ++i)
        segments.emplace_back(piece[i], piece[i + 1]);
}

// Cleans what the callback reports, because fill_areas relies on a finite area of at least 0: a
// negative one would make the net area larger than the gross.
ChainOpenings piece_openings(const PieceOpeningSummary& openings, const PointList& piece, int wall,
                             const QString& pdf, int page)
{
    if (!openings)
        return {};
    ChainOpenings found = openings(piece, wall, pdf, page);
    found.area = usable(found.area);
    found.count = std::max(0, found.count);
    return found;
}

// On a net basis the deduction is capped at the gross area, so the net area cannot go below zero.
// Example: 4 m by 2.5 m gives 10 gross; openings of 12 deduct 10 and leave 0, and
// opening_total_area also reports the capped 10. On a gross basis the openings passed in are
// ignored and net equals gross.
void fill_areas(AutoFinishPayload& p, double length_m, double height_m, bool net_basis,
                const ChainOpenings& found)
{
    p.length_m = length_m;
    p.height_m = height_m;
    p.gross_area = std::max(0.0, length_m * std::max(0.0, height_m));
    p.deducted = net_basis ? std::min(found.area, p.gross_area) : 0.0;
    p.opening_count = net_basis ? found.count : 0;
    p.opening_total_area = net_basis ? p.deducted : 0.0;
    p.net_area = net_basis ? p.gross_area - p.deducted : p.gross_area;
}

// A piece taken into the queue, unless its key or 72 % of its length is there already; its key and
// segments are then remembered for the pieces after it.
std::optional<AutoFinishPayload> take_piece(const PointList& piece, const Measurement& room, double offset_m,
                                            double s, double line_tol, const SegmentKeyOwner& owner,
                                            ExistingFinishLayers& existing)
{
    const double length_m = polyline_length(piece) / s;
    // The negated comparison rejects NaN as well as zero, which length_m <= 0.0 would not.
    if (!(length_m > 0.0))
        return std::nullopt;
    const FinishSegmentKey key = finish_layer_segment_key_from_points(piece, owner);
    // The key catches a repeat of the same line for this owner; the share catches lines cut or
    // placed slightly differently. A piece 100 long with 70 covered is taken, one with 72 covered
    // is dropped.
    if (existing.keys.count(key) != 0 ||
        share_along_existing(piece, existing.segments, line_tol) >= kExistingShare)
        return std::nullopt;
    // Recording happens on acceptance, so a rejected piece leaves no trace and cannot block later
    // ones.
    existing.keys.insert(key);
    add_segments(existing.segments, piece);
    AutoFinishPayload p;
    p.points = piece;
    p.room_id = room.id;
    p.target_pdf = room.pdf_path;
    p.target_page = room.page_index;
    p.offset_m = offset_m;
    p.length_m = length_m;
    return p;
}

} // namespace

// Gives the fraction of the piece's length that runs along existing segments, from 0 to 1. Each
// piece segment collects the stretches covered by near-parallel, near-collinear neighbours and
// unites them, so stacked neighbours are not counted twice. Example: length 100 with stretches 0
// to 40, 30 to 60 and 80 to 90 unites to 60 + 10, a share of 0.70.
double share_along_existing(const PointList& piece, const std::vector<FinishSegment>& existing,
                            double line_tol)
{
    if (existing.empty() || piece.size() < 2)
        return 0.0;
    const double cos_tol = std::cos(10.0 * kPi / 180.0);
    double total = 0.0;
    double covered = 0.0;
    for (std::size_t i = 0; i + 1 < piece.size(); ++i) {
        const Point& a = piece[i];
        const Point& b = piece[i + 1];
        const double length = dist(a, b);
        if (!(length > 0.0) || !std::isfinite(length))
            continue;
        total += length;
        const double ux = (b.x - a.x) / length;
        const double uy = (b.y - a.y) / length;
        std::vector<std::pair<double, double>> spans;
        for (const auto& [p, q] : existing) {
            const double other = dist(p, q);
            if (!(other > 0.0) || !std::isfinite(other))
                continue;
            // The absolute value makes drawing direction irrelevant; the angle between the two
            // lines may be up to 10 degrees, a cosine of about 0.985.
            const double cos_angle = std::abs(((q.x - p.x) * ux + (q.y - p.y) * uy) / other);
            if (cos_angle < cos_tol)
                continue;
            // Perpendicular distance to the endless line through a and b, which works without a
            // division because (ux, uy) has length 1. Both ends of the neighbour must be within
            // line_tol.
            const auto off_line = [&](const Point& r) {
                return std::abs((r.x - a.x) * uy - (r.y - a.y) * ux);
            };
            if (off_line(p) > line_tol || off_line(q) > line_tol)
                continue;
            // Clamping keeps just the overlap with this segment. A neighbour wholly past one end
            // collapses to a stretch of zero length and adds nothing.
            const auto along = [&](const Point& r) {
                return std::clamp((r.x - a.x) * ux + (r.y - a.y) * uy, 0.0, length);
            };
            const double t0 = along(p);
            const double t1 = along(q);
            spans.emplace_back(std::min(t0, t1), std::max(t0, t1));
        }
        std::sort(spans.begin(), spans.end());
        double united = 0.0;
        double start = 0.0;
        // Starting below zero makes the first stretch open a new run, since clamped starts are at
        // least 0. The merge depends on the sort above.
        double end = -1.0;
        for (const auto& [s0, s1] : spans) {
            if (s0 > end) {
                if (end > start)
                    united += end - start;
                start = s0;
                end = s1;
            } else {
                end = std::max(end, s1);
            }
        }
        if (end > start)
            united += end - start;
        // The cap stops rounding in the union from counting more than the segment's own length.
        covered += std::min(1.0, united / length) * length;
    }
    return total > 0.0 ? covered / total : 0.0;
}

// Projects the part's end points onto the line a to b, lengthens it by offset at both ends and
// stops at the segment's ends. Example: a = (0,0), b = (100,0), part (10,3) to (40,3), offset 20
// gives (0,0) to (60,0). The sideways distance of 3 is lost and inner points are dropped. Unusable
// input returns the part unchanged.
PointList extend_part_along_segment(const PointList& part, const Point& a, const Point& b, double offset)
{
    if (part.size() < 2 || !(offset > 0.0) || !std::isfinite(offset))
        return part;
    const double length = dist(a, b);
    if (!(length > 0.0) || !std::isfinite(length) || !(dist(part.front(), part.back()) > 0.0))
        return part;
    const double ux = (b.x - a.x) / length;
    const double uy = (b.y - a.y) / length;
    const auto along = [&](const Point& r) { return (r.x - a.x) * ux + (r.y - a.y) * uy; };
    const double t0 = along(part.front());
    const double t1 = along(part.back());
    const double lo = std::max(0.0, std::min(t0, t1) - offset);
    const double hi = std::min(length, std::max(t0, t1) + offset);
    if (!(hi > lo))
        return part;
    const Point p_lo{a.x + ux * lo, a.y + uy * lo};
    const Point p_hi{a.x + ux * hi, a.y + uy * hi};
    // Keeps the part's own direction, even where it runs against a to b.
    return t0 <= t1 ? PointList{p_lo, p_hi} : PointList{p_hi, p_lo};
}

// Each room is matched with nearby walls, segment by segment. Without a custom offset the wall's
// footprint faces and end caps are tried first, and room boundary lines shifted inwards serve as
// fallback; with one, the shifted lines are the sole source. The existing layers are a private
// copy that grows across all rooms, so a piece queued for one room can suppress a later room's
// piece.
AutoFinishQueue queue_auto_finish_wall_parts(
    const std::vector<AutoFinishRoom>& rooms, const std::vector<AutoFinishWall>& walls,
    const AutoFinishSettings& settings, ExistingFinishLayers existing, const PieceOpeningSummary& openings,
    const std::function<void(std::size_t)>& progress, const std::atomic<bool>* cancel)
{
    AutoFinishQueue out;
    const double s = usable(settings.pxpm);
    if (!(s > 0.0))
        return out;
    // Each tolerance scales with the drawing but has a floor in drawing units for small scales. At
    // s = 100 they are 16, 8, 2.5 and 3; at s = 50 the floors 10, 8, 2 and 3 apply.
    const double t = std::max(0.16 * s, 10.0);
    const double m = std::max(0.08 * s, 8.0);
    const double finish_clip_grow = std::max(0.025 * s, 2.0);
    const double line_tol = std::max(0.03 * s, 3.0);
    // Plain values beside their flags: no optional is read past the loops' branches.
    const bool custom_offset = settings.custom_offset_m.has_value();
    const double custom_offset_m = custom_offset ? usable(*settings.custom_offset_m) : 0.0;
    const bool custom_height = settings.custom_height_m.has_value();
    const double custom_height_m = custom_height ? usable(*settings.custom_height_m) : 0.0;

    // Each room meets only the walls whose box comes near its own: no part of a wall farther off
    // than its face line and the boundary tolerance can reach the room.
    struct Box
    {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool meets(const Box& o) const { return x0 <= o.x1 && x1 >= o.x0 && y0 <= o.y1 && y1 >= o.y0; }
    };
    const auto box_of = [](const PointList& points) {
        Box b{points.front().x, points.front().y, points.front().x, points.front().y};
        for (const Point& p : points) {
            b.x0 = std::min(b.x0, p.x);
            b.y0 = std::min(b.y0, p.y);
            b.x1 = std::max(b.x1, p.x);
            b.y1 = std::max(b.y1, p.y);
        }
        return b;
    };
    std::vector<std::optional<Box>> wall_boxes;
    for (const AutoFinishWall& wall : walls) {
        if (wall.points.size() < 2 || !finite_points(wall.points)) {
            // The empty entry keeps wall_boxes index for index with walls; dropping it would pair
            // later walls with the wrong boxes.
            wall_boxes.emplace_back();
            continue;
        }
        const double footprint = usable(wall.footprint_m);
        // The widest distance any of the later steps may need. At s = 100 with a footprint of 0.3
        // m the candidates are 55 and 46, so the box grows by 55. Raising a tolerance or offset
        // below means checking this reach too, or walls are skipped before they are tested.
        const double reach = std::max(
            {std::max(0.55 * s, 24.0), footprint * s + t, custom_offset ? custom_offset_m * s + t : 0.0});
        Box b = box_of(wall.points);
        wall_boxes.push_back(Box{b.x0 - reach, b.y0 - reach, b.x1 + reach, b.y1 + reach});
    }

    for (std::size_t r = 0; r < rooms.size(); ++r) {
        // Tested once per room, so a cancel takes effect at the next room, and the payloads queued
        // so far are returned with the flag set.
        if (cancel != nullptr && cancel->load()) {
            out.cancelled = true;
            return out;
        }
        if (progress)
            progress(r);
        const Measurement& room = rooms[r].area;
        const std::optional<RoomShapes> shapes = room_shapes(room, s);
        if (!shapes)
            continue;
        const std::optional<Shape> mask = room_boundary_mask(shapes->shape, t);
        if (!mask || mask->is_empty())
            continue;
        std::optional<Shape> finish_clip = grown(shapes->shape, finish_clip_grow);
        // The reference points into finish_clip or shapes, both of which live until this room's
        // walls are done.
        const Shape& clip = finish_clip ? *finish_clip : shapes->clip;

        const Box room_box = box_of(room.points);
        for (std::size_t wi = 0; wi < walls.size(); ++wi) {
            const AutoFinishWall& wall = walls[wi];
            if (!wall_boxes[wi] || !wall_boxes[wi]->meets(room_box))
                continue;
            const double footprint = usable(wall.footprint_m);
            if (!custom_offset && !(footprint > 0.0))
                continue;
            const double height = custom_height ? custom_height_m : usable(wall.height_m);
            if (!(height > 0.0))
                continue;
            // Remembers the first usable height among walls near a room, even if that wall then
            // yields no piece. It stays untouched when a custom height is set.
            if (!custom_height && !(out.first_wall_height_m > 0.0))
                out.first_wall_height_m = height;
            const double offset_m = custom_offset ? custom_offset_m : footprint / 2.0;
            if (!(offset_m > 0.0))
                continue;
            const double offset = offset_m * s;

            // Clips one candidate line to the room and queues each piece the duplicate filter
            // accepts.
            const auto queue_part = [&](const PointList& part, int) {
                if (part.size() < 2)
                    return;
                const std::vector<PointList> pieces =
                    clip_finish_layer_parts_to_room(part, shapes->shape, s, &clip);
                double total = 0.0;
                for (const PointList& piece : pieces)
                    total += polyline_length(piece);
                if (pieces.empty() || !(total > 0.0))
                    return;
                for (const PointList& piece : pieces) {
                    std::optional<AutoFinishPayload> p =
                        take_piece(piece, room, offset_m, s, line_tol, settings.owner, existing);
                    if (!p)
                        continue;
                    // Counts the clipped pieces before duplicates are dropped: of three pieces
                    // with one rejected, the two payloads both carry 3.
                    p->parts_count = static_cast<int>(pieces.size());
                    p->source_wall_id = wall.id;
                    p->source_wall_pdf = wall.pdf;
                    p->source_wall_page = wall.page;
                    fill_areas(*p, p->length_m, height, settings.net_basis,
                               piece_openings(openings, piece, wall.id, wall.pdf, wall.page));
                    out.payloads.push_back(std::move(*p));
                }
            };

            for (std::size_t seg = 0; seg + 1 < wall.points.size(); ++seg) {
                const Point& a = wall.points[seg];
                const Point& b = wall.points[seg + 1];
                const double seg_length = dist(a, b);
                if (!(seg_length >= m))
                    continue;
                const PointList segment{a, b};
                double face_length = 0.0;
                if (!custom_offset) {
                    for (const PointList& part :
                         wall_footprint_room_side_parts(segment, shapes->shape, t, s, footprint)) {
                        if (part.size() < 2 || dist(part.front(), part.back()) < m)
                            continue;
                        // Counts the face even if its pieces are later dropped as duplicates, so a
                        // face that is already finished does not trigger the fallback.
                        face_length += dist(part.front(), part.back());
                        queue_part(part, static_cast<int>(seg));
                    }
                    for (const PointList& cap :
                         wall_end_cap_parts(wall.points, static_cast<int>(seg), shapes->shape, s, footprint,
                                            wall.blocking_walls)) {
                        if (cap.size() >= 2)
                            queue_part(cap, static_cast<int>(seg));
                    }
                    // Faces covering 35 % of the segment are enough: for a segment of 200 the
                    // limit is 70. End caps do not count. Below the limit the fallback runs in
                    // addition to the faces already queued, and take_piece filters the overlap.
                    if (face_length >= 0.35 * seg_length)
                        continue;
                }
                // Lengthens each part along the segment, then shifts it by offset along the normal
                // found for the room. The normal is taken from the lengthened line, the one that
                // is moved. A missing or zero normal skips the part, since there is no direction
                // to shift it.
                const auto moved = [&](const std::vector<PointList>& parts) {
                    for (const PointList& part : parts) {
                        if (part.size() < 2 || dist(part.front(), part.back()) < m)
                            continue;
                        const PointList extended = extend_part_along_segment(part, a, b, offset);
                        const std::optional<Direction> normal =
                            room_side_normal(extended.front(), extended.back(), shapes->shape, offset, s);
                        if (!normal || (normal->x == 0.0 && normal->y == 0.0))
                            continue;
                        PointList shifted;
                        for (const Point& q : extended)
                            shifted.push_back({q.x + normal->x * offset, q.y + normal->y * offset});
                        queue_part(shifted, static_cast<int>(seg));
                    }
                };
                std::vector<PointList> boundary =
                    wall_projected_room_boundary_parts(segment, shapes->shape, t, s);
                for (PointList& part : wall_boundary_parts(segment, shapes->shape, *mask, t, s))
                    boundary.push_back(std::move(part));
                // Boundary parts go first, so they win over interior parts that fall on the same
                // line.
                moved(boundary);
                moved(wall_interior_side_parts(segment, shapes->shape, *mask, t, s));
            }
        }
    }
    return out;
}

// Follows the room outline without any wall, so a usable custom height is required; without one
// the result is empty. A missing custom offset means 0, which leaves the line on the room's edge.
std::vector<AutoFinishPayload>
queue_auto_finish_room_perimeter(const std::vector<AutoFinishRoom>& rooms, const AutoFinishSettings& settings,
                                 std::map<std::pair<QString, int>, ExistingFinishLayers> existing,
                                 const PieceOpeningSummary& openings)
{
    std::vector<AutoFinishPayload> out;
    const double s = usable(settings.pxpm);
    const double height = settings.custom_height_m ? usable(*settings.custom_height_m) : 0.0;
    if (!(s > 0.0) || !(height > 0.0))
        return out;
    const double offset_m = settings.custom_offset_m ? usable(*settings.custom_offset_m) : 0.0;
    const double offset = offset_m * s;
    const double shortest = std::max(0.08 * s, 8.0);
    // Wider than in the wall run: at s = 100 it is 10 instead of 3, so lines farther apart already
    // count as the same finish.
    const double line_tol = std::max(0.1 * s, 6.0);
    for (const AutoFinishRoom& entry : rooms) {
        const Measurement& room = entry.area;
        const std::optional<RoomShapes> shapes = room_shapes(room, s);
        if (!shapes)
            continue;
        // Rooms on the same page share this entry, so pieces accepted for one room filter the
        // next. A page without known layers starts with an empty entry.
        ExistingFinishLayers& own = existing[{room.pdf_path, room.page_index}];
        const std::optional<Shape> boundary = shape_boundary(shapes->shape);
        if (!boundary)
            continue;
        for (const PointList& ring : shape_line_parts(*boundary)) {
            for (std::size_t e = 0; e + 1 < ring.size(); ++e) {
                const Point& a = ring[e];
                const Point& b = ring[e + 1];
                if (!(dist(a, b) >= shortest))
                    continue;
                const std::optional<Direction> normal = room_side_normal(a, b, shapes->shape, offset, s);
                if (!normal || (normal->x == 0.0 && normal->y == 0.0))
                    continue;
                const PointList moved{{a.x + normal->x * offset, a.y + normal->y * offset},
                                      {b.x + normal->x * offset, b.y + normal->y * offset}};
                for (const PointList& piece :
                     clip_finish_layer_parts_to_room(moved, shapes->shape, s, &shapes->clip)) {
                    std::optional<AutoFinishPayload> p =
                        take_piece(piece, room, offset_m, s, line_tol, settings.owner, own);
                    if (!p)
                        continue;
                    // The id -1 stands for no particular wall; the callback gets the room's own
                    // page instead.
                    const ChainOpenings found =
                        settings.net_basis
                            ? piece_openings(openings, piece, -1, room.pdf_path, room.page_index)
                            : ChainOpenings{};
                    fill_areas(*p, p->length_m, height, settings.net_basis, found);
                    out.push_back(std::move(*p));
                }
            }
        }
    }
    return out;
}

// Cuts each payload to its room's present shape, one copy per remaining piece, with length and
// areas recomputed from the payload's stored height. Payloads whose room is not in the list pass
// through unchanged, and one lying wholly outside its room yields no piece and disappears. Without
// a usable scale or any usable room the input is returned as it is.
std::vector<AutoFinishPayload>
clip_auto_finish_payloads_to_rooms(const std::vector<AutoFinishPayload>& payloads,
                                   const std::vector<AutoFinishRoom>& rooms, double pxpm, bool net_basis,
                                   const ChainOpeningSummary& openings)
{
    const double s = usable(pxpm);
    if (payloads.empty() || !(s > 0.0))
        return payloads;
    std::map<int, Shape> shapes;
    for (const AutoFinishRoom& room : rooms) {
        if (room.area.id < 0 || !finite_points(room.area.points))
            continue;
        std::optional<Shape> shape = shape_from_area_measurement(room.area);
        // With a repeated room id the first usable shape stays, because emplace does not
        // overwrite.
        if (shape && !shape->is_empty())
            shapes.emplace(room.area.id, std::move(*shape));
    }
    if (shapes.empty())
        return payloads;
    std::vector<AutoFinishPayload> out;
    for (const AutoFinishPayload& payload : payloads) {
        const auto found = shapes.find(payload.room_id);
        if (found == shapes.end()) {
            out.push_back(payload);
            continue;
        }
        for (const PointList& piece : clip_finish_layer_parts_to_room(payload.points, found->second, s)) {
            const double length_m = polyline_length(piece) / s;
            if (!(length_m > 0.0))
                continue;
            AutoFinishPayload copy = payload;
            copy.points = piece;
            ChainOpenings counted;
            if (net_basis && openings) {
                std::set<int> ids = payload.source_wall_ids;
                // A payload without a set of walls falls back to its single wall id; a negative id
                // adds nothing and leaves the set empty.
                if (ids.empty() && payload.source_wall_id >= 0)
                    ids.insert(payload.source_wall_id);
                // Openings are looked up on the target page, or on the source wall's page when the
                // payload names no target PDF. File and page switch together, so they stay a
                // matching pair.
                const bool own_page = !payload.target_pdf.isEmpty();
                counted = openings(piece, ids, own_page ? payload.target_pdf : payload.source_wall_pdf,
                                   own_page ? payload.target_page : payload.source_wall_page);
                counted.area = usable(counted.area);
                counted.count = std::max(0, counted.count);
            }
            fill_areas(copy, length_m, copy.height_m, net_basis, counted);
            out.push_back(std::move(copy));
        }
    }
    return out;
}

} // namespace kelvoran::finishes
