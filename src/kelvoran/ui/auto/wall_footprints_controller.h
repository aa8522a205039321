#pragma once
// "Auto Wall Footprints" in the Auto menu's "Wall footprint tools": the free space between the page's
// rooms (and inside its Gross Areas) cut into wall footprints on a worker (a window-modal progress
// box with Cancel appears when it takes a while), stored as Area measurements of the "Wall width"
// item in place of the footprints and automatic walls the tools made before, in one undo step.
// Footprints the user drew stay.

#include "kelvoran/geometry/geometry_utils.h"

#include <QString>

#include <functional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace wall_footprints_controller {

void action_auto_wall_footprints(KelvoranQt& win);

// The shapes' parts stored as footprint Areas of the page in place of those the tools made before,
// under one undo step with the note; nothing changes when no part would be stored. Shows the prefix
// followed by ": created N wall footprint Area(s)." and returns N.
int replace_current_wall_footprint_areas_from_shapes(KelvoranQt& win, const std::vector<Shape>& shapes, double pxpm,
                                                     const QString& undo_note, const QString& status_prefix);

void connect_controls(KelvoranQt& win);

// Milliseconds before the progress box shows; tests may shorten it.
inline int progress_delay_ms = 300;
// Called on the worker before it works (a test holds the worker there).
inline std::function<void()> worker_hook;

inline constexpr const char* kTitle = "Auto Wall Footprints";
inline constexpr const char* kMenuTitle = "Wall footprint tools";
inline constexpr const char* kUndoNote = "Create wall footprint areas";
inline constexpr const char* kNoPdfStatus = "Auto Wall Footprints: open a PDF first.";
inline constexpr const char* kNoScaleStatus = "Auto Wall Footprints: set the PDF scale first.";
inline constexpr const char* kNoRooms =
    "No Rooms measurements were found on this page.\n\nRun Auto Rooms first or draw missing Rooms manually.";
inline constexpr const char* kNoGaps = "No wall footprint gaps were found between the visible Area measurements.";
inline constexpr const char* kNothingCreatedStatus = "Auto Wall Footprints: no new footprint Areas were created.";
inline constexpr const char* kCancelledStatus = "Auto Wall Footprints: cancelled.";
inline constexpr const char* kChangedStatus =
    "Auto Wall Footprints: the project or page changed while the footprints were found; nothing was created.";
inline constexpr const char* kProgressText = "Finding the wall footprints between the rooms...";

// "Auto Wall Footprints: replaced 2, created 5 footprint Area(s)."
QString created_status(int replaced, int created);

} // namespace wall_footprints_controller

} // namespace kelvoran::ui
