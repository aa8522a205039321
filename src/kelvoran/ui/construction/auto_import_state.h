#pragma once
// The window-side state of construction templates read from a table on the plan.

namespace kelvoran::ui {

struct AutoImportWindowState
{
    // The next rectangle captured in sub_rect_select is a construction table. Cleared by the
    // release, by Esc and by a tool button, so that a later capture for sub-components is never
    // read as a table.
    bool _pending_construction_auto_import = false;
};

} // namespace kelvoran::ui
