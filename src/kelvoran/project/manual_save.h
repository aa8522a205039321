#pragma once
// The user's save of a project file: the extension rules, the checks before and after writing, the
// consent to dropping PDFs and the bookkeeping of a successful save. The window supplies the
// questions and boxes; everything else is here so it can be exercised without one.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvoran {

struct ProjectState;

// The dialogs' filter for a project file.
inline constexpr const char* PROJECT_SAVE_FILTER = "Morvalen Project (*.morv)";
inline constexpr const char* PROJECT_OPEN_FILTERS =
    "Morvalen Projects (*.morv *.morvview);;Morvalen Project (*.morv);;Viewer Project (*.morvview);;"
    "Legacy Project (*.json *.klv)";

// Whether the path ends in ".klv" or ".json", in any letter case.
bool is_legacy_project_path(const QString& path);

// A path without an extension gets ".morv"; one whose extension is not ".klv", ".json" or ".morv"
// (any case) has it replaced by ".morv"; the three project extensions are kept.
QString normalize_project_save_path(const QString& path);

// Where "Save Project" writes a project that has a path: a legacy project is saved as ".morv"
// beside it, every other path as it is.
QString save_project_target(const QString& project_path);

// The start of the "Save Project As" dialog: the project path with ".morv" as its extension, empty
// without a path.
QString save_as_start_path(const std::optional<QString>& project_path);

// The "Confirm PDF removal" question for writing new_data over old_data, or nothing when the
// reduction needs no consent (the old file had no PDFs, the new payload has no fewer, or neither
// side holds work).
std::optional<QString> pdf_removal_question(const Json& old_data, const Json& new_data);

struct ManualSaveHooks
{
    // A Yes/No question whose default is No; true for Yes. Asked for the PDF removal and before
    // replacing a file under a name the user did not choose.
    std::function<bool(const QString& title, const QString& text)> confirm;
    // Shows the box of a refused lock.
    std::function<void(const LockAttempt& refusal)> show_lock_refusal;
    // Runs once the lock is held and before the payload is built: the window stops its autosave
    // timer and commits pending table edits there. A failure is ignored.
    std::function<void()> before_payload;
    // Writes the payload; save_project_file when empty.
    std::function<void(const QString& path, const ProjectFileSnapshot& snapshot)> write;
    QString error_log_path;
};

struct ManualSaveResult
{
    bool saved = false;
    // The path written (after the extension rules).
    QString path;
    // The status line to set, if not empty.
    QString status_text;
    // Set when the save failed in a way the user must see: the text of the "Save failed" box.
    QString failure_text;
};

inline constexpr const char* SAVE_FAILED_TITLE = "Save failed";
inline constexpr const char* REPLACE_FILE_TITLE = "Replace file";

// The one manual save. path is what the user chose (or the project's target); confirmed_path is
// the name whose replacement the user has already agreed to (the dialog's answer), if any. In
// order: extension rules; the question before replacing an existing file under a name that the
// rules made up; the lock; the hook; the payload, checked against the state; the consent to fewer
// PDFs than the file on disk; the write; the read-back check. On success the state's save
// bookkeeping follows the written file. On any failure the state keeps its save path, changed
// flag, autosave counts and the lock it held before.
ManualSaveResult save_project_to_path(ProjectState& state, const QString& path, const ManualSaveHooks& hooks,
                                      const std::optional<QString>& confirmed_path = std::nullopt);

} // namespace kelvoran
