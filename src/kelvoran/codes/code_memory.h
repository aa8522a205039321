#pragma once
// The code memories: four small JSON files that remember code choices across projects and runs.
//  - standard_code_usage.json (Documents/Morvalen): standard key -> code -> use count;
//  - opening_sublayer_presets.json (Documents/Morvalen): preset name -> {"sublayers": [rows]};
//  - opening_layer_overrides.json (application folder): opening kind -> sub-component role ->
//    {"evs_class", "name"} the user gave to the automatic rows of that role;
//  - opening_code_map.json (application folder): one object, kept and written back unchanged.
//
// The maps live in ProjectState (they outlive any one project but are never written into a project
// file). Reading never fails: an unreadable file counts as empty. The application folder of an
// installed program is often read-only, so its two files follow the application folder rule of
// app_paths.h (a per-user stand-in folder when the program's own folder cannot be written); a write
// that fails even there is recorded in the error log, and the map stays in memory.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_sort.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvoran {

struct CodeSystemState;
struct ProjectState;

inline constexpr const char* OPENING_LAYER_OVERRIDES_FILE = "opening_layer_overrides.json";
inline constexpr const char* OPENING_CODE_MAP_FILE = "opening_code_map.json";

// The key that names the current standard in the usage map: "CUSTOM:" and the current custom
// standard's name under the custom standard, otherwise the classification key upper-cased ("" for
// General).
QString opening_code_key(const QString& classification, const QString& custom_standard_name);
QString opening_code_key(const ProjectState& state);

// Where the files are read from and written to.
QString code_usage_file();
QString opening_layer_overrides_read_path();
QString opening_layer_overrides_write_path();
QString opening_code_map_read_path();
QString opening_code_map_write_path();

// --- Usage counts ----------------------------------------------------------------------------

// A use count as the usage file may hold it: a whole number, a real (cut towards zero), a text
// holding a whole number, or no value (null, false, "", an empty list or object) for 0. Anything else
// gives no value.
std::optional<qint64> read_use_count(const Json& value);

// The usage map of a file's JSON: per standard key whose value is an object, the codes (trimmed)
// that are not empty and whose count is above 0. A top level that is not an object, or any count
// that cannot be read, gives an empty map.
Json normalize_code_usage(const Json& file_json);

// The usage map of a file; missing or unreadable gives an empty map.
Json read_standard_code_usage(const QString& path);

// The codes one use of code counts: its chain (blank entries dropped) and the code itself at the end
// when the chain lacks it, each once. A chain rule that fails counts only the code.
QStringList code_usage_chain(const CodeSystemState& codes, const QString& code);

// Adds one use of each code under the standard key (the key's map is created when missing).
void count_code_usage(Json& usage, const QString& standard_key, const QStringList& codes);

// The window operations on state._standard_code_usage.
void load_standard_code_usage(ProjectState& state);
bool save_standard_code_usage(const ProjectState& state);
// Counts one use of the code (trimmed; empty does nothing) and of its ancestors by the active rule
// under the current standard key, then writes the file.
void remember_standard_code_usage(ProjectState& state, const CodeSystemState& codes, const QString& code);

// The order of code lists: the natural code order. Usage counts never reorder a list, so that codes
// stay where the user expects them.
CodeSortKey standard_code_sort_key(const QString& code);

// --- Opening layer overrides, sub-component presets and the opening code map -----------------
// A load keeps the map when the file does not exist, takes the file's object otherwise, and empties
// the map when the file cannot be read or does not hold an object. A save writes the whole map and
// returns whether it was written; a failure is recorded in the error log.

void load_opening_layer_overrides(ProjectState& state);
// A file there that the load would have read as empty (no JSON object) is kept aside first
// (keep_unreadable_file): what it held is the user's, even when the program cannot read it. When
// that copy cannot be made, nothing is written.
bool save_opening_layer_overrides(const ProjectState& state);

// The override store: kind -> role -> {"name", "evs_class"}. Each stores what is given and returns
// whether the store changed, so that callers write the file only then. Entries that are not maps are
// replaced; an empty kind or role stores nothing.
bool set_opening_layer_override(Json& store, const QString& kind, const QString& role, const char* key,
                                const QString& value);
// The non-empty name and evs_class of each row (a map with a role) of `rows`, under the kind.
bool remember_opening_layer_overrides(Json& store, const QString& kind, const Json& rows);
void load_opening_sublayer_presets(ProjectState& state);
bool save_opening_sublayer_presets(const ProjectState& state);
// The same, giving the reason of a failure in error.
bool save_opening_sublayer_presets(const ProjectState& state, QString& error);
void load_opening_code_map(ProjectState& state);
bool save_opening_code_map(const ProjectState& state);

// All four in the order the window reads them when it is built: the opening code map, the usage
// counts, the layer overrides, the sub-component presets.
void load_code_memories(ProjectState& state);

} // namespace kelvoran
