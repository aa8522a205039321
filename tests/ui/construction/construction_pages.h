#pragma once
// Showing a page of the Takeoff Types tab's left side, as a click on its tab does.

#include "kelvoran/ui/window/main_window.h"

#include <QLatin1String>
#include <QTabWidget>

namespace kelvoran::testing {

// Makes the Takeoff Types tab current with the left page of that title.
inline void show_construction_page(ui::KelvoranQt& win, const char* page)
{
    win.tabs->setCurrentWidget(win.tab_constructions);
    for (int i = 0; i < win.construction_left_tabs->count(); ++i) {
        if (win.construction_left_tabs->tabText(i) == QLatin1String(page))
            win.construction_left_tabs->setCurrentIndex(i);
    }
}

} // namespace kelvoran::testing
