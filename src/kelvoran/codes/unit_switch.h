#pragma once
// Switching a project between the metric and the imperial unit system. Quantities and item unit
// prices are held in metric base units and need nothing; what the switch rewrites are the unit
// labels people typed or that came from defaults (items, sub-components, manual budget rows,
// earthworks and their sub-rows) and the prices that are kept per display unit (manual budget rows
// and the manual unit prices by code). Also here: the unit helpers of the item dialog and of
// earthworks that depend on the unit system or the currency. The plain unit arithmetic itself is
// in units.h.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <vector>

namespace kelvoran {

struct Item;
struct EarthworkMeasurement;

struct ProjectState;
struct BudgetSection;

// A unit label in the form used to compare labels: trimmed, lower-cased, "²"/"³"/"^2"/"^3" as
// digits, the square-feet and square-metre spellings as "ft2" and "m2", blanks removed. So "m²",
// "M2" and "sq m" compare equal.
QString unit_label_normal_form(const QString& unit);
bool same_unit_label(const QString& a, const QString& b);

// One unit text relabelled from one system to the other: a default of the type hint (when given)
// becomes the new system's default of that type; else a length, area or volume label becomes the
// new system's label of the same kind; anything else, the empty text included, stays as it is.
QString relabel_unit(const QString& unit, const QString& type_hint, const QString& from_system,
                     const QString& to_system);

// A price per display unit of one system as the price per display unit of the other, by the
// quantity category of the type hint.
double convert_display_price(double price, const QString& type_hint, const QString& from_system,
                             const QString& to_system);
// Converts the unit prices of a price map in place: "material_unit", "labor_unit" and the budget
// columns "4" and "5". A value that is no finite number (or numeric text) is left as it is.
void convert_price_map(Json& prices, const QString& type_hint, const QString& from_system,
                       const QString& to_system);

// The unit of an earthwork kind: a length for pipes, cables and level marks, an area for roads, a
// volume for every other kind.
QString earthwork_default_unit_for_kind(const QString& kind, const QString& unit_system);
// The quantity type an earthwork kind is shown as: "Linear", "Area", "Level" or "Volume".
QString earthwork_display_type(const QString& kind);

// The project stores the switch rewrites. manual_units_by_code maps a code to a map of unit prices;
// anything but an object there is left alone.
struct UnitSwitchStores
{
    std::vector<Item>& items;
    std::vector<Json>& manual_budget_rows;
    Json& manual_units_by_code;
    std::vector<EarthworkMeasurement>& earthworks;
    // The other budget stores, when they are to follow; items_before holds each item's unit before
    // the switch (an item override without a unit of its own is priced per its item's unit).
    BudgetSection* budget = nullptr;
    std::vector<QString> items_before;
};

struct UnitSwitchResult
{
    QString previous_system;
    QString system;
    // False when the requested system was already active: nothing was rewritten, and the caller
    // requests neither a summary refresh nor an autosave.
    bool changed = false;
};

// Sets unit_system to the requested system (any key outside the unit system table becomes
// "metric") and, when it changed, relabels and converts the stores. Every stored price converts by
// the unit of its row (its own `_key` or unit, else the unit of the manual row or item of its code),
// and a manual row's quantity the other way, so its money stays the same; data whose unit the switch
// keeps (pieces, hours) is left as it is. Stored totals are kept.
UnitSwitchResult switch_unit_system(QString& unit_system, const QString& requested, UnitSwitchStores stores);
// The same on a project state, with the manual unit prices by code kept by the caller and the
// other budget stores left alone (a reader whose stores were read in the target system already).
UnitSwitchResult switch_unit_system(ProjectState& state, const QString& requested,
                                    Json& manual_units_by_code);
// The whole project: items, earthworks, manual rows and every budget store.
UnitSwitchResult switch_project_unit_system(ProjectState& state, const QString& requested);
// The unit a stored budget override or price names for its row (its `_key`'s unit, else its
// "unit", else column 3), empty when none; and the conversion of one such map by that unit, which
// an undo applies to the item overrides its snapshot does not hold. Returns whether it converted.
QString budget_data_unit(const Json& data);
bool convert_budget_data(Json& data, const QString& row_unit, const QString& from_system,
                         const QString& to_system);

// --- Item dialog -----------------------------------------------------------------------------

// Converts an item-dialog prefill held in base units to display units in place: "price" by the
// prefill's "type" (else fallback_type) and the lengths height, floor_height_offset, thickness,
// footprint_thickness, depth, finish_custom_height and finish_custom_offset. Values that are no
// number stay as they are.
void prepare_prefill_units(Json& prefill, const QString& fallback_type, const QString& unit_system);
// " m" or " ft": the suffix of the dialog's length boxes.
QString item_dialog_length_suffix(const QString& unit_system);
// " €/m²", " $/ft" ...: the suffix of the dialog's price box for an item type.
QString item_dialog_price_suffix(const QString& typ, const QString& unit_system, const QString& currency);

} // namespace kelvoran
