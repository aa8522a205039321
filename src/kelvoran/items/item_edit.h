#pragma once
// The rules of the two item flows (a new item behind a tool button, an edited item behind "Edit
// Selected") without the dialog: the prefill a tool opens the form with, the item an accepted form
// makes, the prefill an item is edited from, and how an accepted edit is written back. The form's
// result is the map of the item setup form (its keys, display units); items hold metres and base
// prices, and the conversions both ways are made here.
//
// An edit keeps every number the user did not touch exactly as stored: the form shows numbers
// with a fixed count of decimals, so without that a rename would round a 0.125 m footprint to
// 0.13 m, and a price converted to feet and back would drift.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace kelvoran {
struct ProjectState;
}

namespace kelvoran::item_edit {

// "Cut-out" becomes Cutout; every other tool name is its own type key.
QString type_key_for_tool(const QString& tool_name);

// The prefill of the area menu's "Rooms" and "Gross Area" (type, name, unit, area kind, colour,
// opacity); null for any other tool.
Json tool_prefill(const QString& tool_name, const QString& unit_system);

// What the form for a new item opens with.
struct NewItemForm
{
    QString effective_type;
    QString initial_unit;
    // Display units; null when there is nothing to fill.
    Json prefill;
};

// Steps before the form: the prefill (the caller's, else the remembered look), without its colour
// (a new item takes the next free colour), with a Cutout's type and unit, converted to display units.
NewItemForm new_item_form(const QString& tool_name, const Json& caller_prefill, const Json& remembered_look,
                          const QString& unit_system);

// The first code of the result that counts for the code usage: evs_class, else evs_secondary, else
// evs_primary; empty when all are empty.
QString code_for_usage(const Json& result);

// The new item of an accepted form (codes without their number: the caller assigns it).
// caller_prefill is the prefill the flow was called with, before any conversion.
Item new_item_from_result(const Json& result, const QString& tool_name, const QString& initial_unit,
                          const Json& caller_prefill, const QString& unit_system);

// The prefill an item is edited from, in metres and base prices. display_height_m is the height
// the item shows (finish_layer_item_display_height_m).
Json edit_prefill(const Item& item, double display_height_m);

// What the form's field for a result key holds when given a value (clamped and rounded to its
// decimals); the value itself for a key without a number field.
double shown_as_field(std::string_view key, double value);

struct EditOutcome
{
    // The result's class differs from the item's: the caller gives it a new code number (an
    // empty one when the class is empty).
    bool class_changed = false;
};

// Writes the accepted result into the item. prefill_metres is the prefill the form was opened
// with, before its conversion to display units; a number that the form reports exactly as it
// showed that prefill's value keeps the prefill's value.
EditOutcome apply_edit_result(Item& item, const Json& result, const Json& prefill_metres,
                              const QString& unit_system);

// For a Count item with a fixed quantity that holds exactly one count measurement that is not an
// opening: that measurement's value becomes the fixed quantity (1.0 when not positive). Whether a
// value was written.
bool sync_single_fixed_count_measurement(const std::vector<Item>& items,
                                         std::vector<Measurement>& measurements, int item_index);

// The height an item shows in its form, in metres: its height (at least 0) unless it is a
// finish-layer wall item; a finish-layer item in custom height mode shows its custom height (else
// its height); otherwise the upper median of the positive wall heights of its Wall measurements,
// else its height.
using WallHeightFn = std::function<double(const Measurement& measurement, const Item& item)>;
double finish_layer_item_display_height_m(int item_index, const Item& item,
                                          const std::vector<Measurement>& measurements,
                                          const WallHeightFn& wall_height);

// ---- Opening items ------------------------------------------------------------------------------

// Whether any measurement of the item has an opening kind: the item is then edited as an opening.
bool has_opening_measurements(const std::vector<Measurement>& measurements, int item_index);

// The input of the opening form, from the item's first opening measurement and the item.
Json opening_dialog_input(const Item& item, const std::vector<Measurement>& measurements, int item_index);

using WallFinder =
    std::function<std::optional<int>(const QString& pdf_path, int page_index, const Point& point)>;

struct OpeningEditOutcome
{
    // The code of the result (its evs_class, trimmed).
    QString code;
    // The walls and facades the openings were linked to before or after the edit.
    std::set<int> linked_parents;
};

// Writes an accepted opening form into the item's opening measurements and the item's defaults
// (not its name, codes or sub-components: the caller does those), relinking each opening from its
// first point with find_wall.
OpeningEditOutcome apply_opening_edit(ProjectState& state, int item_index, const Json& result,
                                      const WallFinder& find_wall);

} // namespace kelvoran::item_edit
