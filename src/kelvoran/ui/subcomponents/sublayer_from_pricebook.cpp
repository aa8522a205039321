/*
 * Appends one sub-component, built from a price rule the user picks, to the active item. The
 * checks and the picker come first, so a missing selection, an empty rule list or a cancelled
 * dialog ends the action before an undo step exists. Once the row is added, the table, the
 * summaries and the autosave follow in that order.
 */
#include "kelvoran/ui/subcomponents/sublayer_from_pricebook.h"

#include "kelvoran/project/price_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/sublayer_row_ops.h"
#include "kelvoran/ui/prices/pricebook_picker.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

namespace kelvoran::ui::sublayer_from_pricebook {

void action_add_sublayer_from_pricebook(KelvoranQt& win)
{
    const QString title = QStringLiteral("Add from pricebook");
    const std::optional<int> active = win.active_item_index;
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (!active || *active < 0 || static_cast<std::size_t>(*active) >= win.takeoff_section().items.size()) {
        win.prompts.information(&win, title, QStringLiteral("Select an item first."));
        return;
    }
    if (win.price_section().material_price_rules.empty()) {
        win.prompts.information(&win, title, QStringLiteral("Pricebook is empty."));
        return;
    }
    PricebookPicker picker(&win, win.price_section().material_price_rules,
                           QStringLiteral("Add sublayer from pricebook"));
    if (win.prompts.run_dialog(picker) != QDialog::Accepted || !picker.selected_rule)
        return;
    const PriceRule& rule = *picker.selected_rule;
    Json row = sublayer_from_price_rule(rule);
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(*active)];
    // Here a rule without a name or unit takes the item's.
    const Json& name = rule.contains("match") ? member(rule, "match") : member(rule, "name");
    // A name of spaces counts as missing, so "  " is replaced by the item's name.
    if (name.is_null() || json_to_qstring(name).trimmed().isEmpty())
        row["name"] = to_json(item.name);
    if (json_to_qstring(row["unit"]).isEmpty())
        row["unit"] = to_json(item.unit);
    // The row changes the item: one undo step takes it back.
    state_controller::push_undo(win, QStringLiteral("Add from pricebook"));
    // The item is looked up again here rather than reached through the reference taken before the
    // undo step.
    win.takeoff_section().items[static_cast<std::size_t>(*active)].subcomponents.push_back(std::move(row));
    guarded_step(win, "action_add_sublayer_from_pricebook", [&win] { win._refresh_last_sublayers(); });
    win.refresh_summaries();
    win.autosave_project();
}

} // namespace kelvoran::ui::sublayer_from_pricebook
