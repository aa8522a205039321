#pragma once
// Cutting line measurements up after drawing, on plain values: a stretch between two clicks moved
// to another item (the parts before and after it stay where they were), and a line cut in two at a
// point. Only walls and linear runs are cut: an outline split as an open line would become two
// arbitrary polygons, drop its holes and break the links of its cut-outs.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/item_record.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran::segment_split {

// `Wall` and `Linear`: the types whose points are an open line.
bool is_line_type(const QString& typ);
// A line measurement with at least two points: what point-to-point and the split accept.
bool can_cut(const Measurement& measurement);

// The split tool's click: the line measurement of the page (limited to the selected ids when any
// are given) whose segments pass nearest to the click, the first of equal distances, and the
// projection of the click onto it.
struct SplitPick
{
    enum class Outcome { NoCandidate, Found };
    Outcome outcome = Outcome::NoCandidate;
    std::size_t index = 0;
    Point at;
};
SplitPick split_target_at(const std::vector<Measurement>& measurements, const QString& pdf_path,
                          int page_index, const std::set<int>& selected_ids, const Point& click);

// The two records a split leaves: the first keeps the measurement's id.
struct SplitIds
{
    int first_id = 0;
    int second_id = 0;
};

// Cuts the line measurement with that id at the point (which should lie on it: the caller projects
// the click). Both parts keep the item, PDF, page, type, the opening fields and the opt-out of
// opening links, with value 0 and no holes; the measurement leaves the list and both parts are
// appended, the first one first. The second part takes next_id, which then counts on. None, with
// nothing changed, when the measurement is missing, is no line, or the point gives no cut.
std::optional<SplitIds> split_measurement(std::vector<Measurement>& measurements, int id, const Point& at,
                                          int& next_id);

// The stretch between two clicks on the line, with the remainders; none when the clicks project
// onto (nearly) the same place.
std::optional<PolylineCut> stretch_between(const Measurement& measurement, const Point& first,
                                           const Point& second);

// Replaces the measurement at index by its parts: without remainders it takes the stretch itself
// (keeping its id) with the target item and type and loses its holes; otherwise, at its place, a
// copy holding the first remainder keeps its id, a copy holding the second remainder and a copy in
// the target item holding the stretch take the next ids, in that order. The openings linked to it
// then follow the part nearest to their point, so that a door on the moved stretch is deducted
// from the item it now belongs to. Returns the stretch's id.
int replace_measurement_with_segment(std::vector<Measurement>& measurements, std::size_t index,
                                     const PolylineCut& cut, int target_item, const QString& target_type,
                                     int& next_id);

// The items a stretch may move to: every other item of the measurement's type, in item order.
std::vector<int> move_targets(const std::vector<Item>& items, int own_item, const QString& typ);
// "name [type]".
QString target_label(const Item& item);
// The proposed name of a new item made from a stretch.
QString new_item_name(const Item& source);
// The new item: a deep copy of the source with its own identity, the name and no code.
Item new_item_from(const Item& source, const QString& name);

inline constexpr const char* kSplitUndoNote = "Split measurement";
inline constexpr const char* kMoveUndoNote = "Move point-to-point";
inline constexpr const char* kCreateUndoNote = "Create item point-to-point";
inline constexpr const char* kMoveTitle = "Move point-to-point";
inline constexpr const char* kCreateTitle = "Create item point-to-point";
inline constexpr const char* kTooShortStatus = "Point-to-point: selected segment is too short.";
inline constexpr const char* kEndPointStatus = "Point-to-point: click end point.";
inline constexpr const char* kCancelledStatus = "Point-to-point action cancelled.";
inline constexpr const char* kMovedStatus = "Point-to-point segment moved to item.";
inline constexpr const char* kCreatedStatus = "Point-to-point segment created as new item.";
inline constexpr const char* kSplitToolStatus =
    "Split: select a line/wall measurement and click the split point.";
inline constexpr const char* kSplitSelectionStatus =
    "Split: click the split point on a selected line/wall measurement.";
inline constexpr const char* kSplitNoCandidateStatus =
    "Split: select a measurement first (selection or click).";
inline constexpr const char* kSplitDoneStatus = "Split: measurement split.";

} // namespace kelvoran::segment_split
