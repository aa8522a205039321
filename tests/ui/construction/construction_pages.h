#pragma once
// Showing a page of the Takeoff Types tab's left side, as a click on its tab does, and finding a
// library template by name.

#include "kelvoran/project/price_section.h"
#include "kelvoran/ui/window/main_window.h"

#include <QLatin1String>
#include <QTabWidget>

#include <cstddef>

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

// The position of the first library template of that name, or -1.
inline int template_named(const ui::KelvoranQt& win, const char* name)
{
    for (std::size_t i = 0; i < win.price_section().construction_types.size(); ++i) {
        if (win.price_section().construction_types[i].value("name", "") == name)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace kelvoran::testing
