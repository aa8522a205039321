#pragma once
// The rules behind the add-opening form that need no widget: the sizes its result gives per shape,
// the sub-component rows its table starts with (the default rows of a kind, or rows handed over
// from an item, a template or a preset, each brought to one form), the role a row plays, the
// remembered names and codes laid over the rows by role, and the named row presets.

#include "kelvoran/base/json_io.h"
#include "kelvoran/openings/opening_geometry.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kelvoran {

// One row of the form's sub-component table, all text.
struct OpeningLayerRow
{
    QString role;
    QString name;
    QString evs_class;
    QString unit;
    QString calc;
    QString formula;

    // {"role", "name", "evs_class", "unit", "calc", "formula"}.
    Json to_json() const;
    bool operator==(const OpeningLayerRow&) const = default;
};

// The role a row plays: its own role (or, without one, its type) unless that is "custom",
// "template" or "opening_auto"; else by its method; else by words of its name, Estonian or English
// ("pale", "reveal", "plekk", "sillus", "laud", "klaas" ...); else "custom".
QString opening_role_from_layer(const Json& row);

// A row of any of the forms items, templates and presets hold (`layer` for the name, `code`,
// `evs_code` or `standard_code` for the code, `calculation_method`, `custom_formula` or a formula in
// `parameters`), with its role inferred and "Sublayer", "m" and "custom" where it gives nothing.
OpeningLayerRow normalize_opening_layer_row(const Json& row);

// The rows of a kind ("window" or "door") with the codes of `evs_map` ("stain", "pane", "sill"):
// eight for a window with its sill, seven without, six for a door. The lengths are in the linear
// unit given (the project's: "m", or "ft" in imperial), the leaf in pieces.
std::vector<OpeningLayerRow> default_opening_layer_rows(const QString& kind, bool include_sill,
                                                        const Json& evs_map,
                                                        const QString& linear_unit = QStringLiteral("m"));

// The overrides by role: a map role -> {name, evs_class, unit, calc, formula} as it is, or a list of
// rows keyed by their role inference.
Json opening_layer_override_map(const Json& overrides);
// Lays the override of each row's role (its inference when the row has none) over it, value by
// value where the override's value is not empty.
void apply_opening_layer_overrides(std::vector<OpeningLayerRow>& rows, const Json& override_map);

// What the table shows for the form's defaults and the chosen kind and sill box: the defaults'
// `sublayers` (the map rows among them, normalised) whatever the kind, else the default rows;
// then the defaults' `layer_overrides` over them.
std::vector<OpeningLayerRow> opening_dialog_table_rows(const Json& defaults, const QString& kind,
                                                       bool include_sill,
                                                       const QString& linear_unit = QStringLiteral("m"));

// The size a new opening is proposed with before any was chosen, in metres: 1 m x 1 m in a metric
// project; round sizes in feet in an imperial one, 3'-0" x 3'-0" for a window and 3'-0" x 6'-8" for
// a door.
struct OpeningStartSize
{
    double width = 1.0;
    double height = 1.0;
};
OpeningStartSize opening_start_size(const QString& kind, const QString& unit_system);

// The rows a template prefill brings (`sublayers`, else `subcomponents`), taken as they are: role
// `role`, else `type`, else "template". Empty when it brings none.
std::vector<OpeningLayerRow> template_prefill_layer_rows(const Json& prefill);

// The table read back: rows whose trimmed name or code is not empty, cells trimmed. Cells in the
// order role, name, code, unit, calc, formula.
std::vector<OpeningLayerRow> collect_opening_layer_rows(const std::vector<std::array<QString, 6>>& cells);
Json opening_layer_rows_json(const std::vector<OpeningLayerRow>& rows);

// The sizes the form returns from the entered width, height, straight height and arch height (m)
// of a shape: the shape's metrics, the entered value where a metric is 0 (0 for the straight
// height, arch height and diameter), never below 0.
struct OpeningDialogSizes
{
    double width = 0.0;
    double height = 0.0;
    double straight_height = 0.0;
    double arch_height = 0.0;
    double diameter = 0.0;
};
OpeningDialogSizes opening_dialog_sizes(const QString& shape, double width, double height,
                                        double straight_height, double arch_height);

// Whether a main value means pieces: "pc", "tk", "pcs", "count" in any case, and no value.
bool opening_main_value_is_count(const Json& main_mode);

// --- Presets: name -> {"sublayers": [rows]} -----------------------------------------------------

// The preset names, sorted without regard to case.
QStringList opening_preset_names(const Json& presets);
// The rows of a preset (the map rows of its `sublayers`, normalised); empty for none.
std::vector<OpeningLayerRow> opening_preset_rows(const Json& presets, const QString& name);
// The presets with the rows stored under the name, replacing a preset of that name. A store that
// is no map starts empty.
Json with_opening_preset(const Json& presets, const QString& name, const std::vector<OpeningLayerRow>& rows);

} // namespace kelvoran
