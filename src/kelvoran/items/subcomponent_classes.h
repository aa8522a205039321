#pragma once
// Classes of sub-components guessed from their names, the classes and codes a list of rows is given,
// the class an item takes from its structural rows and the thickness a wall takes from its layers.
// The classes are the EVS ones; the rules run whatever standard is active. Everything works on plain
// rows (sub-component maps) and item records; the window hands in how new codes are numbered.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

struct Item;

namespace subcomponent_classes {

// Finish classes: they never decide an item's class.
bool is_finish_class(const QString& evs_class);

// The class guessed from a name (the 16 steps: the keyword table first, then the word groups of
// heating, ceilings, floors, roofs and the structural materials); empty when no step gives one.
QString infer_class_from_name(const QString& name);
// The same for a row (its `name`); empty for anything that is not a map.
QString _infer_evs_class_for_subcomponent_v2(const Json& row);

// Numbers a new code of a class (the window's counters under the active standard).
using CodeNumbering = std::function<QString(const QString& evs_class)>;

// Fills missing classes in rows (the name's guess, else item_class) and, with numbering on and a
// numbering function given, missing codes: a code already carried by a row of the same trimmed,
// lower-cased name and class is reused, else a new one is numbered and remembered. Names are
// trimmed. Entries that are not maps are skipped. Returns whether anything changed.
bool _assign_evs_to_subcomponents(std::vector<Json>& rows, const QString& item_class, bool numbering,
                                  const CodeNumbering& new_sub_code);

// The class an item's structural rows point to: masonry (324, 321, 322), then light wall (516, 325,
// 326), then metal (323, 315, 313, 311), else the most frequent class (the first on a tie). Finish
// classes and empty ones are left out; none left gives nothing.
std::optional<QString> structural_class_of(const std::vector<Json>& rows);

// Gives the item that class with a new item code when it differs from the item's own. Returns
// whether the item changed.
bool _auto_set_item_evs_from_subs(Item& item, const CodeNumbering& new_item_code);

// A layer's thickness in metres: its `thickness`, else `thickness` in `parameters` (a stored value
// above 3 counts as millimetres), else the number before "mm" in its name, which is always
// millimetres. Nothing for a layer without one, or one that is not a finite number of 0 or more.
std::optional<double> layer_thickness_m(const Json& row);

// The thickness of a Wall item's layers: the sum of its heavy layers (class 321, 322, 323, 324, 332,
// 333 and their sub-classes) when above 0, else the sum of its other layers, leaving out light ones
// (karkass, vill, soojust, isol, kips). Nothing for other items or when the sum is not above 0.
std::optional<double> wall_thickness_from_layers(const Item& item);

// Stores that thickness when it differs from the item's by more than 0.000001; whether it did.
bool _auto_update_wall_thickness_from_subs(Item& item);

} // namespace subcomponent_classes

} // namespace kelvoran
