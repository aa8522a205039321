/*
 * Runs the layer dialog for the active item and stores what it returns in the project. The item is
 * found by index before the dialog and by its uid after it. The undo step is taken before the
 * first change, and the derived values are updated before the tables are refreshed and the project
 * is autosaved.
 */
#include "kelvoran/ui/prices/pricebook_builder_controller.h"

#include "kelvoran/project/price_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/prices/pricebook_builder.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_classes.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDialog>

namespace kelvoran::ui::pricebook_builder {

namespace table = sublayer_table_controller;

void action_build_from_pricebook(KelvoranQt& win)
{
    const QString title = QStringLiteral("Build from pricebook");
    const int index = win.active_item_index.value_or(-1);
    // A missing active item arrives as -1. The upper bound catches an index left over from a
    // longer list.
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size()) {
        win.prompts.information(&win, title, QStringLiteral("Select an item first."));
        return;
    }
    if (win.price_section().material_price_rules.empty()) {
        win.prompts.information(&win, title, QStringLiteral("Pricebook is empty."));
        return;
    }
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
    // `item` is a reference into the list and is not used once the dialog has run; the uid is what
    // identifies the item afterwards.
    const std::uint64_t uid = item.uid();
    BuildFromPricebookDialog dialog(&win, item.subcomponents, win.price_section().material_price_rules, title,
                                    item.typ);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // The dialog is modal, but an autosave or a refresh may have re-sorted the list meanwhile.
    const int at = table::item_index_of_uid(win, uid);
    // The item is gone from the list, so the result is dropped without an undo step.
    if (at < 0)
        return;
    // Taken before the target is touched, so that undo brings back the old layers together with
    // the old thicknesses.
    state_controller::push_undo(win, QString::fromLatin1(BUILD_UNDO));
    Item& target = win.takeoff_section().items[static_cast<std::size_t>(at)];
    target.subcomponents = dialog.result_layers;
    // A sum of zero, for example with every footprint box cleared, leaves both thicknesses as they
    // were.
    if (dialog.footprint_sum_m > 0.0) {
        target.thickness = dialog.footprint_sum_m;
        target.footprint_thickness = dialog.footprint_sum_m;
    }
    guarded_step(win, "build_from_pricebook", [&win, at] {
        table::_rebuild_last_sublayers_meta_from_item(win, at);
        sublayer_classes::_auto_update_wall_thickness_from_subs(win, at);
    });
    table::refresh_last_sublayers(win);
    table::announce_item_change(win);
    win.autosave_project();
}

} // namespace kelvoran::ui::pricebook_builder
