/*
 * Acts on the earthwork row selected in the tree: sets its code, edits it through the item dialog,
 * or focuses it in the constructions tab. The three actions share one lookup that turns the
 * selected row into a pointer into the takeoff section's list. That pointer is short-lived, so an
 * action that changes data carries the id or a copy past the undo step. The undo step comes after
 * the user has confirmed and before the earthwork is written, so a cancelled picker or dialog
 * leaves no step behind. Buttons reach these actions through an operation name stored on each of
 * them as a property.
 */
#include "kelvoran/ui/earthworks/earthwork_item_actions.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_templates.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_editing.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <exception>

namespace kelvoran::ui::earthwork_item_actions {

namespace {

// These strings are compared with the operation property on the panel's buttons, so a name changed
// on one side only leaves its button unbound. The same names are passed on to bind, safe_slot and
// the exception log.
constexpr const char* kPickCodeOperation = "pick_selected_earthwork_code";
constexpr const char* kEditItemOperation = "edit_selected_earthwork_item";
constexpr const char* kItemToolOperation = "action_open_selected_earthwork_tool";

// Sets row even when it returns null, so row is usable only with a non-null result. The pointer
// refers to the list's own element and holds only until the list is changed or re-read.
EarthworkMeasurement* chosen(KelvoranQt& win, int& row)
{
    row = earthwork_tree::selected_row(win);
    if (row < 0 || static_cast<std::size_t>(row) >= win.takeoff_section().earthworks.size())
        return nullptr;
    return &win.takeoff_section().earthworks[static_cast<std::size_t>(row)];
}

// The class wins over the code, and a class of blanks counts as empty: class "  " with code " F21
// " gives "F21".
QString code_of(const EarthworkMeasurement& e)
{
    const QString cls = e.evs_class.trimmed();
    return cls.isEmpty() ? e.evs_code.trimmed() : cls;
}

} // namespace

void pick_selected_code(KelvoranQt& win)
{
    int row = -1;
    EarthworkMeasurement* e = chosen(win, row);
    QString current;
    if (e != nullptr)
        current = code_of(*e);
    else if (win.earth_code_edit != nullptr)
        current = win.earth_code_edit->text().trimmed();
    // The picker opens on the selected earthwork's code, or on the side form's text when no row is
    // selected.
    const std::optional<QString> picked = standard_controller::pick_evs_class(win, current, true);
    if (!picked)
        return;
    // The code is kept as typed: free text of any length.
    const QString code = picked->trimmed();
    // A blank answer is treated like a cancel, so this action cannot clear an existing code.
    if (code.isEmpty())
        return;
    // The side form takes the code even when no earthwork is selected; in that case the action
    // ends just below, with no undo step.
    if (win.earth_code_edit != nullptr)
        win.earth_code_edit->setText(code);
    if (e == nullptr)
        return;
    // Only the id is kept across push_undo, because e may point at a replaced element afterwards.
    const int id = e->id;
    state_controller::push_undo(win, QString::fromLatin1(kSetCodeUndo));
    // The undo step may have re-read the list; find the earthwork again by its id.
    for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
        if (win.takeoff_section().earthworks[i].id != id)
            continue;
        // Both fields get the same text, so code_of returns it whichever of the two it reads.
        win.takeoff_section().earthworks[i].evs_class = code;
        win.takeoff_section().earthworks[i].evs_code = code;
        guarded_step(win, "refresh_earthworks_table", [&win] { earthwork_controller::refresh_table(win); });
        // The row is selected again after the refresh, so that the selection applies to the
        // refreshed table.
        earthwork_editing::reselect_row(win, i);
        break;
    }
    win.refresh_summaries();
    win.autosave_project();
}

void edit_selected_item(KelvoranQt& win)
{
    // Cleared before the selection is checked, so the flag is off even when the action ends with
    // the message below.
    win._earthwork_new_measurement_active = false;
    int row = -1;
    const EarthworkMeasurement* e = chosen(win, row);
    if (e == nullptr) {
        win.prompts.information(&win, QStringLiteral("Edit item"),
                                QStringLiteral("Select an earthwork item first."));
        return;
    }
    // A full copy outlives any change of the list; it fills the dialog and later supplies the id
    // and a fallback name.
    const EarthworkMeasurement before = *e;
    if (!earthwork_tools::open_item_dialog(win, earthwork_key(before.kind), &before))
        return;
    // Taken only after the dialog was accepted, and before the form's values are written to the
    // earthwork.
    state_controller::push_undo(win, QString::fromLatin1(kEditItemUndo));
    earthwork_tree::update_selected_from_form(win);
    // The dialog may have changed the name, so the status shows the one now in the list; the old
    // name serves if the id is not found.
    QString name = before.name;
    for (const EarthworkMeasurement& now : win.takeoff_section().earthworks) {
        if (now.id == before.id)
            name = now.name;
    }
    win.refresh_summaries();
    set_status(win, QStringLiteral("Earthwork item updated: %1").arg(name));
}

void open_selected_tool(KelvoranQt& win)
{
    int row = -1;
    const EarthworkMeasurement* e = chosen(win, row);
    if (e == nullptr) {
        win.prompts.information(&win, QStringLiteral("Item tool"),
                                QStringLiteral("Select an earthwork row first."));
        return;
    }
    // Level marks are turned away before the tab is touched, so the current tab stays as it is.
    if (earthwork_is_level_mark_kind(e->kind)) {
        win.prompts.information(
            &win, QStringLiteral("Item tool"),
            QStringLiteral("Elevation points are calculation inputs and do not have sublayers."));
        return;
    }
    const QString name = e->name;
    try {
        // The tab's contents are refreshed before the earthwork is focused in it. Switching to the
        // tab is optional: without the tab widget, or with the page not among its tabs, the focus
        // step still runs.
        construction_controller::refresh_construction_tab(win);
        if (win.tabs != nullptr && win.tab_constructions != nullptr &&
            win.tabs->indexOf(win.tab_constructions) >= 0)
            win.tabs->setCurrentWidget(win.tab_constructions);
        construction_controller::construction_focus_earthwork(win, row);
        set_status(win, QStringLiteral("Item tool: %1").arg(name));
    } catch (const std::exception& failure) {
        // A failure while refreshing or focusing ends here as a log entry and a warning, and the
        // success status is not shown.
        win._log_exception(QString::fromLatin1(kItemToolOperation), failure);
        win.prompts.warning(
            &win, QStringLiteral("Item tool"),
            QStringLiteral("Could not open earthwork tool:\n%1").arg(QString::fromUtf8(failure.what())));
    }
}

void connect_controls(KelvoranQt& win)
{
    // Buttons are found by property instead of by member, wherever they sit in the window. One
    // without the property yields an empty string and matches no branch.
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        const QString operation = button->property(panels::PENDING_OPERATION_PROPERTY).toString();
        if (operation == QLatin1String(kPickCodeOperation))
            bind(win, button, kPickCodeOperation, [&win] { pick_selected_code(win); });
        else if (operation == QLatin1String(kEditItemOperation))
            bind(win, button, kEditItemOperation, [&win] { edit_selected_item(win); });
        else if (operation == QLatin1String(kItemToolOperation))
            bind(win, button, kItemToolOperation, [&win] { open_selected_tool(win); });
    }
    // Passing win as the context object ends the connection when the window is destroyed.
    if (QTableWidget* table = win.earth_table) {
        QObject::connect(table, &QTableWidget::cellDoubleClicked, &win,
                         safe_slot(
                             QString::fromLatin1(kPickCodeOperation),
                             [&win](int, int column) {
                                 // The clicked row is not used: the picker works on the row that
                                 // earthwork_tree reports as selected.
                                 if (column == 0)
                                     pick_selected_code(win);
                             },
                             &win, true));
    }
}

} // namespace kelvoran::ui::earthwork_item_actions
