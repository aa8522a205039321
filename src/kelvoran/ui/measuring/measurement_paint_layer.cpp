#include "kelvoran/ui/measuring/measurement_paint_layer.h"

#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/main_window.h"

#include <QGraphicsItem>

#include <set>

namespace kelvoran::ui::measurement_paint_layer {

namespace {

// The measurements whose graphics are drawn live: the one in vertex edit, and the selected ones
// while they are few. A selection of thousands (as an automatic tool leaves its results) drawn
// live, frames and all, cost every paint of the page more than the picture of all the rest; the
// picture draws them with their frames instead.
std::set<int> live_measurements(const KelvoranQt& win)
{
    std::set<int> live = measurement_graphics::selected_measurement_ids(win);
    if (live.size() <= static_cast<std::size_t>(kMostSelectedLive))
        return live;
    live.clear();
    if (win._edit_mid)
        live.insert(*win._edit_mid);
    return live;
}

} // namespace

std::function<bool(const QGraphicsItem*)> pictured_graphics(const KelvoranQt& win)
{
    std::set<int> live = live_measurements(win);
    // Earthworks join the picture too, but the ones selected or in vertex edit.
    std::set<int> live_earthworks = earthwork_graphics::live_ids(win);
    return [live = std::move(live), live_earthworks = std::move(live_earthworks)](const QGraphicsItem* graphic) {
        if (const std::optional<int> earthwork = earthwork_graphics::owner_of(graphic))
            return live_earthworks.count(*earthwork) == 0;
        const std::optional<int> owner = measurement_graphics::owner_of(graphic);
        return owner && live.count(*owner) == 0;
    };
}

QByteArray pictured_graphics_key(const KelvoranQt& win)
{
    // The live measurements, a separator no id gives, then the live earthworks.
    QByteArray key;
    const auto add = [&key](int id) { key.append(reinterpret_cast<const char*>(&id), sizeof id); };
    for (const int id : live_measurements(win))
        add(id);
    key.append('|');
    for (const int id : earthwork_graphics::live_ids(win))
        add(id);
    return key;
}

void install(KelvoranQt& win)
{
    for (PdfGraphicsView* view : {win.measure_view, win.earthworks_view}) {
        if (view != nullptr) {
            CachedItemLayer& layer = view->enable_cached_layer([&win] { return pictured_graphics(win); });
            layer.set_selection_in_picture(true);
            layer.set_choice_key([&win] { return pictured_graphics_key(win); });
        }
    }
    measurement_label_layout::install(win);
}

} // namespace kelvoran::ui::measurement_paint_layer
