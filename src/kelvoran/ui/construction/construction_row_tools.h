#pragma once
// The construction tab's tools on the rows of its sub-component table: the "Add" menu (blank, main
// item, percent, template, common layer and item rows), Duplicate, Delete, the moves and the
// budget groups. Each reads the table, lets the core decide the new rows, rebuilds the table and
// stores it into the edit target, which keeps its "Edit sublayers" undo step.

#include "kelvoran/base/json_io.h"
#include "kelvoran/templates/sublayer_row_ops.h"

#include <QString>

#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QDialog;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace construction_controller {

// The dialog's result codes for its two apply buttons.
inline constexpr int TEMPLATE_DIALOG_REPLACE = 2;
inline constexpr int TEMPLATE_DIALOG_APPEND = 3;

// The default unit of a display tool: the window's unit of its item type, else a fixed table.
QString tool_default_unit(const KelvoranQt& win, const QString& tool);

// Sorted distinct rows of the table's selection.
std::vector<int> _selected_sublayer_rows(const KelvoranQt& win);
// Every table row as its payload, rows without a name included.
std::vector<Json> table_payloads(KelvoranQt& win);

bool _ensure_sublayer_target(KelvoranQt& win, const QString& title = QStringLiteral("Sublayers"));
int _append_sublayer_payload(KelvoranQt& win, const Json& payload, bool edit_name = false, bool sync = true);
void _replace_sublayer_table_payloads(KelvoranQt& win, const std::vector<Json>& payloads,
                                      const std::vector<int>& selected_rows = {});
void _normalize_visible_sublayer_bundles(KelvoranQt& win);
// The edit target's main item fields (none for a template row), with the default code.
std::optional<TargetMainItem> _target_main_item_meta(const KelvoranQt& win, const QString& default_code = {});
// The rows adapted to the edit target with the default code (put into its stored form first).
std::vector<Json> normalize_rows_for_edit_target(KelvoranQt& win, const std::vector<Json>& rows,
                                                 const QString& default_code);
void _apply_sublayer_payloads_to_table(KelvoranQt& win, const std::vector<Json>& payloads, bool replace);
// true: replace, false: append, nothing: cancelled.
std::optional<bool> _ask_append_or_replace(KelvoranQt& win, const QString& title, const QString& target_name);
QString _active_sublayer_tool_key(const KelvoranQt& win);
// The code of the edit target's record: standard_code, else evs_class, else evs_code.
QString edit_target_code(const KelvoranQt& win);

// The "Add" menu.
void construction_add_sublayer(KelvoranQt& win);
void construction_add_main_item_sublayer(KelvoranQt& win);
void construction_add_sublayer_percent(KelvoranQt& win);
void construction_add_common_layer(KelvoranQt& win);
void construction_copy_sublayers_from_selected_item(KelvoranQt& win);
void construction_add_sublayers_from_template(KelvoranQt& win);

// The row buttons.
void construction_duplicate_sublayers(KelvoranQt& win);
void construction_delete_sublayers(KelvoranQt& win);
void construction_move_sublayers(KelvoranQt& win, int direction);
void construction_move_sublayers_to_edge(KelvoranQt& win, const QString& edge);
void construction_join_sublayers(KelvoranQt& win);
void construction_explode_sublayers(KelvoranQt& win);

// The "Pricebook" menu.
void construction_add_sublayer_from_pricebook(KelvoranQt& win);
void construction_add_sublayer_to_pricebook(KelvoranQt& win);

// Builds the "Add sublayers from template" dialog over the library (for its own run and the bench).
QDialog* make_template_sublayer_dialog(KelvoranQt& win);

} // namespace construction_controller

} // namespace kelvoran::ui
