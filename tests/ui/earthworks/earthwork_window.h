#pragma once
// The earthworks that widget tests put into a window: the list in place, the id counter past it and
// the notice that lists and draws them.

#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/scaled_page.h"

#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kelvoran::testing {

inline void put_earthworks(ui::KelvoranQt& win, std::vector<EarthworkMeasurement> list)
{
    win.takeoff_section().earthworks = std::move(list);
    int next = 1;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        next = std::max(next, e.id + 1);
    win.takeoff_section()._next_earthwork_id = next;
    ui::announce(win, ui::Change::EarthworksChanged);
}

// The real window shown offscreen with a page at 1:50 and the Earthworks workspace in front; null
// when the window never showed.
inline std::unique_ptr<ui::KelvoranQt> earthworks_window(QStringList& boxes, ScaledPage& page)
{
    std::unique_ptr<ui::KelvoranQt> win = quiet_window(boxes);
    win->resize(1500, 1000);
    win->show();
    if (!QTest::qWaitForWindowExposed(win.get()))
        return nullptr;
    page = add_scaled_page(*win);
    win->tabs->setCurrentWidget(win->tab_measure);
    win->measure_workspace_tabs->setCurrentWidget(win->tab_earthworks);
    return win;
}

// A 4 m square from x_m metres along the top of a page of s scene units per metre.
inline PointList pit_points(double x_m, double s)
{
    return {{x_m * s, 0}, {(x_m + 4) * s, 0}, {(x_m + 4) * s, 4 * s}, {x_m * s, 4 * s}};
}

} // namespace kelvoran::testing
