#pragma once
// Linking one opening to the wall the user clicks, whatever the parent rule would choose: started
// from the measurement menu of an opening, mode `opening_relink_select_wall` waits for a Wall of the
// opening's page; a right press cancels. The link lasts until the links are next recomputed.

#include <QPointF>

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace opening_relink {

void _start_opening_relink(KelvoranQt& win, int opening_mid);
// A left press in the mode: links the opening to the Wall under the point ("Relink opening"), or
// says why not and waits on. Always handled.
bool _finish_opening_relink(KelvoranQt& win, const QPointF& scene_point);
void cancel_opening_relink(KelvoranQt& win);

void register_tool_handlers(ToolHandlers& table);

inline constexpr double kWallReach = 10.0;
inline constexpr const char* kUndoNote = "Relink opening";

} // namespace opening_relink

} // namespace kelvoran::ui
