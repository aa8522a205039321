#pragma once
// "Auto Openings" in the Auto menu: asks for a door height, finds the doorways where the page's
// walls run over its rooms (auto/auto_openings.h) and makes one interior door at each, on a Count
// opening item named after the rooms on both sides, linked to its wall or facade. The whole run is
// one undo step.

#include "kelvoran/auto/auto_openings.h"

#include <QString>

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace auto_openings_controller {

// The menu entry's action.
void action_auto_openings(KelvoranQt& win);

// The door item of that name (found or made, with main mode "pcs" and the interior door class),
// its index in items after any re-sort. The window's remembered opening defaults are overlaid by
// this door only while the item is settled, and are back as they were afterwards, also after a
// failure.
int ensure_auto_opening_item(KelvoranQt& win, const QString& name, double width_m, double height_m);

// Makes one door of the candidate with its marker and label; its measurement id, or none when it
// could not be made (the failure is logged and nothing of this door stays).
std::optional<int> add_auto_opening_measurement(KelvoranQt& win, const DoorCandidate& candidate,
                                                const QString& name, double width_m, double height_m);

// Connects the Auto menu's entry.
void connect_controls(KelvoranQt& win);

inline constexpr const char* kTitle = "Auto Openings";
inline constexpr const char* kUndoNote = "Auto openings";
inline constexpr const char* kNoPdfStatus = "Auto Openings: open a PDF first.";
inline constexpr const char* kNoScaleStatus = "Auto Openings: set the PDF scale first.";
inline constexpr const char* kCancelledStatus = "Auto Openings: cancelled.";
inline constexpr const char* kHeightNotPositive = "Opening height must be greater than zero.";
inline constexpr const char* kNoCandidatesBox =
    "No wall parts crossing Room areas were found on this page.\n\n"
    "Auto Openings creates doors only where an existing Wall measurement continues over a Room Area.";
inline constexpr const char* kNoCandidatesStatus = "Auto Openings: no wall-over-room door candidates found.";
inline constexpr const char* kNoneCreatedBox = "No openings were created.";
// "Auto Openings: created {n} door opening(s) from wall-over-room spans."
QString created_status(int doors);

} // namespace auto_openings_controller

} // namespace kelvoran::ui
