#pragma once
// Sub-components of an item from a rectangle of the drawing or from pasted text: the source choice
// of "Add sublayers", the rectangle capture on the plan, the review of the rows read, the apply step
// the templates share, and the comparison of the rows' costs with the item's own.

#include "kelvoran/base/json_io.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QAction;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace buildup_controller {

// "Add sublayers" in the item panel's Add menu, and the sub_rect_select rectangle on the plan.
void connect_controls(KelvoranQt& win);
// The entry of the item panel's Add menu that waits for an operation, or null.
QAction* add_menu_entry(KelvoranQt& win, const char* operation);
void register_tool_handlers(ToolHandlers& table);
// Fills the item flows' entries this part brings (main-item rows).
void register_seams(KelvoranQt& win);

void action_add_item_subcomponents(KelvoranQt& win);
// False when no PDF is loaded.
bool _start_subcomponent_rect_capture(KelvoranQt& win, int item_index, bool compare = false);
void _handle_subcomponents_from_rect(KelvoranQt& win, const QRectF& scene_rect);
std::vector<Json> _extract_subcomponents_from_rect(KelvoranQt& win, const QRectF& scene_rect);
// The text inside a plan rectangle of the current page; empty when none.
QString _extract_text_from_rect(KelvoranQt& win, const QRectF& scene_rect);

// Reviews the rows and, unless the user cancels, stores them as the item's sub-components in one
// undo step (pushed here unless the caller pushed its own). True when rows were stored.
bool _apply_item_subcomponents(KelvoranQt& win, int item_index, const std::vector<Json>& rows,
                               const QString& source, bool push_undo_step = true);
std::vector<Json> _resolve_main_item_sublayers(KelvoranQt& win, int item_index,
                                               const std::vector<Json>& rows);
// The edited rows, or none when cancelled.
std::optional<std::vector<Json>> _prompt_edit_extracted_layers(KelvoranQt& win,
                                                               const std::vector<Json>& rows);
void _compare_subcomponents(KelvoranQt& win, int item_index, const std::vector<Json>& rows);

// The undo label of storing rows read from the drawing, text or a template.
inline constexpr const char* kApplySublayersUndoNote = "Add sublayers";

} // namespace buildup_controller

} // namespace kelvoran::ui
