#pragma once
// Copying measurements to the in-program clipboard and pasting them onto the shown page, moving the
// selection by two clicks, turning it by three clicks or a typed angle, and mirroring it. The
// records and their follow-ups are the core's (measurement_clipboard, measurement_transform); here
// they meet the selection, the prompts, the undo history and the graphics. The live previews of
// the move and of the rotation only shift or turn the graphics already drawn: the records change
// once, at the click that places, after the undo step is pushed, so that an autosave in between
// never writes a half-done transform.

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;
enum class Change : std::uint32_t;

namespace clipboard_controller {

// The toolbar's "Copy", the copy key and the menus' "Copy": copies the command ids, or starts the
// copy rectangle when there are none.
void copy_measurements(KelvoranQt& win);
// Copies what has a point in the rectangle (scene units) among the visible measurements of the page.
void finish_copy_rect(KelvoranQt& win, const QRectF& rect);
// Fills the clipboard: "Copied {count} measurement(s).".
void copy_ids_to_clipboard(KelvoranQt& win, const std::set<int>& ids);
// The paste key: the clipboard onto the shown page as one undo step, then "Move pasted
// measurements?".
void paste_measurements(KelvoranQt& win);

// The toolbar's "Move", the M key and the menus' "Move": the command ids with the cut-outs of their
// parents.
void start_move_selected_measurements(KelvoranQt& win);
// The earthworks given move with the measurements.
void start_live_move(KelvoranQt& win, const std::set<int>& ids, const std::set<int>& earthworks = {});
// Shows the moving graphics shifted by the offset; the records stay.
void preview_move_selection(KelvoranQt& win, const QPointF& offset);
void reset_move_preview(KelvoranQt& win);
// One undo step, then the records shifted with their follow-ups.
void apply_move_selection(KelvoranQt& win, const QPointF& offset);

// The toolbar's "Rotate" and the menus' "Rotate by points".
void start_rotate_selected_measurements(KelvoranQt& win);
void start_live_rotate(KelvoranQt& win, const std::set<int>& ids, const std::set<int>& earthworks = {});
// The angle from the reference direction to the cursor about the base, in radians.
std::optional<double> live_rotate_angle(const KelvoranQt& win, const QPointF& cursor);
// Shows the turning graphics turned by the angle about the base; the records stay.
void preview_rotate_selection(KelvoranQt& win, double angle_rad);
void reset_rotate_preview(KelvoranQt& win);
// One undo step "Rotate measurements", then the records turned with their follow-ups.
void apply_rotate_selection(KelvoranQt& win, double angle_rad);

// "Rotate by angle...": asks "Angle clockwise (degrees):" when no angle is given.
void rotate_selected_measurements(KelvoranQt& win, std::optional<double> degrees = std::nullopt);
// "horizontal" swaps left and right, "vertical" top and bottom, about the selection's centre.
void mirror_selected_measurements(KelvoranQt& win, const QString& axis = QStringLiteral("horizontal"));

// Esc in the move and rotation modes: the preview taken back, the state and the selection cleared.
// False when the mode is none of them.
bool cancel_transform_tool(KelvoranQt& win);

// A move or rotation left running when its page is no longer the one shown, the project is replaced
// or an undo or redo puts other records in place, is cancelled as Esc cancels it: its ids and points
// belong to what went. The same page drawn again keeps it going.
void on_change(KelvoranQt& win, Change changes);
// Whether a move or rotation is under way (its mode, or its state left behind).
bool transform_running(const KelvoranQt& win);

// The presses and moves of the copy rectangle, the move and the rotation.
void register_tool_handlers(ToolHandlers& table);
// The plan toolbar's "Copy", "Move", "Mirror" and "Rotate".
void connect_controls(KelvoranQt& win);

inline constexpr const char* kPasteUndoNote = "Paste measurements";
inline constexpr const char* kMoveUndoNote = "Move measurements";
inline constexpr const char* kRotateUndoNote = "Rotate measurements";
inline constexpr const char* kMirrorUndoNote = "Mirror measurements";
inline constexpr const char* kMovePastedTitle = "Move pasted measurements?";
inline constexpr const char* kMovePastedText = "Do you want to move the pasted measurements now?";
inline constexpr const char* kRotateAngleLabel = "Angle clockwise (degrees):";
inline constexpr double kRotateAngleLimit = 3600.0;

} // namespace clipboard_controller

} // namespace kelvoran::ui
