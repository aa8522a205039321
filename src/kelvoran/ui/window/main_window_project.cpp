// The window's forwarders of the project file flows (project_controller.h, project_actions.h) and
// of undo and redo (state_controller.h).

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/system_open.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QPushButton>

namespace kelvoran::ui {

// The window passes itself as the first argument here and in most of the forwarders below, so the
// flows work on the window's own state and the window keeps no logic of its own.
void KelvoranQt::open_project_file(const QString& path)
{
    project_controller::open_project_file(*this, path);
}

// The result of the flow goes back to the caller unchanged, so code that must know how the save
// ended calls this method rather than triggering the action.
bool KelvoranQt::action_save_project()
{
    return project_actions::action_save_project(*this);
}

bool KelvoranQt::action_save_project_as()
{
    return project_actions::action_save_project_as(*this);
}

void KelvoranQt::action_open_project()
{
    project_actions::action_open_project(*this);
}

void KelvoranQt::action_open_last_session()
{
    project_actions::action_open_last_session(*this);
}

bool KelvoranQt::_has_project_content() const
{
    return project_actions::has_project_content(*this);
}

bool KelvoranQt::_confirm_close_after_failed_save()
{
    return project_actions::confirm_close_after_failed_save(*this);
}

void KelvoranQt::_open_file_auto(const QString& path)
{
    open_file_auto(path);
}

// QMainWindow::closeEvent is not called, so the flow alone decides. Qt hands the event over
// already accepted: unless the flow ignores it, the window closes.
void KelvoranQt::closeEvent(QCloseEvent* event)
{
    project_actions::close_event(*this, event);
}

void KelvoranQt::_push_undo(const QString& note)
{
    state_controller::push_undo(*this, note);
}

void KelvoranQt::action_undo()
{
    state_controller::action_undo(*this);
}

void KelvoranQt::action_redo()
{
    state_controller::action_redo(*this);
}

// Pairs each control with an operation name and a lambda that calls the member above, so a click
// and a direct call run the same code. The lambdas capture this and are valid only while the
// window lives.
void KelvoranQt::connect_project_controls()
{
    bind(*this, act_open_project, "action_open_project", [this] { action_open_project(); });
    bind(*this, act_open_last_session, "action_open_last_session", [this] { action_open_last_session(); });
    // The bool of both save actions is dropped here, as a triggered action has nobody to return it
    // to.
    bind(*this, act_save_project, "action_save_project", [this] { action_save_project(); });
    bind(*this, act_save_project_as, "action_save_project_as", [this] { action_save_project_as(); });
    bind(*this, btn_undo, "action_undo", [this] { action_undo(); });
    bind(*this, btn_redo, "action_redo", [this] { action_redo(); });
    // Unlike the entries above, the toggle passes its new checked state on, so one handler serves
    // both switching on and switching off.
    bind(*this, btn_autosave_toggle, "set_autosave_enabled",
         [this](bool checked) { set_autosave_enabled(checked); });
}

} // namespace kelvoran::ui
