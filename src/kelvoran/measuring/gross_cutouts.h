#pragma once
// Rooms as holes of the gross area. A finished room that lies at least 80 % in a visible gross area
// of its page becomes (or replaces) one of that area's holes, and the gross area's value drops by
// it; the holes of a page's gross areas can also be rebuilt from its rooms at once. Deleting or
// editing a linked room afterwards keeps the gross area net of its rooms: the hole goes with the
// room, or follows its new outline.
//
// Every hole index stays true: holes that belong to cut-outs are never taken for a room's, and when
// a hole is dropped every link (cut-out or room) to a later hole of that area moves down with it.
// Outlines that cannot be read (too few points, coordinates that are not finite or absurdly large)
// never reach GEOS; they and every GEOS failure count as no match.

#include <QString>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

// A room covers a gross area when this share of its area lies inside it.
inline constexpr double kRoomInGrossCover = 0.8;
// A hole is the room's own when its points lie this close to the room's, in order ...
inline constexpr double kRoomHoleMatchTolerance = 2.0;
// ... or when the two overlap by this share of the smaller one.
inline constexpr double kRoomHoleOverlap = 0.82;

// Scene units per metre of a PDF; 0 without a scale.
using ScaleOf = std::function<double(const QString& pdf_path)>;

struct GrossCutoutScope
{
    QString pdf_path;
    int page_index = 0;
    std::set<int> hidden_items;
    ScaleOf scale_of;
};

// The scope of a page of the project: its hidden items and the PDFs' scales.
GrossCutoutScope gross_cutout_scope(const ProjectState& state, const QString& pdf_path, int page_index);

// Links the room at room_index as a hole of the gross area that covers it best; the gross area's
// index, or none when the room is no room or no gross area covers it.
std::optional<std::size_t> apply_room_as_gross_cutout(std::vector<Measurement>& measurements,
                                                      const std::vector<Item>& items, std::size_t room_index,
                                                      const GrossCutoutScope& scope);

// Rewrites the holes of each gross area from the rooms lying 80 % in it (external rooms left out),
// after the holes its cut-outs hold, whose cut-outs are renumbered. Every linked room is linked again;
// a room that linked to a rebuilt gross area and no longer qualifies is unlinked. The ids of the
// gross areas whose holes changed.
std::set<int> rebuild_gross_room_cutouts(std::vector<Measurement>& measurements,
                                         const std::vector<Item>& items,
                                         const std::vector<std::size_t>& rooms,
                                         const std::vector<std::size_t>& gross_areas,
                                         const ScaleOf& scale_of);

// The simplified outline by which a hole is recognised as a room's, at the PDF's scale.
PointList room_points_for_gross_cutout_at(const PointList& points, double pxpm);

struct RoomHole
{
    std::size_t gross_index = 0;
    std::size_t hole_index = 0;
};

// Where the hole of the room with this outline lies: the room's stored link when it names a gross
// area of the page with a hole there that matches the outline, else the first matching hole (no
// cut-out's) of a gross area of the page.
std::optional<RoomHole> find_room_hole(const std::vector<Measurement>& measurements,
                                       const std::vector<Item>& items, std::size_t room_index,
                                       const PointList& outline, const GrossCutoutScope& scope);

// Removes those holes of the parent and moves every link to a later hole down; links to a removed
// hole are cleared. A parent left without holes has none.
void drop_parent_holes(std::vector<Measurement>& measurements, std::size_t parent_index,
                       const std::set<int>& hole_indices);

// The rooms with those ids give their holes back before they are deleted; their gross areas'
// values are recomputed. The ids of the gross areas changed.
std::set<int> release_room_holes(std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                 const std::set<int>& room_ids, const ScaleOf& scale_of,
                                 const std::set<int>& hidden_items = {});

// After a room's outline changed (moved, turned, mirrored or a corner edited) from old_outline: its
// hole takes the new outline while the room still lies 80 % in that gross area; otherwise the hole is
// dropped and the room linked as a finished room would be. The ids of the gross areas changed.
std::set<int> follow_room_outline(std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                  std::size_t room_index, const PointList& old_outline,
                                  const GrossCutoutScope& scope);

} // namespace kelvoran
