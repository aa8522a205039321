#pragma once
// What kind of item an item is, as the item tree, the sort and the automatic tools read it: room
// areas, gross areas and wall footprints, finish-layer walls, opening items, budget quantities, and
// from these the category an item is listed and sorted under with its heading and colour.
//
// An opening item is also recognised by its measurements: a Count item that holds a measurement
// with an opening kind. A measurement belongs to an item by position, so the test resolves the
// position through the complete list and compares the item found by identity, never by value.

#include <QString>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/record_values.h"
#include <array>
#include <set>
#include <vector>

namespace kelvoran {

// The item at the measurement's item index, or null when the index lies outside the list.
const Item* item_for_measurement(const Measurement& measurement, const std::vector<Item>& items);

// The area kind: the item's own kind (trimmed, lower-cased) when set and not "normal"; else from
// its name: "room" for room, ruum, rooms, ruumid (alone or as the first word), "gross" for
// "gross area", "wall_footprint" for a name starting with "wall width" or "wall footprint", else
// "normal".
QString area_kind(const Item& item);
// An Area item whose area kind is "room".
bool is_room_area_item(const Item& item);

// The Area item whose measurements trace room perimeters, named so whatever the case.
inline constexpr const char* kRoomPerimeterItemName = "Room Perimeter";
// The wall-footprint Area item's own name, and the lower-case prefixes that make an item one.
QString wall_footprint_item_name();
std::array<QLatin1StringView, 2> wall_footprint_item_name_prefixes();

// The item's type is exactly "Area".
bool is_area_type(const Item& item);
// An Area item whose area kind is "gross".
bool is_gross_area_item(const Item& item);
// An Area item named "Room Perimeter" (trimmed, any case). Its name also makes it a room item.
bool is_room_perimeter_item(const Item& item);
// An Area item of area kind "wall_footprint", or named "wall width ..." or "wall footprint ..."
// whatever its stored kind.
bool is_wall_footprint_item(const Item& item);

// Measurement tests: false when the measurement has no item in the list.
bool is_room_perimeter_measurement(const Measurement& measurement, const std::vector<Item>& items);
// A balcony or terrace: the item's upper-cased name holds "RÕDU", "RODU", "TERRASS", "TERASS" or
// "BALCONY" (any item type; the display name is not read).
bool is_external_room_area_measurement(const Measurement& measurement, const std::vector<Item>& items);
bool is_wall_footprint_measurement(const Measurement& measurement, const std::vector<Item>& items);
// A Wall measurement of a Wall item named "wall width ..." or "room wall fp ...", whoever made the
// item: the walls of the automatic items, as the openings see them.
bool is_auto_room_wall_measurement(const Measurement& measurement, const std::vector<Item>& items);
// A Wall measurement that an automatic wall tool made and marked: what its next run replaces. A
// wall the user draws, pastes or edits, in whatever item, is not one.
bool is_marked_auto_wall_measurement(const Measurement& measurement);

// The colour of an automatic wall item by its width: the width in centimetres (halves to even) picks
// one of eight colours, cyclically; a negative width counts as 0, one that is no finite number as
// index 0.
Rgb auto_wall_color_for_width(double footprint_m);

// The dominant edge directions of a room outline as keys of 3 degrees in (-90, 90]: the two longest
// always, a third and fourth when they hold at least 8 % of the edge length. Edges shorter than
// max(0.05 m, 4 units) do not count; fewer than 3 points give none.
std::set<int> room_wall_allowed_angle_keys(const PointList& points, double pxpm);
// True for an empty set, or when an allowed key lies within the tolerance of the key (-90 and 90
// are 180 apart).
bool room_wall_angle_key_allowed(int angle_key, const std::set<int>& allowed_keys, int tolerance = 2);
// Within about 9.94 degrees of the page's horizontal or vertical; false for no direction.
bool room_wall_segment_is_wall_like(double dx, double dy);

// A Wall item drawn as a finish layer, or named "finishlayer", "finish layer" or "finish layer ...".
bool is_finish_layer_item(const Item& item);

// A Count item with opening defaults (a kind or mode, or a width or height other than 0).
bool has_opening_defaults(const Item& item);
// A Count item with opening defaults or with a measurement of an opening kind of its own.
bool is_opening_measurement_item(const Item& item, const std::vector<Measurement>& measurements,
                                 const std::vector<Item>& items);
// A Count item of a fixed or budget quantity (tool kind, else area kind, or the fixed-quantity box).
bool is_budget_quantity_count_item(const Item& item);

// The category key when whether the item holds an opening measurement is known already (the sort
// and the tree learn that for every item in one pass over the measurements).
QString category_key_for(const Item& item, bool has_opening_measurement);

// The heading of a category key ("LINEAR ITEMS" ...); for a key outside the table the type in
// upper case ("OTHER" when empty) and " ITEMS".
QString category_heading(const QString& key, const QString& typ);
// The colour of a category as "#rrggbb": room, finish layer, opening and budget quantity have their
// own, every other category takes the colour of its type (white for a type without one).
QString category_color_hex(const QString& key, const QString& typ);
// Only the four own colours; empty for every other category.
QString category_own_color_hex(const QString& key);

// The same with the measurements and the complete list passed in.
QString measurement_item_category_label(const Item& item, const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items);
QString measurement_item_category_color_hex(const Item& item, const std::vector<Measurement>& measurements,
                                            const std::vector<Item>& items);

} // namespace kelvoran
