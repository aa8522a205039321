#pragma once
// The take-off template library: the template map and its normaliser, the identity by which two
// libraries are merged, the four built-in templates, and the per-user file construction_types.json.
//
// The file is shared by every window of the user and written from several places (the tab's edits,
// "Save library", the project open merge, autosaves). Two rules keep it from losing templates: a
// file that exists but cannot be read is never written by a background write (autosave, project
// open), and the user's first write keeps its bytes beside it; and a window writes only what it
// changed, taking in first the templates other windows added to the file since it last looked.

#include "kelvoran/base/json_io.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kelvoran {

// A sub-component (layer) name as stored: the value as text without surrounding blanks; "" for no
// value (null). Numbers and other values give their JSON text.
QString clean_layer_name(const Json& name);

// Normalises any list of template entries (a list, or nothing): entries that are no map or have no
// name are dropped; every kept row has the always-present keys in their order and only the known
// tool settings besides.
std::vector<Json> normalize_construction_types(const Json& raw_entries);
std::vector<Json> normalize_construction_types(const std::vector<Json>& raw_entries);
// One entry as the list's normalisation leaves it; nothing for an entry it drops.
std::optional<Json> normalize_construction_type(const Json& entry);

// A new copy of the four built-in templates.
std::vector<Json> default_construction_types();

// The eight trimmed, case-folded texts that make two templates the same for a merge: standard,
// category, group, family, user group, type, code and name.
using ConstructionTypeKey = std::array<QString, 8>;
ConstructionTypeKey construction_type_key(const Json& row);
// The key as one text (for sets).
QString construction_type_key_text(const Json& row);

// Both lists normalised, primary first; of equal identities the first row wins (also within one
// list). The built-in templates when the result is empty.
std::vector<Json> merge_construction_types(const std::vector<Json>& primary,
                                           const std::vector<Json>& secondary);

// Whether a template is listed under "Auto" (read from a PDF table).
bool _is_auto_generated_type(const Json& row);

enum class LibraryFileStatus {
    Missing,
    Read,
    // The file exists but could not be read or parsed, or holds neither an object nor a list.
    Unreadable,
};

struct LibraryFileRead
{
    LibraryFileStatus status = LibraryFileStatus::Missing;
    // The normalised templates of a read file (may be empty); nothing otherwise.
    std::vector<Json> types;
};

// Reads the file without standing in the built-in templates.
LibraryFileRead read_construction_book_file(const QString& path);

// The normalised templates of the file; the built-in templates when the path is empty, the file is
// missing, cannot be read or holds no template.
std::vector<Json> load_construction_book(const QString& path);

// Writes {"construction_types": [...]} through a temporary file renamed over the target, creating
// the folder. An empty path throws "Construction book path is not configured."; other failures
// throw too.
void write_construction_book(const QString& path, const std::vector<Json>& construction_types);

// What a window knows of the library file since it last read or wrote it.
struct ConstructionBookSync
{
    // Identities of the templates the file held at that moment (with a write still on its way, what
    // the file holds once it lands).
    QSet<QString> file_keys;
    // Identities of the templates the file held at the last read or landed write: what it still
    // holds when a write on its way fails.
    QSet<QString> landed_keys;
    // The window changed its list since then.
    bool changed = false;
    // The file was there but unreadable.
    bool file_unreadable = false;
    // Size and modification time of the file then: while they are unchanged no other window has
    // written it, and a write need not read it first.
    qint64 file_size = -1;
    qint64 file_time = -1; // file-system clock ticks
    // The rows of the last planned write, as normalised: a row of the window's list still equal to
    // its counterpart here is normalised already and is taken as it is.
    std::shared_ptr<const std::vector<Json>> planned_rows;
};

// The window's library at start-up: the file's templates (the built-ins in their place when it has
// none), with sync describing the file.
std::vector<Json> load_construction_book_synced(const QString& path, ConstructionBookSync& sync);

enum class LibraryWriteReason {
    // An autosave: writes only a library this window changed.
    Autosave,
    // The merge when a project opens.
    ProjectOpen,
    // The user's own edit or "Save library": also over an unreadable file, after keeping its bytes.
    UserEdit,
};

struct LibraryWriteOutcome
{
    bool written = false;
    // A line for the status bar when the file was left unchanged for a reason the user should know.
    QString status;
};

// Writes the window's library under the rules above. Templates added to the file by another window
// since this one last read or wrote it are merged into types (this window's rows first) before the
// write. Failures of the write itself throw; the caller decides whether to show them.
LibraryWriteOutcome persist_construction_book(const QString& path, std::vector<Json>& types,
                                              ConstructionBookSync& sync, LibraryWriteReason reason);

// The same in two halves, for a write on a worker: the first on the window's thread, the file's
// text and the write itself wherever the caller runs them.
struct LibraryWritePlan
{
    // Whether to write; when not, outcome.status may say why.
    bool write = false;
    LibraryWriteOutcome outcome;
    // The file's templates, normalised; types holds the same rows once planned. Shared with the sync
    // (planned_rows), never changed.
    std::shared_ptr<const std::vector<Json>> rows;
};

// Decides what the file is to hold and makes it the window's list: types and sync then describe the
// file as it will be once the write lands. own_write_waiting: a write of this window's is still on
// its way, so the file is this window's own and is not read (it may not hold that write yet).
// Throws, as persist does, for an empty path or an unreadable file's bytes that cannot be kept.
LibraryWritePlan plan_construction_book_write(const QString& path, std::vector<Json>& types,
                                              ConstructionBookSync& sync, LibraryWriteReason reason,
                                              bool own_write_waiting);
// Writes the planned rows ({"construction_types": [...]}, through a temporary file renamed over the
// target). Throws on failure.
void write_construction_book_rows(const QString& path, const std::vector<Json>& rows);
// The identities of a list of templates, as the sync keeps them.
QSet<QString> construction_book_keys(const std::vector<Json>& rows);
// A planned write has landed holding keys. last: no other write of the window's is on its way, so
// the file's stamp now is that of this write.
void construction_book_write_landed(const QString& path, ConstructionBookSync& sync,
                                    const QSet<QString>& keys, bool last);
// A planned write failed: the file holds what it held at the last landed write, and the window's
// list is still to be written.
void construction_book_write_failed(ConstructionBookSync& sync);

// The status line of a library left unchanged because it could not be read.
QString unreadable_library_status();

struct ProjectLibraryMerge
{
    std::vector<Json> types;
    LibraryWriteOutcome outcome;
};

// When a project opens: the user's file (the built-ins when it is missing or empty; the window's
// list while it cannot be read) merged with the project's templates, the user's winning on equal
// identity, and written back under the project-open rule.
ProjectLibraryMerge merge_project_construction_book(const QString& path,
                                                    const std::vector<Json>& project_types,
                                                    const std::vector<Json>& current,
                                                    ConstructionBookSync& sync);

} // namespace kelvoran
