#pragma once
// The construction tab's row operations on plain lists of sub-component rows: duplicating,
// deleting and moving rows, budget groups, and the special rows (main item, percent of another
// row, a price-book rule) built from their sources. Every operation that changes the order of rows
// points the percent rows at their sources' new places, because the budget takes a percent row's
// source by its stored row number first and would otherwise price the percentage of another row.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {

// ---- Percent rows ---------------------------------------------------------------------------------

// A row whose method reads as "sublayer percent".
bool is_percent_sublayer_row(const Json& row);

// The index of a percent row's source in rows: the row at source_sublayer_row when its name equals
// source_sublayer_name (or no name is stored), else the first other row with that name; nothing
// when neither is found.
std::optional<int> percent_source_index(const std::vector<Json>& rows, int percent_row);

// Rows rebuilt from old rows: new_rows[i] came from old row origin[i] (-1 for a row that has no
// source row, such as a copy's own position is its source's). Every percent row of new_rows whose
// source could be found among old_rows is pointed at the new place of that source (the first new
// row that came from it) with the source's current name; a source that is gone removes both keys.
void follow_percent_sources(const std::vector<Json>& old_rows, std::vector<Json>& new_rows,
                            const std::vector<int>& origin);

// ---- Restructuring --------------------------------------------------------------------------------

struct RowEdit
{
    std::vector<Json> rows;
    // The rows to select afterwards, ascending.
    std::vector<int> selected;
};

// Sorted distinct selected rows inside [0, count).
std::vector<int> clean_row_selection(const std::vector<int>& selected, int count);

// Copies of the selected rows inserted after the last selected row, each with " copy" after its
// trimmed non-empty name; the copies are selected.
RowEdit duplicate_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected);
// The selected rows removed.
RowEdit delete_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected);
// Moves by one row (any positive direction counts as down, anything else as up); nothing when the
// selection is empty or already at that edge.
std::optional<RowEdit> move_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected,
                                          int direction);
// The selected rows to the top (in their order, before the others) or to the bottom.
std::optional<RowEdit> move_sublayer_rows_to_edge(const std::vector<Json>& rows,
                                                  const std::vector<int>& selected, bool top);

// The name "Group" offers for the selection: the first selected row's group name, else its name,
// else "Joined layer".
QString default_join_name(const std::vector<Json>& rows, const std::vector<int>& selected);
// The selected rows put into the group name (the first row's code on all of them), then the
// groups of the whole list normalised.
std::vector<Json> join_sublayer_rows(const std::vector<Json>& rows, const std::vector<int>& selected,
                                     const QString& name);
// Every row of the groups the selected rows belong to (the selected rows themselves when they
// carry no group name) taken out of its group; nothing when no row was in a group.
std::optional<std::vector<Json>> explode_sublayer_rows(const std::vector<Json>& rows,
                                                       const std::vector<int>& selected);
// The group keys of every row recomputed from its group name: the parts are the distinct trimmed
// names of the group's rows in list order.
void normalize_sublayer_bundles(std::vector<Json>& rows);

// ---- Rows built from their sources -----------------------------------------------------------------

// What a main item row takes from its item or earthwork.
struct TargetMainItem
{
    QString name;
    QString tool;
    QString unit;
    // In its stored form.
    QString code;
};

// The test of a row that stands for its own item's quantity.
bool _is_main_item_quantity_row(const Json& row);

// The main item row of a target.
Json main_item_sublayer_payload(const TargetMainItem& target);

// A percent of source (at source_row of the table) as a new row.
Json percent_sublayer_payload(const Json& source, int source_row, double percent);
// "Added 12.5% sublayer from: Concrete".
QString percent_added_status(const Json& source, double percent);
// "<row from 1>. <name> [<code>] (<unit>)" as the source list offers a row.
QString percent_source_entry(const Json& row, int index);

// Template rows made fit for a target: methods normalised, codes in stored form (the default code,
// already stored, where a row has none), main item rows bound to the target when there is one, and
// the defaults of name, unit and footprint filled in. The given rows are not changed; entries that
// are no map are skipped.
std::vector<Json> _normalize_template_sublayers_for_target(const std::vector<Json>& rows,
                                                           const QString& stored_default_code,
                                                           const std::optional<TargetMainItem>& target);

// A price-book rule as a new row: the method from the rule (or its step, thickness or layers) read
// through the construction tab's method names, so that count, item quantity and every other method
// arrive as themselves; a formula makes it "custom"; a numeric rule thickness in millimetres
// becomes metres.
Json sublayer_from_price_rule(const Json& rule);
// A row as a rule for the Unit Prices tab.
Json price_rule_from_sublayer(const Json& row);

} // namespace kelvoran
