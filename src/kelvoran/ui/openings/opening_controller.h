#pragma once
// Doors and windows on the plan: a click in the opening tool places one opening measurement on the
// opening item of its name (made, with its sub-components, when there is none), links it to the
// Wall or Facade it sits in, draws its marker and label, and keeps the item active for the next
// click. Also the full re-link of the window's openings and its dirty flag. The rules live in the
// core (openings/opening_placement.h, openings/opening_links.h); this is the window side.

#include "kelvoran/base/json_io.h"
#include "kelvoran/openings/opening_placement.h"

#include <QPointF>
#include <QString>

#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace opening_controller {

// The index (after the re-sort a new item causes) of the Count item of that name, updated, or of a
// new opening item.
int ensure_opening_item(KelvoranQt& win, const QString& name, const QString& main_mode,
                        const QString& evs_class);

// Places one opening at the scene point from an opening data record; nothing without a current PDF.
// One undo step "Add opening", taken before anything changes: an Undo removes the opening and an
// item made for it.
void add_opening(KelvoranQt& win, const QPointF& p, const Json& data);

// The sub-components of the `sublayers` rows of `data`, codes numbered in the active standard.
std::vector<OpeningSubcomponent> build_opening_subcomponents(KelvoranQt& win, const Json& data,
                                                             const QString& kind, double width, double height,
                                                             const OpeningCodes& evs_map);

// Makes the item active in the opening tool now, and again from the event loop after 0 and 120 ms,
// each time finding the item by identity (a re-sort in between may have moved it).
void _keep_opening_item_active(KelvoranQt& win, int item_idx);

// The full re-link, then the snapshots of the finish layers whose source walls it touched.
void refresh_opening_links(KelvoranQt& win);
// The full re-link only while the links are marked stale.
void _ensure_opening_links(KelvoranQt& win);

// Fills the item flows' opening entries (placing, the rows of an edited opening item).
void connect_controls(KelvoranQt& win);

inline constexpr const char* kAddOpeningUndoNote = "Add opening";
inline constexpr int kKeepActiveLateMs = 120;

} // namespace opening_controller

} // namespace kelvoran::ui
