#pragma once
// The construction tab's operations between templates, project items and earthworks: new and saved
// templates, items made from templates (also to measure with them at once), moving an automatic
// template into the items, deleting the shown object, and applying a template to an item or an
// earthwork. The item operations push one undo step labelled with the action before they change
// the project; templates live in the library file and stay outside undo.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace construction_controller {

// Undo labels of the item operations.
inline constexpr const char* kApplyTemplateUndoNote = "Apply template to item";
inline constexpr const char* kCreateItemUndoNote = "Create item from template";
inline constexpr const char* kMoveAutoUndoNote = "Move to project items";

// A new item from template fields; its index after the items were re-sorted. Pushes no undo step,
// requests no autosave and leaves the tab alone: the caller does those.
int _create_project_item_payload(KelvoranQt& win, const QString& name, const QString& tool,
                                 const QString& unit, const QString& code,
                                 const std::vector<Json>& subcomponents);

void construction_add_template(KelvoranQt& win);
void construction_add_type(KelvoranQt& win);
void _create_general_type_payload(KelvoranQt& win, const QString& name, const QString& tool,
                                  const QString& unit, const QString& code,
                                  const std::vector<Json>& subcomponents, const QString& user_group = {});
void construction_add_from_item_index(KelvoranQt& win, int idx);
void construction_focus_earthwork(KelvoranQt& win, int idx);

void construction_delete_selected(KelvoranQt& win);
void construction_delete_project_item(KelvoranQt& win);
void construction_delete_earthwork_item(KelvoranQt& win);
void construction_delete_type(KelvoranQt& win);

// The new item's index, or -1 when refused. The undo step before it carries undo_note.
int _create_project_item_from_selected_type(KelvoranQt& win, bool switch_to_project = true,
                                            const char* undo_note = kCreateItemUndoNote);
void construction_create_project_item_from_template(KelvoranQt& win);
void _use_project_item_for_measuring(KelvoranQt& win, int index);
void construction_use_for_measuring(KelvoranQt& win);
void construction_move_auto_to_project_item(KelvoranQt& win);
void construction_save_selected_as_type(KelvoranQt& win);
void construction_save_project_item_as_type(KelvoranQt& win);
void construction_apply_to_selected_item(KelvoranQt& win);

// The library file commands: reload (a file that exists but cannot be read leaves the library as it
// is and says why), import from and export to template exchange files.
void construction_reload(KelvoranQt& win);
void construction_import(KelvoranQt& win);
void construction_export(KelvoranQt& win);

// "Save selected item as template" under the plan: the active (else current) item as a template,
// then the Templates list shown.
void _action_save_sublayer_template(KelvoranQt& win);

} // namespace construction_controller

} // namespace kelvoran::ui
