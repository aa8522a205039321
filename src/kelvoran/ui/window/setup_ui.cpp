/*
 * Assembles the window's interface: pages and panels are built first, and then each subsystem is
 * handed the window to connect its controls. The order carries the meaning, because a connect step
 * can reach only widgets that exist by then. A second entry point appends the pages for e-mail,
 * contacts, procurement, quantity sets and references to the main tabs. It stores each page in its
 * window member before the setup functions that fill the pages run. The window object is the only
 * state shared between the steps.
 */
#include "kelvoran/ui/window/setup_ui.h"

#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/finishes/offset_tool.h"
#include "kelvoran/ui/finishes/finish_overlap_review.h"
#include "kelvoran/ui/widgets/widgets.h"

#include "kelvoran/ui/auto/auto_rooms_controller.h"
#include "kelvoran/ui/auto/auto_walls_controller.h"
#include "kelvoran/ui/finishes/auto_finish_controller.h"
#include "kelvoran/ui/auto/wall_footprints_controller.h"
#include "kelvoran/ui/auto/auto_vector_controller.h"
#include "kelvoran/ui/auto/room_name_sample_controller.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_import_view.h"
#include "kelvoran/ui/budget/budget_pricebooks.h"
#include "kelvoran/ui/budget/budget_versions_view.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/budget/planyard_budget_view.h"
#include "kelvoran/ui/budget/subcomponent_budget_view.h"
#include "kelvoran/ui/construction/auto_import_controller.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tools.h"
#include "kelvoran/ui/construction/formula_help.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/email/email_log_controller.h"
#include "kelvoran/ui/contacts/contacts_tab.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/ai/ai_help_dialog.h"
#include "kelvoran/ui/procurement/procurement_reminders.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/exports/page_exchange_controller.h"
#include "kelvoran/ui/exports/viewer_controller.h"
#include "kelvoran/ui/exports/budget_workbook_controller.h"
#include "kelvoran/ui/exports/items_csv_controller.h"
#include "kelvoran/ui/exports/phase_workbooks_controller.h"
#include "kelvoran/ui/items/item_controller.h"
#include "kelvoran/ui/items/item_import_controller.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/check_dimension_controller.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/pitch_controller.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/openings/auto_openings_controller.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/openings/opening_link_tools.h"
#include "kelvoran/ui/openings/opening_schedule_importer.h"
#include "kelvoran/ui/openings/wall_opening_controller.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/reference_pdf_viewer.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/phases/quantity_set_controller.h"
#include "kelvoran/ui/phases/reference_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "kelvoran/ui/prices/price_check_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_info_dialog.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/subcomponents/buildup_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

namespace kelvoran::ui {

// Meant to run once for a window, since a second run would build the pages and make the
// connections again. Nothing is caught here: an exception from one step leaves the steps after it
// undone and passes to the caller.
void setup_ui(KelvoranQt& win)
{
    // The top bar and its tool rows come first, the Budget page next; the side panels then place
    // all three and make the main tabs, with the Budget page as their second tab.
    build_top_bar(win);
    build_budget_tab(win);
    build_side_panels_and_tabs(win);
    // The page is optional, and without it only this setup is skipped. Its layout must be a
    // QVBoxLayout, because the cast gives nullptr for any other kind and that is what the setup
    // would receive.
    if (win.tab_constructions_content)
        construction_controller::setup_construction_tab(
            win, qobject_cast<QVBoxLayout*>(win.tab_constructions_content->layout()));
    // Applies to these two inner tab widgets the rule the main tabs get in
    // append_construction_tabs: the page shown sets the minimum width, not the widest page.
    size_tabs_by_current_page(win.budget_tabs);
    size_tabs_by_current_page(win.measure_workspace_tabs);
    // Optional in the same way as the construction page: without the tab the price book setup is
    // skipped and the connecting below still runs.
    if (win.tab_prices != nullptr)
        pricebook_controller::setup_pricebook_tab(win, qobject_cast<QVBoxLayout*>(win.tab_prices->layout()));

    // Subsystems connect and enable the controls whose operations they bring.
    pdf_controller::connect_controls(win);
    // Each of these steps takes nothing but the window. A new subsystem needs its own line in this
    // block, after the builders above and ahead of the sublayer table, which has to stay last.
    construction_tools::connect_controls(win);
    auto_import_controller::connect_controls(win);
    earthwork_controller::connect_controls(win);
    earthwork_tools::connect_controls(win);
    earthwork_tree::connect_controls(win);
    earthwork_editing::connect_controls(win);
    formula_help::connect_controls(win);
    tool_controller::connect_controls(win);
    item_tree_controller::connect_controls(win);
    item_dialog_controller::connect_controls(win);
    item_import_controller::connect_controls(win);
    page_exchange_controller::connect_controls(win);
    viewer_controller::connect_controls(win);
    items_csv_controller::connect_controls(win);
    budget_workbook_controller::connect_controls(win);
    phase_workbooks_controller::connect_controls(win);
    project_actions::connect_controls(win);
    email_log_controller::connect_controls(win);
    contacts_controller::connect_controls(win);
    standard_controller::connect_controls(win);
    project_info_flow::connect_controls(win);
    reference_pdf_viewer::connect_controls(win);
    measurement_graphics::connect_controls(win);
    selection_controller::connect_controls(win);
    clipboard_controller::connect_controls(win);
    quantity_controller::connect_controls(win);
    finish_layer_tool::connect_controls(win);
    offset_tool::connect_controls(win);
    finish_overlap_review::connect_controls(win);
    check_dimension_controller::connect_controls(win);
    // The one step here that registers seams instead of connecting controls.
    pitch_controller::register_seams(win);
    opening_controller::connect_controls(win);
    auto_openings_controller::connect_controls(win);
    auto_rooms_controller::connect_controls(win);
    auto_walls_controller::connect_controls(win);
    auto_finish_controller::connect_controls(win);
    wall_footprints_controller::connect_controls(win);
    auto_vector_controller::connect_controls(win);
    room_name_sample_controller::connect_controls(win);
    wall_opening_controller::connect_controls(win);
    opening_link_tools::connect_controls(win);
    opening_schedule_importer::connect_controls(win);
    price_check_controller::connect_controls(win);
    // The budget code is spread over several views that share one namespace, so each part has a
    // connect function under its own name. Calling the first does not stand in for the others:
    // leaving out a line below leaves that part to its unconnected state.
    budget_controller::connect_controls(win);
    budget_controller::connect_version_controls(win);
    budget_controller::connect_phase_budget_controls(win);
    budget_controller::connect_planyard_controls(win);
    budget_controller::connect_pricebook_controls(win);
    budget_controller::connect_budget_import_controls(win);
    budget_controller::connect_subcomponent_budget_controls(win);
    buildup_controller::connect_controls(win);
    phase_controller::connect_controls(win);
    quote_controller::setup_quote_tab(win);
    ai_help_controller::connect_controls(win);
    // Last: it binds the template entries only when their picker and apply step are there.
    sublayer_table_controller::connect_controls(win);
}

// The order is the tab order and must match the page list in append_construction_tabs. The list is
// built on the first call and lives as long as the program, so the returned reference can be kept.
const QStringList& construction_tab_titles()
{
    static const QStringList titles{QStringLiteral("Email"), QStringLiteral("Contacts"),
                                    QStringLiteral("Procurement"), QStringLiteral("Quantity Sets"),
                                    QStringLiteral("References")};
    return titles;
}

// Works in two passes. The loop creates or fetches the five pages, names them, adds them to the
// main tabs and stores them in the window; the calls after it fill the pages that were added empty
// and load their data. Each call appends five more tabs, so it is meant to run once for a window.
void append_construction_tabs(KelvoranQt& win)
{
    // Tested before any page is created, so a call made too early throws and leaves the window as
    // it was.
    if (win.tabs == nullptr)
        throw std::logic_error("the main tabs must exist before the construction tabs are appended");
    // Holds the addresses of the window's members, not their values, so that the loop can store
    // each new page in its member. Entry i belongs to title i. The loop runs to the number of
    // titles, so a title added without a page here would read past the end of this array.
    QWidget** pages[] = {&win.tab_email, &win.tab_contacts, &win.tab_procurement, &win.tab_quantity_sets,
                         &win.tab_references};
    const QStringList& titles = construction_tab_titles();
    // The page expression below picks the builder by the address of the member rather than by a
    // fixed index, so moving an entry in both lists together keeps the right builder with it.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The pages' builders belong to the e-mail, contacts, procurement, quantity set and
        // reference subsystems; until they land each page is there, empty, in its place.
        QWidget* page = pages[i] == &win.tab_quantity_sets ? quantity_set_controller::setup_quantity_sets_tab(win)
                        : pages[i] == &win.tab_references  ? reference_controller::setup_reference_tab(win)
                                                           : new QWidget(win.tabs);
        // The object name is derived from the title: "Quantity Sets" becomes "tab_quantity_sets".
        // Changing a title therefore changes the name by which style sheets or findChild reach the
        // page.
        page->setObjectName(QStringLiteral("tab_") +
                            titles[i].toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
        // From here on the tab widget owns the page; the window member set next is only a pointer
        // to it.
        win.tabs->addTab(page, titles[i]);
        *pages[i] = page;
    }
    // Has to follow the loop, since win.tab_email is passed by value and points to the new page
    // only once the loop has stored it.
    setup_email_tab(win, win.tab_email);
    contacts_controller::setup_contacts_tab(win);
    procurement_controller::setup_procurement_tab(win);
    procurement_reminders::connect_controls(win);
    // The quantity set page was built inside the loop, so its view can be filled now.
    quantity_set_controller::refresh_quantity_sets_view(win);
    // The user's reference library; an unreadable file leaves it empty.
    guarded_step(win, "load_reference_objects", [&win] { reference_controller::load_reference_objects(win); });
    // Only the page shown decides how narrow the window may get.
    size_tabs_by_current_page(win.tabs);
}

} // namespace kelvoran::ui
