#pragma once
// The user's side of project files in the window: Save, Save As, Open, Open Last Session and the
// close flow. The checks and the bookkeeping of a save are the core's (manual_save.h); this module
// asks the questions, shows the boxes and brings the window in step. Every box and file dialog goes
// through the window's prompts (prompt_seam.h), so tests answer them.

#include "kelvoran/project/manual_save.h"

#include <QString>

QT_BEGIN_NAMESPACE
class QCloseEvent;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace project_actions {

inline constexpr const char* UNSAVED_QUESTION_TITLE = "Save project";

// Connects and enables the File menu's project entries, Undo and Redo and the autosave switch.
void connect_controls(KelvoranQt& win);

// "Save Project": to the current path (a legacy project as ".morv" beside it), or to a path asked
// for. False when cancelled or failed.
bool action_save_project(KelvoranQt& win);
// "Save Project As...": always asks for a path.
bool action_save_project_as(KelvoranQt& win);
// The one manual save to path, with its boxes; confirmed_path is the name the user agreed to replace.
bool save_project_to_path(KelvoranQt& win, const QString& path, const QString& confirmed_path = {});
// The same save, leaving the failure for the caller to tell (its text in failure_text).
ManualSaveResult save_project_without_failure_box(KelvoranQt& win, const QString& path,
                                                 const QString& confirmed_path = {});

// "Open Project" and "Open Last Session". Before either replaces the project on screen, its
// pending autosave is written and a changed project is saved (one with a path without asking, one
// without a path after asking); cancelling or a failed save leaves everything as it was.
void action_open_project(KelvoranQt& win);
void action_open_last_session(KelvoranQt& win);

// The steps above as a gate: true when the current project may be replaced.
bool prepare_to_replace_project(KelvoranQt& win);

// Whether the project holds anything worth keeping: PDFs, items, measurements, earthworks, phases,
// e-mail log or procurement packages.
bool has_project_content(const KelvoranQt& win);

// After a failed save while closing: true for "Close without saving".
bool confirm_close_after_failed_save(KelvoranQt& win);

// The close flow; accepts or ignores the event.
void close_event(KelvoranQt& win, QCloseEvent* event);

} // namespace project_actions

} // namespace kelvoran::ui
