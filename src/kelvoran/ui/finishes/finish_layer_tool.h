#pragma once
// The Finish Layer tool in the window: the prompts that fix the target item and its settings, the
// wall isolation while it runs, the side picker (a nested event loop over the plan view in which
// zoom and panning go on working) and one undo step per click that creates parts. The geometry
// of a click is the core's (finishes/finish_layer_click.h).

#include "kelvoran/ui/window/change_notices.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace kelvoran {
struct Item;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace finish_layer_tool {

// Binds the "Finish Layer" button.
void connect_controls(KelvoranQt& win);

// Another project gives up a running side pick (and its saved focus); an items change or a
// restored snapshot that took the target item away gives it up too.
void on_change(KelvoranQt& win, Change changes);

// Runs the tool until the user ends it: target is an item index (a new or chosen item without one),
// use_item_settings takes basis, offset and height from the item instead of asking.
void add_finish_layer_from_click(KelvoranQt& win, std::optional<int> target = std::nullopt,
                                 bool use_item_settings = false);

// The index of the item with that identity, -1 when there is none.
int item_index_of_identity(const KelvoranQt& win, std::uint64_t uid);

// Appends a target item made by a tool: shown, the list re-sorted and the hidden indices rebuilt
// from the identities; its index found again by identity (the last index when that fails).
int append_target_item(KelvoranQt& win, Item item);

// A new finish layer item named by the user; -1 when cancelled or the name is empty.
int _create_finish_layer_target_item(KelvoranQt& win,
                                     const QString& default_name = QStringLiteral("Finish layer"));
// A finish layer item picked from the list, or a new one; -1 when cancelled.
int _choose_finish_layer_target_item(KelvoranQt& win, bool prefer_new = false);

void _begin_finish_layer_wall_isolation(KelvoranQt& win);
void _end_finish_layer_wall_isolation(KelvoranQt& win);

// Waits for a left press on the plan (its scene point), a right press or Esc (none), with the status
// text shown (the current one kept when empty).
std::optional<QPointF> _pick_offset_side_point(KelvoranQt& win, const QString& status,
                                               bool restore_status = true);

// Ends a waiting side pick with no point: another tool starts or the window closes. With
// cancelled the tool ends with "Finish layer cancelled.".
void end_side_pick(KelvoranQt& win, bool cancelled = false);
// True while a side pick waits.
bool side_pick_waiting(const KelvoranQt& win);

} // namespace finish_layer_tool

} // namespace kelvoran::ui
