/*
 * Connects the class rules, which work on plain rows and items, with a window's item list. An
 * index is resolved through item_at, which gives null outside the list, so a bad index cannot
 * reach items[]. Where a rule needs a new code it calls back into code_controller through a lambda
 * holding the window. install_seams offers two of the operations to the item flows.
 */
#include "kelvoran/ui/subcomponents/sublayer_classes.h"

#include "kelvoran/items/subcomponent_classes.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/window/main_window.h"

namespace kelvoran::ui::sublayer_classes {

namespace {

Item* item_at(KelvoranQt& win, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(index)];
}

} // namespace

bool _assign_evs_to_subcomponents(KelvoranQt& win, int item_index, std::vector<Json>& rows, bool numbering)
{
    const Item* item = item_at(win, item_index);
    const QString item_class = item != nullptr ? item->evs_class : QString();
    return subcomponent_classes::_assign_evs_to_subcomponents(
        rows, item_class, numbering,
        [&win](const QString& cls) { return code_controller::assign_sub_evs_code(win, cls); });
}

// Returns true when the rules changed a row. The item is looked up again before the rows go back,
// as the first pointer may not survive the numbering.
bool assign_item_subcomponent_classes(KelvoranQt& win, int item_index, bool numbering)
{
    Item* item = item_at(win, item_index);
    if (item == nullptr)
        return false;
    // Numbering may look at the items, so the rows are worked on apart and put back.
    std::vector<Json> rows = item->subcomponents;
    if (!_assign_evs_to_subcomponents(win, item_index, rows, numbering))
        return false;
    if (Item* again = item_at(win, item_index))
        again->subcomponents = std::move(rows);
    return true;
}

// Codes come from assign_evs_code, the item counterpart of the assign_sub_evs_code used for rows.
void _auto_set_item_evs_from_subs(KelvoranQt& win, int item_index)
{
    Item* item = item_at(win, item_index);
    if (item == nullptr)
        return;
    subcomponent_classes::_auto_set_item_evs_from_subs(
        *item, [&win](const QString& cls) { return code_controller::assign_evs_code(win, cls); });
}

void _auto_update_wall_thickness_from_subs(KelvoranQt& win, int item_index)
{
    if (Item* item = item_at(win, item_index))
        subcomponent_classes::_auto_update_wall_thickness_from_subs(*item);
}

// The seam entries take the window as an argument and capture nothing. The changed flag is
// dropped.
void install_seams(KelvoranQt& win)
{
    ItemFlowSeams& seams = item_flow_seams(win);
    seams._assign_evs_to_subcomponents = [](KelvoranQt& w, int index, bool numbering) {
        assign_item_subcomponent_classes(w, index, numbering);
    };
    seams._auto_set_item_evs_from_subs = [](KelvoranQt& w, int index) {
        _auto_set_item_evs_from_subs(w, index);
    };
}

} // namespace kelvoran::ui::sublayer_classes
