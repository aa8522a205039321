#pragma once
// The rules of the active item's sub-component table, on plain rows and items: what a row shows,
// the row records that tie rows to their item, the order after a block move, a new row, budget
// groups (join, normalise, separate), the fields of the "Edit sublayer" dialog and what OK writes,
// the formula builder's insert, and the texts of the copying choices.
//
// A row record names its item by identity (the item's uid) as well as by the index it had when the
// record was made: an index can point at another item after a re-sort or an undo, so the window
// resolves the identity whenever it acts on a record.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvoran {

struct Item;

namespace sublayer_table {

// One row of the table.
struct SublayerTableMeta
{
    int item_idx = -1;
    std::uint64_t item_uid = 0;
    int comp_idx = -1;
    // evs_class, else evs_code, else category, else empty.
    QString code;
    QString name;
    // The method, or the custom formula when the method is "custom" and a formula is present.
    QString calc;
    QString footprint_mode = QStringLiteral("all");
    QString bundle_name;
    QStringList bundle_parts;
    // Whether the record stands for a sub-component of its item (records of a just-placed
    // opening's rows may not).
    bool has_ref = true;
};

// ---- Cells --------------------------------------------------------------------------------------

QString row_code(const Json& row);
QString row_calc(const Json& row);
// The stored mode lower-cased when it is one of none, masonry, all; "all" otherwise.
QString footprint_mode_of(const Json& row);
// The record of one sub-component.
SublayerTableMeta meta_for_row(const Json& row, int item_idx, std::uint64_t item_uid, int comp_idx);
// One record per sub-component of the item, in its order (a Cut-out item gives none: its rows live
// on its linked Area item).
std::vector<SublayerTableMeta> meta_for_item(const Item& item, int item_idx);
// The Code cell: the code, "-" when empty.
QString code_cell_text(const QString& code);
// The hue of a code's tint, 0 to 359; equal codes give equal hues.
int code_tint_hue(const QString& code);

// The headers of the five columns.
const QStringList& table_headers();
// The footprint choices (text, data) in the combo's order.
struct FootprintChoice
{
    const char* text;
    const char* mode;
};
const std::vector<FootprintChoice>& footprint_choices();
// The combo index of a mode; "Subtract all" for anything unknown.
int footprint_choice_index(const QString& mode);

// ---- Rows -----------------------------------------------------------------------------------------

// The row "Add row" appends to an item of this type.
Json new_table_row(const QString& item_type, const QString& default_unit);

// The rows of a block move: the block runs from the first to the last selected row; direction -1
// moves it up, +1 down. The new order of the old row numbers, and the rows the block holds after the
// move; nothing when it cannot move (at an edge, no rows, no selection).
struct BlockMove
{
    std::vector<int> order;
    int first = 0;
    int last = 0;
};
std::optional<BlockMove> move_block(int row_count, const std::vector<int>& selected_rows, int direction);

// The sub-components in the order of the positions given: each existing position once, then every
// sub-component no position placed, in its old order. No sub-component is lost or doubled.
std::vector<Json> reorder_subcomponents(const std::vector<Json>& subs, const std::vector<int>& positions);

// ---- Budget groups --------------------------------------------------------------------------------

inline constexpr const char* DEFAULT_JOINED_NAME = "Joined layer";

// The trimmed group name of a row: its bundle_name, else that of its parameters.
QString group_name_of(const Json& row);
// Puts the rows at the positions under one group: code as class and code, the group name (empty
// gives "Joined layer") and the distinct trimmed names of the rows as parts; then normalises.
void join_rows(std::vector<Json>& subs, const std::vector<int>& positions, const QString& code,
               const QString& group_name);
// Every group gathers the parts of all its members (rows of the same group name merge); rows
// without a group name lose every group key.
void normalize_bundles(std::vector<Json>& subs);
// Drops every group key; whether any row had one.
bool separate_bundles(std::vector<Json>& subs);

// ---- The "Edit sublayer" dialog -------------------------------------------------------------------

// The 17 methods of its list, in order.
const QStringList& edit_methods();
// The combo's entries for a row's method: the 17, and the row's own method last when it is not one
// of them, so that OK keeps a method the list does not offer.
QStringList edit_method_entries(const QString& current_method);
// The entry selected first: the listed method matched in lower case, the row's own unlisted one,
// else "area".
QString edit_method_selected(const QString& current_method);
// The formula builder's variables and operators.
const QStringList& formula_variables();
const QStringList& formula_operators();
// The formula after "Insert": the old text without trailing blanks, a space when it was not empty,
// and the non-empty trimmed parts joined by single spaces; the old text when every part is empty.
QString formula_insert(const QString& formula, const QString& variable, const QString& op,
                       const QString& number);

struct EditSublayerFields
{
    QString name;
    QString code;
    QString unit;
    QString method;
    double thickness = 0.0;
    double height = 0.0;
    double step = 0.6;
    double layers = 1.0;
    QString footprint_mode = QStringLiteral("all");
    bool use_net_area = false;
    QString formula;
};

// What the dialog opens with for a row of the item (spin values kept within their ranges).
EditSublayerFields edit_fields_for(const Json& row, const Item& item);
// What OK writes into the row. Other keys and parameters stay.
void apply_edit_fields(Json& row, const EditSublayerFields& fields);
// Every other member of the row's group takes its use_net_area.
void sync_group_net_area(std::vector<Json>& subs, int position);
// "12.35 m" for the perimeter label ("40.52 ft" in imperial); "0.00 m" without a length.
QString perimeter_text(std::optional<double> wall_length, const QString& unit_system = {});

// ---- Copying --------------------------------------------------------------------------------------

// A donor's entry in the source list: its name and its type in parentheses.
QString donor_entry(const Item& item);
// A row's entry in the tick list: name and [code], the name alone without a code, "<unnamed>" for an
// empty name.
QString import_row_entry(const Json& row);
// The rows a template gives the item: its own rows then the template's ("Append"), or the
// template's alone.
std::vector<Json> template_rows_for(const std::vector<Json>& current, const std::vector<Json>& template_rows,
                                    bool append);

} // namespace sublayer_table

} // namespace kelvoran
