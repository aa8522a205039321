// Feeds arbitrary bytes as outlines and drawing items to the room and footprint geometry: the
// outline simplifiers, the plausibility tests, the footprint splitter and measures, the path
// flattening, and rooms linked as, released from and rebuilt into the holes of a gross area. None
// may crash or hang; the simplifiers keep only points of their input, never more of them; the
// splitter's strips are non-empty polygons; every hole index a link names lies within its holes.
//
// Input: the first byte picks a scale; then records of 1 + 16 bytes: a kind byte and two doubles
// read raw, so NaN, infinities and 1e300 arrive as often as plain coordinates.

#include "kelvoran/auto/vector_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/pdf/drawing_fill_paths.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace kelvoran;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Record
{
    std::uint8_t kind = 0;
    Point point;
};

std::vector<Record> records(const std::uint8_t* data, std::size_t size)
{
    std::vector<Record> out;
    for (std::size_t at = 1; at + 17 <= size && out.size() < 2000; at += 17) {
        Record r;
        r.kind = data[at];
        std::memcpy(&r.point.x, data + at + 1, 8);
        std::memcpy(&r.point.y, data + at + 9, 8);
        out.push_back(r);
    }
    return out;
}

bool subset_of(const PointList& got, const PointList& input)
{
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    return std::all_of(got.begin(), got.end(), [&](const Point& p) {
        return std::any_of(input.begin(), input.end(),
                           [&](const Point& q) { return same(p.x, q.x) && same(p.y, q.y); });
    });
}

void outlines(const PointList& points, double pxpm)
{
    for (const PointList& got :
         {straighten_polygon_notches(points, pxpm), room_points_for_gross_cutout(points, pxpm),
          straighten_room_cutout_protrusions(points, pxpm, polygon_area(points))}) {
        check(got.size() <= points.size());
        check(subset_of(got, points));
    }
    (void)auto_room_polygon_plausible({QStringLiteral("Hall"), points.empty() ? 0.0 : points[0].x,
                                       points.empty() ? Point{} : points.back()},
                                      points, pxpm);
    (void)room_wall_allowed_angle_keys(points, pxpm);
    const std::optional<Shape> shape = valid_polygon_shape(points);
    if (!shape)
        return;
    for (const Shape& strip : wall_footprint_rectangles_from_shape(*shape, pxpm))
        check(!strip.is_empty());
    const double width = wall_footprint_width_m(*shape, pxpm);
    check(std::isfinite(width) && width >= 0.0);
    (void)wall_footprint_shape_plausible(*shape, pxpm);
    (void)wall_footprint_angle_key(*shape);
    if (const auto d = wall_footprint_descriptor_from_shape(*shape, pxpm))
        check(d->start <= d->end && d->width_m >= 0.025 && d->width_m <= 1.5);
    (void)auto_area_shape_plausible(&*shape, polygon_area(points) / std::max(pxpm * pxpm, 1.0), pxpm);
    (void)auto_vector_fill_piece_plausible(&*shape, 1.0, pxpm);
}

PdfDrawing drawing_of(const std::vector<Record>& rs)
{
    PdfDrawing drawing;
    for (std::size_t i = 0; i < rs.size(); ++i) {
        PathItem item;
        item.op = static_cast<PathOp>(rs[i].kind % 5);
        for (std::size_t k = 0; k < 4 && i + k < rs.size(); ++k)
            item.points[k] = {rs[i + k].point.x, rs[i + k].point.y};
        item.rect = {rs[i].point.x, rs[i].point.y, rs[i].point.x + 10, rs[i].point.y + 10};
        drawing.items.push_back(item);
    }
    return drawing;
}

// A gross area from the first outline, rooms from the others, linked, rebuilt and released.
void holes(const std::vector<PointList>& outlines_in, double pxpm)
{
    if (outlines_in.size() < 2)
        return;
    Item gross_item;
    gross_item.name = QStringLiteral("Gross area");
    gross_item.typ = QStringLiteral("Area");
    Item room_item;
    room_item.name = QStringLiteral("Room");
    room_item.typ = QStringLiteral("Area");
    const std::vector<Item> items{gross_item, room_item};
    std::vector<Measurement> ms;
    for (std::size_t i = 0; i < outlines_in.size() && i < 12; ++i) {
        Measurement m;
        m.id = static_cast<int>(i) + 1;
        m.item_idx = i == 0 ? 0 : 1;
        m.pdf_path = QStringLiteral("pdf");
        m.typ = QStringLiteral("Area");
        m.points = outlines_in[i];
        // Stale and odd links, as old files hold them.
        if (i % 3 == 2) {
            m.cutout_parent_mid = static_cast<int>(i % 4);
            m.cutout_hole_index = static_cast<int>(i) - 5;
        }
        ms.push_back(m);
    }
    const ScaleOf scale = [pxpm](const QString&) { return pxpm; };
    const GrossCutoutScope scope{QStringLiteral("pdf"), 0, {}, scale};
    for (std::size_t r = 1; r < ms.size(); ++r) {
        if (const std::optional<std::size_t> g = apply_room_as_gross_cutout(ms, items, r, scope)) {
            check(ms[*g].holes && ms[r].cutout_hole_index &&
                  static_cast<std::size_t>(*ms[r].cutout_hole_index) < ms[*g].holes->size());
            check(std::isfinite(ms[*g].value));
        }
    }
    std::vector<std::size_t> rooms;
    for (std::size_t r = 1; r < ms.size(); ++r)
        rooms.push_back(r);
    // A link these operations write names an existing hole; a stale link they leave alone (a gross
    // area whose outline cannot be read is not rebuilt) is the file's own.
    const auto links = [&ms] {
        std::vector<std::pair<std::optional<int>, std::optional<int>>> out;
        for (const Measurement& m : ms)
            out.emplace_back(m.cutout_parent_mid, m.cutout_hole_index);
        return out;
    };
    const auto written_links_true = [&ms](const auto& before) {
        for (std::size_t i = 0; i < ms.size(); ++i) {
            const Measurement& m = ms[i];
            if (std::make_pair(m.cutout_parent_mid, m.cutout_hole_index) == before[i] || !m.cutout_parent_mid)
                continue;
            check(m.cutout_hole_index.has_value());
            const auto parent = std::find_if(
                ms.begin(), ms.end(), [&m](const Measurement& p) { return p.id == *m.cutout_parent_mid; });
            check(parent != ms.end() && parent->holes && *m.cutout_hole_index >= 0 &&
                  static_cast<std::size_t>(*m.cutout_hole_index) < parent->holes->size());
        }
    };
    auto before = links();
    rebuild_gross_room_cutouts(ms, items, rooms, {0}, scale);
    written_links_true(before);
    if (ms.size() > 2) {
        PointList moved = ms[1].points;
        for (Point& p : moved)
            p.x += 37.0;
        const PointList old = std::exchange(ms[1].points, moved);
        before = links();
        follow_room_outline(ms, items, 1, old, scope);
        written_links_true(before);
    }
    release_room_holes(ms, items, {2, 3}, scale);
    for (const Measurement& m : ms)
        check(!std::isinf(m.value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const double scales[] = {100.0, 0.0, -5.0, 1.0, 56.7, 1e9, std::nan("")};
    const double pxpm = scales[data[0] % 7];
    const std::vector<Record> rs = records(data, size);

    // Records split into outlines where a kind byte has its top bit set.
    std::vector<PointList> polys(1);
    for (const Record& r : rs) {
        if ((r.kind & 0x80) != 0 && !polys.back().empty())
            polys.emplace_back();
        polys.back().push_back(r.point);
    }
    for (const PointList& points : polys)
        outlines(points, pxpm);
    for (const PdfPath& path : drawing_fill_pdf_paths(drawing_of(rs))) {
        check(path.size() >= 3);
        check(path.front() == path.back());
    }
    std::vector<PointList> as_paths(polys.begin(), polys.end());
    (void)auto_area_path_angles(as_paths);
    holes(polys, pxpm);
    return 0;
}
