#pragma once
// The rules of the item form's sub-component editor: the table's cells, the calculation method an
// editor opens with, the parameter text and how it is read back, and the row an accepted editor
// builds. Rows are sub-component maps; an edited row is always a new map, so the rows a caller
// handed in are never changed, and every key the editor does not show travels along unchanged.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran::item_subcomponents {

// "Name", "Unit", "Method", "Basis", "Params", "Code class", "Code".
const QStringList& table_headers();

// The 18 methods of the editor's list, in order.
const QStringList& calculation_methods();
// The method the editor opens with: the row's method matched without regard to case, else an alias
// (blanks removed, lower-cased), else "area".
QString select_calc_method(const QString& method);

// The facade basis list of the editor: (text, code) in order.
struct BasisChoice
{
    QString text;
    QString code;
};
const std::vector<BasisChoice>& facade_basis_choices();
// The height source list: "Fixed/params height" fixed, "Floor height +/- offset" floor.
const std::vector<BasisChoice>& height_source_choices();

// The "Basis" cell: the facade mode's label for a Facade item, else "Net" or "Gross".
QString basis_label(const Json& row, const QString& item_type);

// A parameter value as the "Params" cell and the editor's text write it: numbers in their shortest
// form that reads back the same, texts as they are, flags as true/false, anything else as JSON.
QString param_value_text(const Json& value);
// key=value pairs joined by ", ", in the map's order; empty for anything but a map.
QString params_text(const Json& parameters);

// The six text cells of a row in table order (name, unit, method, basis, params, class, code).
QStringList table_cells(const Json& row, const QString& item_type);

// Reads the editor's parameter text: a flat JSON object of numbers, else key=value parts cut at
// runs of semicolons, commas and line breaks. Only finite decimal numbers are kept; a later key
// replaces an earlier one in its place. Linear in the text's length, whatever it holds.
Json parse_params_text(const QString& text);

// What the editor's fields held when OK was pressed.
struct EditorInput
{
    QString name;
    QString unit;
    QString method;
    QString params_text;
    QString evs_class;
    QString evs_code;
    // Only read for Facade items.
    QString facade_basis = QStringLiteral("item");
    // Only read for Wall and Facade items.
    QString height_source = QStringLiteral("fixed");
    double floor_height_offset = 0.0;
};

// What the editor's fields show for a row (a new row: an empty map).
EditorInput editor_input_for(const Json& row);

// The new row: a copy of the edited row (an empty map for a new one) with the editor's fields.
Json build_edited_row(const Json& edited_row, const EditorInput& input, const QString& item_type);

} // namespace kelvoran::item_subcomponents
