#pragma once
// Connects the construction tab's template and row tools to the buttons the tab builds waiting for
// them: each button is found by the operation it carries, given its menu where it has one, bound
// and enabled.

namespace kelvoran::ui {

class KelvoranQt;

namespace construction_tools {

void connect_controls(KelvoranQt& win);

} // namespace construction_tools

} // namespace kelvoran::ui
