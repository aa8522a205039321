#pragma once
// The window's whole interface is built in two steps of its construction: the main layout, once the
// window's state and timers exist, and, after the contacts are loaded, the five tabs that are
// appended after the layout's tabs.

#include <QString>
#include <QStringList>

namespace kelvoran::ui {

class KelvoranQt;

// Builds the main layout: the top bar with its tool rows, the Budget tab, then the side panels with
// the main tabs (the Budget page second), the root widget and the status bar.
void setup_ui(KelvoranQt& win);

// The titles of the tabs that construction appends after the layout's tabs, in their order.
const QStringList& construction_tab_titles();

// Appends the Email, Contacts, Procurement, Quantity Sets and References tabs to `tabs`, whatever
// the feature flags say, and keeps them in tab_email ... tab_references. Their pages stay empty
// until their subsystems fill them.
void append_construction_tabs(KelvoranQt& win);

} // namespace kelvoran::ui
