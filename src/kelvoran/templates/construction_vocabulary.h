#pragma once
// The fixed vocabulary of the construction tab and the template library: the twelve display tools
// and the stored item types behind them, the calculation methods with their labels, groups, default
// units and older names, footprint modes, units, facade bases, the common layer presets, the formula
// tokens with their help, and the column sets of the tab's tables. The item dialogs and the
// template picker use the display tool functions as well.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

struct Item;

// ---- Display tools --------------------------------------------------------------------------------

// The twelve display tools in the order of every tool combo.
const QStringList& TOOL_OPTIONS();

// The head of a tool group in the lists: its colour ("#rrggbb") and its label ("WALL ITEMS").
QString _takeoff_group_color(const QString& tool);
QString _takeoff_group_label(const QString& tool);

// The two flag tests behind the display tool of a stored item type. Anything but a map counts as an
// empty map.
bool _is_finish_layer_payload(const QString& tool, const Json& payload);
bool _is_budget_quantity_payload(const Json& payload);

// The display tool of a stored item type (or a display tool given again) with the flags of payload.
QString _tool_display_name(const QString& tool, const Json& payload = Json::object());
// The fields of an item that decide its display tool, as a map.
Json item_display_payload(const Item& item);
QString item_display_tool(const Item& item);
// The stored item type of a display tool.
QString _measurement_tool_for_display(const QString& tool);

// Sets or clears the budget-quantity fields of an item to match a display tool.
void _apply_budget_quantity_state(Item* item, const QString& display_tool, const QString& unit = {});
// Writes the display tool into "type" of a template-shaped map and adds the flags and unit it needs.
Json& _enrich_payload_for_display_tool(Json& payload, const QString& tool, const QString& unit = {});

// The order of rows in the tab's lists.
QString _display_sort_text(const QString& value);
// Tool groups keep the order of their first appearance; names are sorted inside a group, the index
// breaking ties.
std::vector<int> _sort_indices_by_tool_then_name(const std::vector<int>& indices,
                                                 const std::vector<QString>& tool_for_index,
                                                 const std::vector<QString>& name_for_index);

// The category given to a new template made from a tool.
QString _default_category_for_tool(const QString& tool);
// The display tool of an earthwork kind: pipe and cable Linear, road Area, any other Volume.
QString _earthwork_tool_for_kind(const QString& kind);

// ---- Calculation methods --------------------------------------------------------------------------

// The 27 methods in their order.
const QStringList& CALC_OPTIONS();
// The label of a method or of one of the four older names; nothing for any other text.
std::optional<QString> calc_option_label(const QString& method);
// The label shown in combos: the label of the normalised method, else the text itself; empty
// counts as "area".
QString _calc_option_label(const QString& value);
// The unit proposed for a method. An empty default ("item quantity") is an entry; no entry is
// nothing, and readers that supply their own fallback do so only then.
std::optional<QString> default_unit_by_calc(const QString& method);
// Number of entries of the default unit table.
int default_unit_by_calc_size();

struct CalcGroup
{
    QString name;
    QStringList methods;
};
// The seven method groups in their order.
const std::vector<CalcGroup>& CALC_GROUPS();
// The four older names and the methods they are stored as.
const std::vector<std::pair<QString, QString>>& CALC_METHOD_ALIASES();

// The canonical name of any method text; "saved:<name>" passes through trimmed, any text it does not
// know (the empty one too) is "area".
QString _norm_calc_method(const QString& text);
// The normalised name with the four older names resolved.
QString _effective_calc_method(const QString& text);

// The groups offered for a tool, and "Current / legacy" with the method in use when no group holds
// it.
std::vector<CalcGroup> _calc_groups_for_tool(const QString& tool, const std::optional<QString>& current = {});

// One saved calculation method of the layout file.
struct SavedCalcMethod
{
    QString name;
    QString formula;
    QString unit;
    bool operator==(const SavedCalcMethod&) const = default;
};

// "Studs (length / 0.6) [tk]": the name, the formula in parentheses and the unit, when there is one,
// in square brackets.
QString saved_calc_method_text(const SavedCalcMethod& method);

// One entry of a calculation combo: a header (not enabled, no data) or a method.
struct CalcComboEntry
{
    QString text;
    std::optional<QString> data;
    QString tooltip;
    bool enabled = true;
};
// The entries a calculation combo gets: saved methods first, then the groups for the tool.
std::vector<CalcComboEntry> calc_combo_entries(const QString& tool, const std::optional<QString>& current,
                                               const std::vector<SavedCalcMethod>& saved);
// The data a combo selects for a current method: a "saved:" text as it is, else the normalised method.
QString calc_combo_value_for(const QString& current);

// ---- Sub-component options ------------------------------------------------------------------------

const QStringList& FOOTPRINT_OPTIONS();
const QStringList& UNIT_OPTIONS();
// (label, value) pairs, and the label of a value (nothing when unknown).
const std::vector<std::pair<QString, QString>>& FACADE_BASIS_OPTIONS();
std::optional<QString> facade_basis_label(const QString& value);

struct LayerPreset
{
    QString label;
    Json payload;
};
// The presets of a key ("wall", "area", "earthwork", "opening", "budget_quantity"); empty for others.
const std::vector<LayerPreset>& COMMON_LAYER_PRESETS(const QString& key);

struct FormulaToken
{
    QString label;
    QString token;
    QString hint;
};
const std::vector<FormulaToken>& FORMULA_TOKENS();
const QStringList& FORMULA_PARAMETER_TOKENS();
// The builder button's text of a token label (five are shortened).
QString formula_button_label(const QString& label);

struct FormulaExample
{
    QString title;
    QString formula;
    QString note;
};
// The help text and examples of a help tool; a tool without an entry is shown as "Area".
QString formula_help_text(const QString& tool);
// Whether the tool has help of its own (the nine help tools).
bool has_formula_help(const QString& tool);
const std::vector<FormulaExample>& formula_help_examples(const QString& tool);

extern const char* const FORMULA_PARAMETER_HIGHLIGHT_STYLE;
extern const char* const FORMULA_PARAMETER_LABEL_HIGHLIGHT_STYLE;
extern const char* const FORMULA_TOKEN_BUTTON_HIGHLIGHT_STYLE;

// ---- Table columns --------------------------------------------------------------------------------

const QStringList& TYPE_COLUMNS();
const QStringList& PROJECT_ITEM_COLUMNS();
const QStringList& SUB_COLUMNS();
enum SubColumn : int {
    SUB_COL_CODE = 0,
    SUB_COL_LAYER = 1,
    SUB_COL_UNIT = 2,
    SUB_COL_CALC = 3,
    SUB_COL_FORMULA = 4,
    SUB_COL_FOOTPRINT = 5,
    SUB_COL_OFFSET = 6,
    SUB_COL_GROUP = 7,
    SUB_COL_PACKAGE = 8,
    SUB_COL_BASIS = 9,
    SUB_COL_PARAMS = 10,
    SUB_COL_RESULT_UNIT = 11,
};
// The default width of a sub-component table column; 90 for a column without an entry.
int construction_sublayer_default_width(int column);

} // namespace kelvoran
