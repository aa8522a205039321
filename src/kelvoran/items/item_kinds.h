#pragma once
// What kind of item an item is, as the item tree, the sort and the automatic tools read it: room
// areas, gross areas and wall footprints, finish-layer walls, opening items, budget quantities, and
// from these the category an item is listed and sorted under with its heading and colour.
//
// An opening item is also recognised by its measurements: a Count item that holds a measurement
// with an opening kind. A measurement belongs to an item by position, so the test resolves the
// position through the complete list and compares the item found by identity, never by value.

#include "kelvoran/project/models.h"

#include <QString>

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
