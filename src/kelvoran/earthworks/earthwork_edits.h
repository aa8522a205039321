#pragma once
// Changes to one earthwork's outline that its chosen edges must follow, the kerb (edge) sub-rows of
// roads, the nearest edge of a click and the height marks a deletion by level range takes. Edge i of
// a polygon runs from point i to point (i + 1) mod n, so a vertex inserted or deleted moves the
// numbers of the edges after it; the slope sides and edge sub-rows are renumbered with it so that
// they keep naming the same stretches of the outline.

#include "kelvoran/base/json_io.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/earthwork_record.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran {

// The edge of the polygon nearest to the point (no distance limit), the lower index on equal
// distances; none with fewer than 3 points.
std::optional<int> earthwork_nearest_edge_index(const EarthworkMeasurement& earthwork, const Point& point);

// Edge numbers after a vertex is inserted on edge `split` of a closed outline of n points: the split
// edge stays chosen in both halves, later edges move up by one. Invalid entries are dropped; the
// result is sorted without repeats.
std::vector<int> earthwork_edges_after_insert(const std::vector<int>& edges, int split, int n);
// Edge numbers after vertex `vertex` of a closed outline of n points is deleted: its two edges become
// one, chosen when either was; later edges move down by one.
std::vector<int> earthwork_edges_after_delete(const std::vector<int>& edges, int vertex, int n);

// The point inserted after the start of the nearest segment (the closing edge counts for polygons):
// slope sides and edge sub-rows follow. False when the earthwork has too few points (2 for pipes and
// cables, 3 otherwise) or the point is not finite.
bool earthwork_insert_point_at(EarthworkMeasurement& earthwork, const Point& point);
// The vertex nearest the point (the first of equal ones) deleted while more than the minimum remain;
// slope sides and edge sub-rows follow. False when nothing was deleted.
bool earthwork_delete_point_near(EarthworkMeasurement& earthwork, const Point& point);

// ---------------------------------------------------------------------------------------------
// Pipes and cables cut into parts

// Pipes and cables go together; any other kind only with itself.
bool earthwork_kinds_compatible(const QString& a, const QString& b);

// The pipe or cable at the index cut at the projection of the point onto it: it keeps the first
// part, a copy with next_id the second, right after it. The index of the copy; none without a cut.
std::optional<std::size_t> earthwork_split_line(std::vector<EarthworkMeasurement>& earthworks,
                                                std::size_t index, const Point& point, int next_id);

// The earthwork at the index replaced by the cut's parts: with no remainders it takes the piece's
// points and the template's identity (kind, name, unit, colour, codes, sub-rows); otherwise, in its
// place and in line order, itself holding the first remainder, a copy with the next id for a second
// one, and a copy of the whole template with the next id, the earthwork's page and the piece. The
// piece's id; next_id is moved past every id taken.
int earthwork_replace_with_stretch(std::vector<EarthworkMeasurement>& earthworks, std::size_t index,
                                   const PolylineCut& cut, const EarthworkMeasurement& templ, int& next_id);

// ---------------------------------------------------------------------------------------------
// Edge (kerb) sub-rows of roads

// The sub-row a kerb choice writes: name, unit "m", method "length", basis "earthwork_edge", the
// sorted edges under `segments` at the top, in `params` and in `parameters`, the edge flags and look.
Json earthwork_edge_row(const QString& name, const std::vector<int>& segments);
// The row with the update's keys written over it; `params` and `parameters` are merged key by key,
// so what else the row carries (its own codes, prices, other parameters) stays.
Json merge_earthwork_edge_row(const Json& row, const Json& update);
// The positions in `subcomponents` of the maps with a true `edge_feature`, in list order.
std::vector<int> earthwork_edge_row_positions(const EarthworkMeasurement& earthwork);
// The row's trimmed name, "Kerbs / Edges" when it has none.
QString earthwork_edge_row_name(const Json& row);
// "{name} ({n} edges)" for each edge sub-row, in list order.
QStringList earthwork_edge_row_entries(const EarthworkMeasurement& earthwork);

// ---------------------------------------------------------------------------------------------
// Height marks by level range

// One chosen row of the level-range table and the kinds of mark it takes.
struct LevelRangeChoice
{
    double start = 0.0;
    double end = 0.0;
    bool existing = true;
    bool planned = true;
};

// The ids of the height marks (one point) of a chosen kind whose level lies in [start, end) of one
// of the choices, in list order; a mark whose level is no finite number is never taken.
std::vector<int> earthwork_marks_in_ranges(const std::vector<EarthworkMeasurement>& earthworks,
                                           const std::vector<LevelRangeChoice>& choices);

inline constexpr const char* kEdgeRowFallbackName = "Kerbs / Edges";

} // namespace kelvoran
