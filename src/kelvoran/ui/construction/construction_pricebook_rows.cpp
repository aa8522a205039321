// Price-book rows in the construction tab: a material rule of the active book as a new row, and
// the selected row handed to the Unit Prices tab.

#include "kelvoran/ui/construction/construction_row_tools.h"

#include "kelvoran/project/price_section.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_picker.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

namespace kelvoran::ui::construction_controller {

// The rule chosen in the picker becomes a sublayer payload and lands as the last table row; a
// missing target, an empty book or a cancelled picker leaves the table as it is.
void construction_add_sublayer_from_pricebook(KelvoranQt& win)
{
    const QString title = QStringLiteral("Add from pricebook");
    if (!_ensure_sublayer_target(win, title))
        return;
    if (win.price_section().material_price_rules.empty()) {
        win.prompts.information(&win, title, QStringLiteral("Pricebook is empty."));
        return;
    }
    PricebookPicker picker(&win, win.price_section().material_price_rules,
                           QStringLiteral("Add sublayer from pricebook"));
    // Accepting without a marked rule is treated like cancelling, which keeps the dereference
    // below valid.
    if (win.prompts.run_dialog(picker) != QDialog::Accepted || !picker.selected_rule)
        return;
    // The flags leave the name cell closed for editing and store the table at once.
    _append_sublayer_payload(win, sublayer_from_price_rule(*picker.selected_rule), false, true);
}

void construction_add_sublayer_to_pricebook(KelvoranQt& win)
{
    const QString title = QStringLiteral("Add to pricebook");
    const int row = _selected_sublayer_row(win);
    if (row < 0) {
        win.prompts.information(&win, title, QStringLiteral("Select a sublayer first."));
        return;
    }
    const Json payload = _sublayer_payload_from_row(win, row);
    const Json rule = price_rule_from_sublayer(payload);
    const QString name = json_to_qstring(rule["match"]);
    // The name comes from the rule's match text, so a rule with nothing to match on is refused
    // before the price book is touched.
    if (name.isEmpty()) {
        win.prompts.information(&win, title, QStringLiteral("Selected sublayer has no name."));
        return;
    }
    try {
        // A failure here is shown as a warning and ends the method, so the status line below
        // reports success only when the call returned normally.
        pricebook_controller::pricebook_add_sublayer_prefilled(win, rule);
    } catch (const std::exception& failure) {
        win.prompts.warning(&win, title,
                            QStringLiteral("Could not add sublayer to pricebook:\n") +
                                QString::fromUtf8(failure.what()));
        return;
    }
    set_status(win,
               QStringLiteral("Added '%1' to Unit Prices. Enter material and labor unit prices.").arg(name));
}

} // namespace kelvoran::ui::construction_controller
