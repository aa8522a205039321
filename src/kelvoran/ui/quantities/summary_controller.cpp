#include "kelvoran/ui/quantities/summary_controller.h"

#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

namespace kelvoran::ui::summary_controller {

void refresh_summaries(KelvoranQt& win) noexcept
{
    guarded_step(win, "refresh_summaries", [&win] { win.autosave_project(); });
}

} // namespace kelvoran::ui::summary_controller
