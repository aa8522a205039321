#pragma once
// The sections of the project state (project_state.h) and what each one does for the four routes
// a whole project takes: the project file writer, the take-over of a restored project, the undo
// snapshot and the project counts. The writer, the reader, undo and the counts loop over
// project_sections(), so a section listed here cannot be left out by one of them; a new
// subsystem adds its struct to ProjectState and its entry to the list.
//
// The order in which a restore or an undo fills the sections is not theirs to choose: it follows
// the dependencies between them (records after the PDFs they lie on, the unit switch after the
// records), so the reader and undo_history keep their ordered steps, while taking a restored
// project over and writing or snapshotting one are plain loops.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/undo_history.h"

#include <QString>

#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// What the writer works out before the sections write: the phase state as the phase controller
// gives it, and the PDFs embedded, each key with the name it is embedded under.
struct PayloadContext
{
    Json phase_state;
    std::vector<std::pair<QString, QString>> embedded_names;
};

// What an undo snapshot takes besides the state: the phase state as the phase controller gives it
// and the window's earthwork view sets.
struct SnapshotContext
{
    Json phase_state;
    const EarthworkViewSets* earthwork_views = nullptr;
    // A snapshot whose unchanged records the new one shares; may be null.
    const UndoSnapshot* share_with = nullptr;
};

// Count key (of project_count_keys or the autosave counts) to the number of entries.
using SectionCounts = std::map<std::string_view, std::size_t>;

struct ProjectSection
{
    const char* name;
    // Writes the section's top-level keys of the project file into parts; the file's order is the
    // order of project_payload_keys(), whichever section writes a key.
    void (*write)(const ProjectState& state, const PayloadContext& context, Json& parts);
    // Moves what a restore filled from `from` into `into` (and the other way round); null for a
    // section a restore does not fill (the open project keeps its own).
    void (*take_restored)(ProjectState& into, ProjectState& from);
    // Writes the section's part of an undo snapshot; null for a section undo does not cover.
    void (*snapshot)(const ProjectState& state, const SnapshotContext& context, UndoSnapshot& snapshot);
    // Adds the section's counts; null for a section without any.
    void (*count)(const ProjectState& state, SectionCounts& counts);
};

const std::vector<ProjectSection>& project_sections();

// The 61 keys of the project file, each written by its section, in the order of the key table.
Json write_sections(const ProjectState& state, const PayloadContext& context);
// Moves every section a restore fills from `from` into `into`, and the other way round.
void take_restored_sections(ProjectState& into, ProjectState& from);
// The undo snapshot's keys of every section, after `note`.
UndoSnapshot snapshot_sections(const ProjectState& state, const QString& note,
                               const SnapshotContext& context);
SectionCounts count_sections(const ProjectState& state);

} // namespace kelvoran
