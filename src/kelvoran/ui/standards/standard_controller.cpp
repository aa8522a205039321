/*
 * Applies the active standard to the window by passing the core functions the window, a file path
 * or a callback, then bringing the status line, button and price headers in step. A replaced
 * project and a restored last standard both take the stored classification through
 * set_active_code_system before the button text is rebuilt. The window's set of logged notices is
 * shared state: it stops repeated log lines and also tells whether the text on the status line is
 * one of these notices.
 */
#include "kelvoran/ui/standards/standard_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/custom_standard.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/standards/evs_utils.h"
#include "kelvoran/ui/standards/standard_chooser.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QLabel>
#include <QPushButton>

namespace kelvoran::ui::standard_controller {

void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_choose_standard, "action_choose_standard",
         [&win] { standard_chooser::choose_standard(win); });
}

void on_change(KelvoranQt& win, Change changes)
{
    // The classification is read from the section inside the step, so it is the new project's key.
    // The button update below comes afterwards and runs for other changes too.
    if (any_of(changes, Change::ProjectReplaced))
        guarded_step(win, "open_project_code_system",
                     [&win] { set_active_code_system(win, win.standard_section().classification); });
    update_standard_button(win);
}

void set_active_code_system(KelvoranQt& win, const QString& key)
{
    // The file loader goes in as a callback, so the custom standards are read from disk when the
    // core asks for them, not on each switch.
    kelvoran::set_active_code_system(win, win, key, [&win] { load_custom_standard_from_file(win); });
    load_opening_code_map(win);

    // A reference to the window's own set, so that an insert below is still known at the next
    // switch.
    QSet<QString>& logged = win._logged_standard_file_notices;
    const std::optional<QString> notice =
        missing_standard_file_notice(win, win.standard_section().classification);
    if (!notice) {
        // A standard with its codes takes back the line that said another one lacked them.
        if (win.lbl_status != nullptr && logged.contains(win.lbl_status->text()))
            set_status(win, QString());
        return;
    }
    // The log gets each text once, while the status line gets it every time: switching to a
    // standard without codes, away and back again logs one line but shows the notice twice.
    if (!logged.contains(*notice)) {
        get_logger().warning(*notice);
        logged.insert(*notice);
    }
    set_status(win, *notice);
}

std::optional<QString> pick_evs_class(KelvoranQt& win, const QString& current, bool allow_freeform)
{
    return kelvoran::ui::pick_evs_class(
        win.prompts, &win, win, win.standard_section().classification, current, allow_freeform,
        [&win](const QString& code) { remember_standard_code_usage(win, win, code); });
}

void update_standard_button(KelvoranQt& win)
{
    if (win.btn_choose_standard == nullptr)
        return;
    win.btn_choose_standard->setText(standard_button_text(
        win.standard_section().classification, win.standard_section().custom_standard_name,
        win.standard_section().unit_system, win.standard_section().currency));
    // The headers carry the currency too, so they follow the button. Without a button the return
    // above skips them as well.
    pricebook_controller::refresh_pricebook_currency_headers(win);
}

void save_custom_standard_file(KelvoranQt& win, const QString& name, const JsonList& rows,
                               const std::optional<QString>& unit_system,
                               const std::optional<QString>& currency, std::optional<bool> use_codes)
{
    save_custom_standard(win, name, rows, unit_system, currency, use_codes, custom_standard_home());
}

void load_custom_standard_from_file(KelvoranQt& win)
{
    load_custom_standards(win, win, custom_standard_home());
}

void remember_last_standard(KelvoranQt& win)
{
    kelvoran::remember_last_standard(win, last_standard_write_path());
}

void load_last_standard(KelvoranQt& win)
{
    try {
        // On false the function ends here, before the code system, the unit system or the button
        // is touched.
        if (!apply_last_standard(win, last_standard_read_path()))
            return;
        // Has to follow apply_last_standard, because the key passed here is the classification
        // found in the section after that call.
        set_active_code_system(win, win.standard_section().classification);
        // The unit system is stored already, so nothing is relabelled; before the layout exists
        // there is no combo box to follow it and no view to refresh.
        tool_controller::set_unit_system(win, win.standard_section().unit_system, false, false, false);
        update_standard_button(win);
    } catch (...) {
        // A last standard that cannot be applied leaves the settings as they were.
    }
}

} // namespace kelvoran::ui::standard_controller
