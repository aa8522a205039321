#pragma once
// The window's item and sub-component code numbering: new codes from the window's counters under
// the active standard, the counter rebuilds and the dense renumbering of every standard but EVS
// over the window's items, and the sub-component code format with its combo box on the Budget tab.
// The rules themselves are the core's (codes/code_format.h); these functions apply them to the
// window's state and widgets.

#include "kelvoran/ui/window/change_notices.h"

#include <QString>

namespace kelvoran::ui {

class KelvoranQt;

namespace code_controller {

// The code of a new item of the class: under EVS the class and a 7-digit number (1170000001 for
// the first item of class 117), under every other standard class, "-", number (Ss_20-1). An empty
// class gives "" and counts nothing.
QString assign_evs_code(KelvoranQt& win, const QString& evs_class);

// The code of a new sub-component of the class, from the sub-component counters: under EVS in the
// window's sub-component code format, else class, "-", number. An empty class gives "".
QString assign_sub_evs_code(KelvoranQt& win, const QString& evs_class);

// The user's choice of sub-component code format (normalised). The same format as now does
// nothing; otherwise the window takes it, the combo box shows it (signals blocked), the budget
// views are refreshed in forced mode and an autosave is requested (failures of both ignored).
// Codes already given are not rewritten.
void set_sublayer_code_format(KelvoranQt& win, const QString& value);

// Under every standard but EVS: renumbers the items' and sub-components' codes densely in list
// order and replaces both counter maps. Returns whether a code changed.
bool normalize_codes_non_evs(KelvoranQt& win);

// The item counters from the items' codes, then the renumbering above.
void rebuild_evs_counters(KelvoranQt& win);
// The sub-component counters from the sub-components' codes.
void rebuild_sub_evs_counters(KelvoranQt& win);

// Shows the window's sub-component code format in the combo box, signals blocked; a format the
// box does not list leaves it as it is.
void show_sublayer_code_format(KelvoranQt& win);

// Change notices: a replaced project or a restored snapshot shows its sub-component code format.
void on_change(KelvoranQt& win, Change changes);

// Connects the combo box to set_sublayer_code_format and enables it. Called once by the layout
// set-up.
void connect_code_controls(KelvoranQt& win);

} // namespace code_controller

} // namespace kelvoran::ui
