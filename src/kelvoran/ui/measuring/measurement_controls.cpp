// The controls of the measurement graphics: the seams the item flows and the measuring tools draw
// through.

#include "kelvoran/ui/measuring/measurement_graphics.h"

#include "kelvoran/ui/window/main_window.h"

namespace kelvoran::ui::measurement_graphics {

void connect_controls(KelvoranQt& win)
{
    register_seams(win);
}

} // namespace kelvoran::ui::measurement_graphics
