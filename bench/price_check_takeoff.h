#pragma once
// The take-off the price check benchmarks run over: 10,000 sub-components on 1,000 measured items,
// every other one named after a rule of the price list, the others without a price.

#include "bench_support.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/window/main_window.h"
#include "synthetic_project.h"

#include <QString>

namespace bench {

// The names of the benchmarks' price list rows: every fifth one not ASCII.
inline QString price_list_name(int i)
{
    return i % 5 == 0 ? QStringLiteral("Kipsplaat %1 mm, niiskuskindel õ").arg(i)
                      : QStringLiteral("Gypsum board %1 mm / GKB").arg(i);
}

// Replaces the window's project; rules is the number of price list rows the names are taken from.
inline void build_price_check_takeoff(kelvoran::ui::KelvoranQt& win, int rules)
{
    using kelvoran::Json;
    build_project(win, 0, 1000, 64 * 1024);
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        kelvoran::Measurement m;
        m.id = static_cast<int>(i) + 1;
        m.item_idx = static_cast<int>(i);
        m.pdf_path = win.pdf_section()._pdf_state.order.front();
        m.typ = win.takeoff_section().items[i].typ;
        m.points = {{0, 0}, {240, 0}, {240, 200}, {0, 200}};
        win.takeoff_section().measurements.push_back(std::move(m));
        for (int k = 0; k < 10; ++k) {
            const int n = static_cast<int>(i) * 10 + k;
            win.takeoff_section().items[i].subcomponents.push_back(
                Json{{"name", kelvoran::to_utf8(n % 2 == 0 ? price_list_name(n % rules)
                                                           : QStringLiteral("Unpriced %1").arg(n))},
                     {"unit", "m2"}});
        }
    }
}

} // namespace bench
