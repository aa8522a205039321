#pragma once
// Choosing edges of an earthwork polygon on the plan: the slope sides of an excavation (with the
// question whether a slope backfill row follows them) and the kerb or edge sub-rows of a road. A
// click toggles the nearest edge, a right click or double-click saves as one undo step, Esc
// discards. The preview draws one graphic per pen, so a long outline stays a handful of graphics.

#include <QPointF>

#include "kelvoran/project/earthwork_record.h"
#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace earthwork_sides {

// The chosen earthwork when it is an excavation with at least 3 points, else the one in vertex edit
// when it is such an excavation.
EarthworkMeasurement* selected_excavation_for_slope_sides(KelvoranQt& win);
// Total length in metres of the edges at the scale of the earthwork's PDF.
double edge_length_m(const KelvoranQt& win, const EarthworkMeasurement& earthwork,
                     const std::vector<int>& segments);

void start_slope_side_selection(KelvoranQt& win);
void toggle_slope_side_at(KelvoranQt& win, const QPointF& point);
void draw_slope_preview(KelvoranQt& win);
void clear_slope_preview(KelvoranQt& win);
void finish_slope_side_selection(KelvoranQt& win, bool save = true);
// "Show slope sides": the excavation's sides drawn with their labels outside vertex edit too.
void toggle_slope_sides_visible(KelvoranQt& win, std::optional<int> earthwork_id = std::nullopt);

void start_edge_selection(KelvoranQt& win, int earthwork_id);
void toggle_edge_at(KelvoranQt& win, const QPointF& point);
void draw_edge_preview(KelvoranQt& win);
void clear_edge_preview(KelvoranQt& win);
void finish_edge_selection(KelvoranQt& win, bool save = true);

// Esc in either choosing mode: nothing saved, "Slope sides: cancelled." or "Kerbs / Edges:
// cancelled."; false in any other mode.
bool cancel_selection(KelvoranQt& win);

void register_tool_handlers(ToolHandlers& table);
// Binds the form's "Slope sides" button.
void connect_controls(KelvoranQt& win);

inline constexpr const char* kSlopeUndo = "Edit excavation slope sides";
inline constexpr const char* kAddEdgeUndo = "Add road edge sublayer";
inline constexpr const char* kEditEdgeUndo = "Edit road edge sublayer";
inline constexpr const char* kBackfillQuestion =
    "Create/update automatic backfill row for the active slope sides?";

} // namespace earthwork_sides

} // namespace kelvoran::ui
