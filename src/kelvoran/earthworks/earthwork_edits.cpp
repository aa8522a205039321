/*
 * Changes outlines and keeps the edge numbers stored beside them on the same stretches. A vertex
 * edit alters the points first, then hands the old point count and a map of old to new numbers to
 * one shared helper, which rewrites the slope sides and the edge sub-rows. Cutting a line works on
 * the whole list instead and can add records beside the one that was cut, so positions held by a
 * caller may go stale. The other functions handle edge sub-rows and pick height marks by level.
 */
#include "kelvoran/earthworks/earthwork_edits.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/project/earthwork_record.h"

#include <cmath>
#include <set>

namespace kelvoran {

namespace {

bool closed_outline(const EarthworkMeasurement& e)
{
    return !earthwork_is_line_kind(e.kind);
}

// An insertion needs this many points and a deletion one more. A height mark with its single point
// falls under 3, so both edits refuse it.
int minimum_points(const EarthworkMeasurement& e)
{
    return earthwork_is_line_kind(e.kind) ? 2 : 3;
}

// Either sign is enough, the flag or the basis. earthwork_edge_row_positions asks for the flag, so
// a row with just the basis is renumbered without appearing in that list.
bool is_edge_row(const Json& row)
{
    return row.is_object() &&
           (truthy(member(row, "edge_feature")) ||
            json_string(row, "basis").trimmed().toLower() == QLatin1String("earthwork_edge"));
}

template <class Map> std::vector<int> mapped_edges(const std::vector<int>& edges, int n, Map map)
{
    // The set sorts the result and merges edges that land on the same number, as the two edges of
    // a deleted vertex do.
    std::set<int> out;
    for (const int e : edges) {
        if (e < 0 || e >= n)
            continue;
        for (const int moved : map(e))
            out.insert(moved);
    }
    return {out.begin(), out.end()};
}

// Writes the edges into the three places a row may keep them, so that every reader agrees.
void write_row_segments(Json& row, const std::vector<int>& segments)
{
    const Json list = json_array_of(segments);
    row["segments"] = list;
    for (const char* holder : {"params", "parameters"}) {
        Json& map = row[holder];
        // Indexing adds a missing holder as null, which becomes an object here; a holder of some
        // other type is left as it is.
        if (map.is_null())
            map = Json::object();
        if (map.is_object())
            map["segments"] = list;
    }
}

// The slope sides and edge sub-rows of a polygon renumbered by the map of old edge numbers.
template <class Renumber> void renumber_chosen_edges(EarthworkMeasurement& e, int n_before, Renumber renumber)
{
    if (!closed_outline(e) || n_before < 3)
        return;
    // An empty list stands for every side sloping, see earthwork_effective_slope_segments, so it
    // fits the new outline without renumbering.
    if (!e.slope_segments.empty()) {
        std::vector<int> valid;
        for (const int s : e.slope_segments) {
            if (s >= 0 && s < n_before)
                valid.push_back(s);
        }
        e.slope_segments = renumber(valid);
    }
    for (Json& row : e.subcomponents) {
        if (!is_edge_row(row))
            continue;
        // The first non-empty list the reader finds decides, and its renumbered edges then replace
        // the lists in the other places. A row with no usable edge stays untouched.
        const std::vector<int> edges = earthwork_edge_segments_from_payload(row, n_before);
        if (!edges.empty())
            write_row_segments(row, renumber(edges));
    }
}

} // namespace

std::optional<int> earthwork_nearest_edge_index(const EarthworkMeasurement& earthwork, const Point& point)
{
    const PointList& pts = earthwork.points;
    const int n = static_cast<int>(pts.size());
    if (n < 3 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return std::nullopt;
    std::optional<int> best;
    double best_distance = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = point_to_segment_distance(point, pts[static_cast<std::size_t>(i)],
                                                   pts[static_cast<std::size_t>((i + 1) % n)]);
        // A distance that is not finite must not become the best one: no later comparison with a
        // NaN would be true, and the search would stick there.
        if (!std::isfinite(d))
            continue;
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// With n = 4 and a split on edge 1, the edges {1, 3} become {1, 2, 4}: edge 1 is now two halves
// and the closing edge moves up to 4.
std::vector<int> earthwork_edges_after_insert(const std::vector<int>& edges, int split, int n)
{
    return mapped_edges(edges, n, [split](int e) -> std::vector<int> {
        if (e < split)
            return {e};
        if (e == split)
            return {e, e + 1};
        return {e + 1};
    });
}

std::vector<int> earthwork_edges_after_delete(const std::vector<int>& edges, int vertex, int n)
{
    if (n <= 3 || vertex < 0 || vertex >= n)
        return mapped_edges(edges, n, [](int e) -> std::vector<int> { return {e}; });
    // The vertex's incoming edge (vertex - 1, wrapping) and outgoing edge (vertex) become the one edge
    // from its predecessor to its successor.
    const int joined = vertex == 0 ? n - 2 : vertex - 1;
    // With n = 5 and vertex 2, edges 1 and 2 become 1, and edges 3 and 4 become 2 and 3. With
    // vertex 0, edges 4 and 0 become 3, the new closing edge, and edges 1 to 3 become 0 to 2.
    return mapped_edges(edges, n, [vertex, n, joined](int e) -> std::vector<int> {
        if (e == vertex || e == (vertex + n - 1) % n)
            return {joined};
        return {e > vertex ? e - 1 : e};
    });
}

bool earthwork_insert_point_at(EarthworkMeasurement& earthwork, const Point& point)
{
    const int n = static_cast<int>(earthwork.points.size());
    if (n < minimum_points(earthwork) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    const bool closed = closed_outline(earthwork);
    const int segments = closed ? n : n - 1;
    int best = -1;
    double best_distance = 0.0;
    for (int i = 0; i < segments; ++i) {
        const double d = point_to_segment_distance(point, earthwork.points[static_cast<std::size_t>(i)],
                                                   earthwork.points[static_cast<std::size_t>((i + 1) % n)]);
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best < 0)
        return false;
    // The new point goes in front of the segment's end. On the closing edge, best = n - 1, it is
    // appended, so point 0 stays where it was.
    earthwork.points.insert(earthwork.points.begin() + best + 1, point);
    renumber_chosen_edges(earthwork, n, [best, n](const std::vector<int>& edges) {
        return earthwork_edges_after_insert(edges, best, n);
    });
    return true;
}

bool earthwork_delete_point_near(EarthworkMeasurement& earthwork, const Point& point)
{
    const int n = static_cast<int>(earthwork.points.size());
    if (n <= minimum_points(earthwork) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    int best = -1;
    double best_distance = 0.0;
    for (int i = 0; i < n; ++i) {
        const Point& p = earthwork.points[static_cast<std::size_t>(i)];
        const double d = std::hypot(p.x - point.x, p.y - point.y);
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    earthwork.points.erase(earthwork.points.begin() + best);
    renumber_chosen_edges(earthwork, n, [best, n](const std::vector<int>& edges) {
        return earthwork_edges_after_delete(edges, best, n);
    });
    return true;
}

bool earthwork_kinds_compatible(const QString& a, const QString& b)
{
    const QString ka = earthwork_key(a);
    const QString kb = earthwork_key(b);
    return ka == kb || (earthwork_is_line_kind(ka) && earthwork_is_line_kind(kb));
}

std::optional<std::size_t> earthwork_split_line(std::vector<EarthworkMeasurement>& earthworks,
                                                std::size_t index, const Point& point, int next_id)
{
    if (index >= earthworks.size())
        return std::nullopt;
    // This refers to the outline inside the list, so both parts must be worked out before that
    // outline is overwritten or the list grows.
    const PointList& points = earthworks[index].points;
    const std::optional<Point> at = project_point_onto_polyline(point, points);
    if (!at)
        return std::nullopt;
    const auto parts = split_polyline_at_nearest_segment(points, *at);
    if (!parts)
        return std::nullopt;
    EarthworkMeasurement second = earthworks[index];
    second.id = next_id;
    second.points = parts->second;
    earthworks[index].points = parts->first;
    earthworks.insert(earthworks.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(second));
    return index + 1;
}

int earthwork_replace_with_stretch(std::vector<EarthworkMeasurement>& earthworks, std::size_t index,
                                   const PolylineCut& cut, const EarthworkMeasurement& templ, int& next_id)
{
    EarthworkMeasurement& e = earthworks[index];
    // Nothing of the old line remains outside the cut. The earthwork keeps its id, page and the
    // fields not set below, such as depth, and next_id does not move.
    if (cut.remainders.empty()) {
        e.points = cut.piece;
        e.kind = templ.kind;
        e.name = templ.name;
        e.unit = templ.unit;
        e.color = templ.color;
        e.evs_class = templ.evs_class;
        e.evs_code = templ.evs_code;
        e.subcomponents = templ.subcomponents;
        return e.id;
    }
    std::vector<EarthworkMeasurement> parts;
    // The parts are listed as first remainder, second remainder, piece. With next_id = 10 and two
    // remainders the second one gets 10, the piece 11, and next_id ends at 12; with one remainder
    // the piece gets 10.
    EarthworkMeasurement first = e;
    first.points = cut.remainders.front();
    parts.push_back(std::move(first));
    if (cut.remainders.size() > 1) {
        EarthworkMeasurement after = e;
        after.id = next_id++;
        after.points = cut.remainders[1];
        parts.push_back(std::move(after));
    }
    EarthworkMeasurement piece = templ;
    piece.id = next_id++;
    piece.pdf_path = e.pdf_path;
    piece.page_index = e.page_index;
    piece.points = cut.piece;
    const int piece_id = piece.id;
    parts.push_back(std::move(piece));
    // After the erase, e no longer refers to this earthwork, so the parts above had to be full
    // copies. The insert position is computed again because the erase invalidates the iterator.
    const auto at = earthworks.begin() + static_cast<std::ptrdiff_t>(index);
    earthworks.erase(at);
    earthworks.insert(earthworks.begin() + static_cast<std::ptrdiff_t>(index), parts.begin(), parts.end());
    return piece_id;
}

Json earthwork_edge_row(const QString& name, const std::vector<int>& segments)
{
    std::set<int> sorted(segments.begin(), segments.end());
    const Json list = json_array_of(sorted);
    Json row = Json::object();
    row["name"] = to_json(name);
    row["unit"] = "m";
    row["calculation_method"] = "length";
    row["basis"] = "earthwork_edge";
    row["params"] = Json{{"segments", list}};
    row["parameters"] = Json{{"segments", list}};
    row["segments"] = list;
    row["edge_feature"] = true;
    row["edge_color"] = "#ffcc00";
    row["footprint_mode"] = "all";
    row["include_in_package"] = false;
    return row;
}

Json merge_earthwork_edge_row(const Json& row, const Json& update)
{
    Json out = row.is_object() ? row : Json::object();
    for (auto it = update.begin(); it != update.end(); ++it) {
        const bool nested = it.key() == "params" || it.key() == "parameters";
        // Merging goes one level deep and needs an object on both sides: {price: 5, segments: [0]}
        // updated with {segments: [2]} gives {price: 5, segments: [2]}. Otherwise the update's
        // value replaces the old one.
        if (nested && it.value().is_object() && out.contains(it.key()) && out[it.key()].is_object()) {
            for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                out[it.key()][inner.key()] = inner.value();
        } else {
            out[it.key()] = it.value();
        }
    }
    return out;
}

std::vector<int> earthwork_edge_row_positions(const EarthworkMeasurement& earthwork)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < earthwork.subcomponents.size(); ++i) {
        const Json& row = earthwork.subcomponents[i];
        if (row.is_object() && truthy(member(row, "edge_feature")))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

QString earthwork_edge_row_name(const Json& row)
{
    const QString name = json_string(row, "name").trimmed();
    return name.isEmpty() ? QString::fromLatin1(kEdgeRowFallbackName) : name;
}

// Entry i belongs to position i of earthwork_edge_row_positions, so a chosen entry can be traced
// back to its row. The count covers the edges valid on the present outline, not the stored
// numbers.
QStringList earthwork_edge_row_entries(const EarthworkMeasurement& earthwork)
{
    QStringList out;
    const int n = static_cast<int>(earthwork.points.size());
    for (const int position : earthwork_edge_row_positions(earthwork)) {
        const Json& row = earthwork.subcomponents[static_cast<std::size_t>(position)];
        out << QStringLiteral("%1 (%2 edges)")
                   .arg(earthwork_edge_row_name(row))
                   .arg(earthwork_edge_segments_from_payload(row, n).size());
    }
    return out;
}

std::vector<int> earthwork_marks_in_ranges(const std::vector<EarthworkMeasurement>& earthworks,
                                           const std::vector<LevelRangeChoice>& choices)
{
    std::vector<int> out;
    for (const EarthworkMeasurement& e : earthworks) {
        const auto mark = earthwork_mark_level(e);
        if (!mark)
            continue;
        const auto [level, existing] = *mark;
        for (const LevelRangeChoice& c : choices) {
            // The end is excluded so that adjoining ranges share no mark: level 11 belongs to the
            // range 11 to 12 and not to 10 to 11.
            if ((existing ? c.existing : c.planned) && c.start <= level && level < c.end) {
                out.push_back(e.id);
                break;
            }
        }
    }
    return out;
}

} // namespace kelvoran
