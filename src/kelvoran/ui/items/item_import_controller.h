#pragma once
// "Import Used Items" in the File menu: item definitions (never their measurements) taken over from
// another project file. The file is read on a worker while the window stays responsive; the user
// ticks the items in the selection tree; the chosen records become new items under unique names as
// one undo step, the code counters are rebuilt as opening a project rebuilds them, and the item
// list is re-sorted.

namespace kelvoran::ui {

class KelvoranQt;

namespace item_import_controller {

void action_import_used_items(KelvoranQt& win);

void connect_controls(KelvoranQt& win);

} // namespace item_import_controller

} // namespace kelvoran::ui
