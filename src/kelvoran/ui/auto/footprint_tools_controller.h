#pragma once
// The wall footprint editing tools and Room Walls: "Extend Footprint" lengthens the selected
// footprint Areas to the next footprint, "Join Footprint Gaps" fills the gaps between collinear
// footprints of one width with bridge footprints, and Room Walls lays walls between the selected
// rooms (or all rooms of the page) beside the walls already there. Each run that changes the page
// is one undo step.

#include "kelvoran/walls/footprint_join.h"

#include <functional>

namespace kelvoran::ui {

class KelvoranQt;

namespace footprint_tools_controller {

void action_extend_footprint(KelvoranQt& win);
void action_join_footprint_gaps(KelvoranQt& win);
void action_create_room_walls_from_rooms(KelvoranQt& win);

// The join behind the dialog, for the page shown: the number of footprint Areas created.
int join_wall_footprint_gaps(KelvoranQt& win, const walls::FootprintJoinParams& params = {});

// Milliseconds before Room Walls shows its progress box; tests may shorten it.
inline int progress_delay_ms = 300;
// Called on the worker before Room Walls solves (a test holds the worker there).
inline std::function<void()> worker_hook;

inline constexpr const char* kExtendTitle = "Extend Footprint";
inline constexpr const char* kExtendUndoNote = "Extend wall footprints";
inline constexpr const char* kJoinTitle = "Join Footprint Gaps";
inline constexpr const char* kJoinUndoNote = "Join wall footprint gaps";
inline constexpr const char* kRoomWallsTitle = "Room Walls";
inline constexpr const char* kRoomWallsUndoNote = "Create room walls";
inline constexpr const char* kSelectionOnlyText = "Use selected footprints / selected Area as search area";

} // namespace footprint_tools_controller

} // namespace kelvoran::ui
