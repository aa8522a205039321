/*
 * Turns the chosen phases into one outline per page and cuts measurement rows against them.
 * _phase_clip_shape_from_data builds the outlines once; _clip_viewer_measurement_to_phase then
 * takes one row at a time and picks a line, area or point cut by the row's type, with the stored
 * value scaled by the share that stays. Split rows get new ids from a ViewerClipIds that remembers
 * the ids it gave, so the order in which rows are cut decides the ids. A row whose geometry
 * operation gives no result comes back uncut instead of being dropped.
 */
#include "kelvoran/exports/viewer_clip.h"

#include "kelvoran/project/project_reader.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace kelvoran {

namespace {

// One threshold serves three measures: the coordinate step up to which neighbouring points merge,
// the length a line piece must exceed and the area a polygon piece must exceed.
constexpr double kMinimumPart = 1e-6;

std::optional<double> finite_number(const Json& value)
{
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// The result may be something other than an array, which the caller checks. An empty
// phase_state.phases still wins over the top-level list, because only its type is tested.
const Json& phase_records(const Json& data)
{
    const Json& state = member(data, "phase_state");
    const Json& phases = member(state, "phases");
    if (phases.is_array())
        return phases;
    return member(data, "phases");
}

// The row given up with its points and holes emptied, which every part replaces: copying them once
// per part would make a long line cut into many parts cost its length times the number of parts.
Json row_without_geometry(Json row)
{
    for (const char* key : {"points", "holes"}) {
        if (const auto it = row.find(key); it != row.end())
            *it = nullptr;
    }
    return row;
}

// A row that lies wholly inside the outline, given up to become its own part: its points (those that
// read), value and id. Its other members stay where they are, so nothing of the row is copied.
Json whole_inside(Json row, const PointList& points, bool area)
{
    row["points"] = _coords_to_viewer_points(points);
    if (area) {
        Json holes = Json::array();
        if (const Json& raw = member(row, "holes"); raw.is_array()) {
            for (const Json& hole : raw)
                holes.push_back(_coords_to_viewer_points(viewer_point_list(hole)));
        }
        row["holes"] = holes.empty() ? Json(nullptr) : std::move(holes);
    } else {
        row["holes"] = nullptr;
    }
    row["phase_clipped"] = true;
    return row;
}

// The one part a row gives, moved into the list (a braced list would copy it).
std::vector<Json> only(Json row)
{
    std::vector<Json> out;
    out.push_back(std::move(row));
    return out;
}

// The row's type as stored; the types cut are all plain ASCII names, so nothing is converted.
std::string_view type_of(const Json& row)
{
    const Json& typ = member(row, "typ");
    return typ.is_string() ? std::string_view(typ.get_ref<const std::string&>()) : std::string_view();
}

} // namespace

PointList viewer_point_list(const Json& points)
{
    PointList out;
    if (!points.is_array())
        return out;
    out.reserve(points.size());
    for (const Json& point : points) {
        // A longer entry is read by its first two numbers: [3, 4, 9] gives the point (3, 4).
        if (!point.is_array() || point.size() < 2)
            continue;
        const auto x = finite_number(point[0]);
        const auto y = finite_number(point[1]);
        if (x && y)
            out.push_back(Point{*x, *y});
    }
    return out;
}

std::optional<ViewerClipShapes> _phase_clip_shape_from_data(const Json& data,
                                                            const std::set<int>& selected_phase_ids)
{
    if (selected_phase_ids.empty())
        return std::nullopt;
    std::map<std::pair<QString, int>, std::vector<Shape>> by_page;
    const Json& phases = phase_records(data);
    if (!phases.is_array())
        return std::nullopt;
    for (const Json& phase : phases) {
        if (!phase.is_object())
            continue;
        const auto id = restore_value::whole_number_if(member(phase, "id"));
        if (!id || !selected_phase_ids.contains(*id))
            continue;
        const PointList points = viewer_point_list(member(phase, "points"));
        if (points.size() < 3)
            continue;
        std::optional<Shape> shape = valid_polygon_shape(points);
        if (!shape || shape->is_empty())
            continue;
        // A missing page counts as page 0, the same default the rows get when their outline is
        // looked up, so both meet under one key.
        const int page = restore_value::whole_number_if(member(phase, "page_index")).value_or(0);
        by_page[{restore_value::member_text(phase, "pdf_path"), page}].push_back(std::move(*shape));
    }
    if (by_page.empty())
        return std::nullopt;
    ViewerClipShapes out;
    for (auto& [page, shapes] : by_page) {
        if (shapes.size() == 1) {
            out.emplace(page, std::move(shapes.front()));
            continue;
        }
        std::optional<Shape> joined = unary_union(shapes);
        // If the union fails or is empty, the first outline stands for the page. Without an entry
        // the page's rows would count as lying on a page without phases and stay uncut.
        out.emplace(page, joined && !joined->is_empty() ? std::move(*joined) : std::move(shapes.front()));
    }
    return out;
}

ViewerClipIds::ViewerClipIds(const std::set<long long>& ids_in_file)
    : used_(ids_in_file)
{
    // Never below 0, so with only negative ids in the file, say -5 and -2, the fallback ids start
    // at 1.
    largest_ = used_.empty() ? 0 : std::max(0LL, *used_.rbegin());
}

int ViewerClipIds::take(int id, int part)
{
    constexpr long long kLimit = std::numeric_limits<int>::max();
    // Worked out in 64 bits, because the product can pass the int range: id 12 part 2 gives 12002,
    // while id 3000000 part 1 gives 3000000001, which is over 2147483647 and goes to the fallback.
    const long long wanted = static_cast<long long>(id) * 1000 + part;
    long long chosen = wanted;
    if (wanted > kLimit || used_.contains(wanted)) {
        chosen = largest_ + 1;
        while (used_.contains(chosen))
            ++chosen;
    }
    // Past the int range there is no id left to give; the wanted one is kept (never reached by a
    // file the program can hold).
    if (chosen > kLimit)
        chosen = wanted > kLimit ? kLimit : wanted;
    used_.insert(chosen);
    // Together with the insert above this makes later rows avoid the id just given, and the next
    // fallback starts above it.
    largest_ = std::max(largest_, chosen);
    return static_cast<int>(chosen);
}

void _assign_viewer_clip_part_id(Json& row, int part_idx, int total_parts, ViewerClipIds* ids)
{
    if (total_parts <= 1)
        return;
    // Read before the id is overwritten, as source_measurement_id must name the uncut row. Without
    // a readable id it becomes -1 and the id member stays untouched.
    const int id = restore_value::whole_number_if(member(row, "id")).value_or(-1);
    if (id >= 0)
        row["id"] =
            ids != nullptr ? ids->take(id, part_idx + 1) : static_cast<long long>(id) * 1000 + part_idx + 1;
    row["source_measurement_id"] = id;
    row["clip_part"] = part_idx + 1;
    row["clip_parts"] = total_parts;
}

Json _coords_to_viewer_points(const PointList& coords)
{
    Json out = Json::array();
    std::optional<Point> last;
    for (const Point& point : coords) {
        // The comparison is with the last point kept, not the last one read, so small steps add
        // up: at x = 0, 0.4e-6, 0.8e-6 and 1.2e-6 the first and the fourth point stay.
        if (last && std::abs(point.x - last->x) <= kMinimumPart &&
            std::abs(point.y - last->y) <= kMinimumPart)
            continue;
        out.push_back(Json::array({point.x, point.y}));
        last = point;
    }
    return out;
}

std::vector<Shape> _geom_parts(const Shape& geometry)
{
    std::vector<Shape> out;
    if (geometry.is_empty())
        return out;
    if (geometry.type() == Shape::Type::Polygon) {
        out.push_back(geometry);
        return out;
    }
    const std::vector<Shape> members = shape_parts(geometry);
    if (members.size() == 1 && members.front().type() != Shape::Type::Polygon)
        return out;
    // An intersection can also leave lines or points where outlines merely touch; those members
    // are passed over, since only polygons cover an area.
    for (const Shape& part : members) {
        if (part.type() == Shape::Type::Polygon)
            out.push_back(part);
        else if (part.type() == Shape::Type::MultiPolygon)
            for (Shape& inner : _geom_parts(part))
                out.push_back(std::move(inner));
    }
    return out;
}

std::vector<Json> _clip_viewer_measurement_to_phase(Json row, const Shape* page_outline, ViewerClipIds* ids,
                                                    const PreparedShape* prepared_outline)
{
    if (page_outline == nullptr || page_outline->is_empty())
        return only(std::move(row));
    const PointList points = viewer_point_list(member(row, "points"));
    if (points.empty())
        return {};
    const double value = restore_value::number_or(member(row, "value"), 0.0);
    // A copy (short, so kept in place): the row may be given up to a part while its type is read.
    const std::string typ(type_of(row));

    if ((typ == "Wall" || typ == "Linear" || typ == "Dimension") && points.size() >= 2) {
        if (prepared_outline != nullptr) {
            if (const std::optional<Shape> line = line_shape(points); line && prepared_outline->covers(*line))
                return only(whole_inside(std::move(row), points, false));
        }
        const std::optional<std::vector<PointList>> pieces = line_parts_in_shape(*page_outline, points);
        // No result means the cut failed and the row is kept whole; an empty list means nothing
        // lies inside, and the row then gives no parts.
        if (!pieces)
            return only(std::move(row));
        std::vector<PointList> parts;
        for (const PointList& piece : *pieces) {
            if (polyline_length(piece) > kMinimumPart)
                parts.push_back(piece);
        }
        const double whole = polyline_length(points);
        Json base = row_without_geometry(std::move(row));
        std::vector<Json> out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Json part_points = _coords_to_viewer_points(parts[i]);
            // Length and point merging differ on a diagonal: a step of 0.9e-6 in both x and y is
            // about 1.27e-6 long and passes the length test, yet merges into one point.
            if (part_points.size() < 2)
                continue;
            // The last part takes the row's other members; only the ones before it copy them.
            Json copy = i + 1 == parts.size() ? std::move(base) : base;
            copy["points"] = std::move(part_points);
            copy["holes"] = nullptr;
            // Each part takes its share of the length: a value of 12 on a line of length 10 gives
            // 4.8 to a part of length 4. A value of zero or less is kept as stored.
            if (value > 0 && whole > 0)
                copy["value"] = value * polyline_length(parts[i]) / whole;
            copy["phase_clipped"] = true;
            _assign_viewer_clip_part_id(copy, static_cast<int>(i), static_cast<int>(parts.size()), ids);
            out.push_back(std::move(copy));
        }
        return out;
    }

    if ((typ == "Area" || typ == "Roof" || typ == "Cutout" || typ == "Facade" || typ == "Volume") &&
        points.size() >= 3) {
        Polygon polygon{points, {}};
        if (const Json& holes = member(row, "holes"); holes.is_array()) {
            for (const Json& hole : holes) {
                PointList ring = viewer_point_list(hole);
                if (ring.size() >= 3)
                    polygon.holes.push_back(std::move(ring));
            }
        }
        const std::optional<Shape> shape = valid_polygon_shape(polygon);
        if (!shape)
            return only(std::move(row));
        // The shortcut needs every stored hole to have been usable. Otherwise the row goes through
        // the overlay, which writes only holes that took part in the polygon.
        if (prepared_outline != nullptr && prepared_outline->covers(*shape) && polygon.holes.size() == [&] {
                std::size_t n = 0;
                if (const Json& holes = member(row, "holes"); holes.is_array())
                    n = holes.size();
                return n;
            }())
            return only(whole_inside(std::move(row), points, true));
        const std::optional<Shape> inside = shape_intersection(*shape, *page_outline);
        if (!inside)
            return only(std::move(row));
        std::vector<Polygon> parts;
        for (const Shape& piece : _geom_parts(*inside)) {
            for (Polygon& part : piece.polygons()) {
                if (polygon_area(part) > kMinimumPart)
                    parts.push_back(std::move(part));
            }
        }
        // The area of the shape that was intersected, not of the stored points, so that the shares
        // below compare like with like.
        const double whole = shape->area();
        Json base = row_without_geometry(std::move(row));
        std::vector<Json> out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            Json shell = _coords_to_viewer_points(parts[i].shell);
            if (shell.size() < 3)
                continue;
            Json holes = Json::array();
            for (const PointList& ring : parts[i].holes) {
                Json hole = _coords_to_viewer_points(ring);
                if (hole.size() >= 3)
                    holes.push_back(std::move(hole));
            }
            Json copy = i + 1 == parts.size() ? std::move(base) : base;
            copy["points"] = std::move(shell);
            copy["holes"] = holes.empty() ? Json(nullptr) : std::move(holes);
            // A value of 50 on an area of 200 gives 20 to a part of 80.
            if (value > 0 && whole > 0)
                copy["value"] = value * polygon_area(parts[i]) / whole;
            copy["phase_clipped"] = true;
            _assign_viewer_clip_part_id(copy, static_cast<int>(i), static_cast<int>(parts.size()), ids);
            out.push_back(std::move(copy));
        }
        return out;
    }

    if (typ == "Count" || typ == "Opening") {
        // A few points each: testing them on the outline itself is cheaper than indexing it per row.
        Json taken = Json::array();
        for (const Point& point : points) {
            if (prepared_outline != nullptr ? prepared_outline->covers(point)
                                            : shape_covers_point(*page_outline, point))
                taken.push_back(Json::array({point.x, point.y}));
        }
        if (taken.empty())
            return {};
        // The value shrinks with the count: 10 on five points, three of them inside, becomes 6.
        // The divisor is the number of readable points, so unreadable entries do not lower the
        // share.
        if (value > 0)
            row["value"] = value * static_cast<double>(taken.size()) / static_cast<double>(points.size());
        row["points"] = std::move(taken);
        row["phase_clipped"] = true;
        return only(std::move(row));
    }
    // Other types end here unmarked, and so do lines with one readable point and areas with fewer
    // than three.
    return only(std::move(row));
}

} // namespace kelvoran
