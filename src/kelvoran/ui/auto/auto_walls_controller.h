#pragma once
// "Auto Walls" in the Auto menu: asks for the wall height and whether to include exterior walls,
// solves the interior walls between the page's room Areas (or, with exterior walls, the walls of the
// free space left by the rooms in the gross outline) on a worker (a window-modal progress box
// with Cancel appears when it takes a while), and puts them in place of the page's earlier
// automatic walls in one undo step, filed under one automatic wall item per width.

#include <QString>

#include <functional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace auto_walls_controller {

void action_auto_walls(KelvoranQt& win);

// Walls from the page's visible wall-footprint Areas, which they replace in one undo step. No menu
// entry reaches it yet.
void action_walls_from_footprints(KelvoranQt& win);

void connect_controls(KelvoranQt& win);

// Milliseconds before the progress box shows; tests may shorten it.
inline int progress_delay_ms = 300;
// Called on the worker before it solves (a test holds the worker there).
inline std::function<void()> worker_hook;

inline constexpr const char* kTitle = "Auto Walls";
inline constexpr const char* kUndoNote = "Auto interior walls";
inline constexpr const char* kNoPdfStatus = "Auto Walls: open a PDF first.";
inline constexpr const char* kNoScaleStatus = "Auto Walls: set the PDF scale first.";
inline constexpr const char* kCancelledStatus = "Auto Walls: cancelled.";
inline constexpr const char* kNothingCreatedStatus = "Auto Walls: no Wall measurements were created.";
inline constexpr const char* kChangedStatus =
    "Auto Walls: the project or page changed while the walls were solved; nothing was created.";
inline constexpr const char* kQuestion = "Do you want Auto Walls to include exterior walls?";
inline constexpr const char* kQuestionInfo =
    "Exterior walls require a Gross Area perimeter. If no Gross Area exists on this page, draw the "
    "building/floor perimeter with Area > Gross Area, then run Auto Walls again.";
inline constexpr const char* kIncludeExterior = "Include exterior walls";
inline constexpr const char* kInteriorOnly = "Interior walls only";
inline constexpr const char* kExteriorUndoNote = "Auto walls from room gaps";
inline constexpr const char* kProgressText = "Solving the walls between the rooms...";

QString created_status(int count);
inline constexpr const char* kFootprintsTitle = "Walls From Footprints";
inline constexpr const char* kFootprintsUndoNote = "Create walls from footprints";
// "Auto Walls: created 9 Wall measurement(s)."
QString exterior_created_status(int count);

} // namespace auto_walls_controller

} // namespace kelvoran::ui
