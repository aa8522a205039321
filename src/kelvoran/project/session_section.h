#pragma once
// The session: file, lock, autosave bookkeeping and what is out of date.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <set>

namespace kelvoran {

// The counts recorded with the last written autosave, each 0 for a new project.
Json initial_autosave_counts();

// The project file, lock and autosave state, and what is out of date.
struct SessionSection
{
    std::optional<QString> project_save_path;
    std::optional<QString> _project_lock_path;
    std::optional<QString> _project_lock_target;
    std::optional<QString> _autosave_project_path;
    bool _has_unsaved_changes = false;
    // Set while a project is being opened; autosave writes nothing meanwhile.
    bool _loading_project = false;
    Json _last_autosave_counts = initial_autosave_counts();
    // The PDF order of the last written autosave, and the PDFs the user deleted since then (which
    // the autosave guard does not count as lost).
    QStringList _last_autosave_pdf_order;
    int _intentional_pdf_delete_count = 0;
    std::set<QString> _intentional_deleted_pdf_keys;

    bool _budget_dirty = false;
    bool _phase_budget_dirty = true;
    bool _project_sublayers_dirty = true;
    bool _phase_sublayers_dirty = true;
};

} // namespace kelvoran
