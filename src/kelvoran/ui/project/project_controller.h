#pragma once
// The window's side of the project file: opening a file in the window (the core restores the
// project state, this module brings the views in step and shows the outcome) and the guarded
// autosave's environment (its question, status line and error log), which lives as long as the
// window does, across the projects it opens.
//
// Every box goes through a presenter the window holds, so that tests answer it without a modal
// loop.

#include "kelvoran/project/autosave.h"
#include "kelvoran/project/project_reader.h"

#include <QMessageBox>
#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace project_controller {

// Shows the boxes of the project file flows.
struct ProjectBoxPresenter
{
    // A box with only an OK button; kind Warning or Critical.
    std::function<void(OpenBox::Kind kind, const QString& title, const QString& text)> show_box;
    // A Yes/No question whose default is No; true for Yes.
    std::function<bool(const QString& title, const QString& text)> confirm;
    // A Yes/No/Cancel question whose default is Yes; the button chosen (Cancel when dismissed).
    std::function<QMessageBox::StandardButton(const QString& title, const QString& text)> ask_yes_no_cancel;
    // The file dialogs: the chosen path, empty when cancelled. The save dialog has already asked
    // before replacing the file it returns.
    std::function<QString(const QString& title, const QString& start, const QString& filter)> save_file_name;
    std::function<QString(const QString& title, const QString& start, const QString& filters)> open_file_name;
    // After a failed save while closing: true for "Close without saving".
    std::function<bool()> confirm_close_after_failed_save;
};

// Modal message boxes over parent.
ProjectBoxPresenter message_box_presenter(QWidget* parent);

// Replaces the window's presenter (an empty member falls back to the message boxes).
void set_presenter(KelvoranQt& win, ProjectBoxPresenter presenter);

// The window's presenter, made on first use with the message boxes and file dialogs.
const ProjectBoxPresenter& presenter(KelvoranQt& win);

// The window's autosave environment, made on first use: its question is the presenter's, its status
// line lbl_status, its error log the window's.
AutosaveEnv& autosave_env(KelvoranQt& win);

// Opens a project or viewer file in the window. A pending autosave of the current project is
// written first. On success the code system and standard button follow the opened project, both
// undo histories are emptied, the tiles and the plan are reset, the PDF list is rebuilt and the
// current page shown, and a summary refresh is requested; a total failure leaves the window on an
// empty unsaved project the same way. A refused file or lock leaves the project as it was. The
// result's box and status text are shown in every case.
ProjectOpenResult open_project_file(KelvoranQt& win, const QString& path);

// Brings the views in step with the project state after it was replaced (opened, or reset to an
// empty project): code system, standard button, histories, tiles, plan, PDF list, summaries.
void refresh_after_project_change(KelvoranQt& win);

} // namespace project_controller

} // namespace kelvoran::ui
