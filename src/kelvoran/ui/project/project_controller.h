#pragma once
// The window's side of the project file: opening a file in the window (the core restores the
// project state, this module brings the views in step and shows the outcome) and the guarded
// autosave's environment (its question, status line and error log), which lives as long as the
// window does, across the projects it opens.
//
// Every box goes through the window's prompts (prompt_seam.h), so that tests answer it without a
// modal loop.

#include "kelvoran/project/autosave.h"
#include "kelvoran/project/autosave_runner.h"
#include "kelvoran/project/project_reader.h"

#include <QString>

namespace kelvoran::ui {

class KelvoranQt;

namespace project_controller {

// The window's autosave environment, made on first use: its question goes through the window's
// prompts, its status line is lbl_status, its error log the window's.
AutosaveEnv& autosave_env(KelvoranQt& win);
// What runs the window's autosaves with their writes on a worker (autosave_runner.h), made with the
// environment.
AutosaveRunner& autosave_runner(KelvoranQt& win);

// A box of the project file flows with only an OK button, through the window's prompts; nothing for
// kind None.
void show_box(KelvoranQt& win, OpenBox::Kind kind, const QString& title, const QString& text);

// Opens a project or viewer file in the window. A pending autosave of the current project is
// written first, and an autosave write under way lands before the project is replaced. On success the code
// system and standard button follow the opened project, both undo histories are emptied, the tiles and the
// plan are reset, the PDF list is rebuilt and the current page shown, and a summary refresh is requested; a
// total failure leaves the window on an empty unsaved project the same way. A refused file or lock leaves the
// project as it was. The result's box and status text are shown in every case.
ProjectOpenResult open_project_file(KelvoranQt& win, const QString& path);

} // namespace project_controller

} // namespace kelvoran::ui
