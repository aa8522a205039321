#pragma once
// The user's own classification standards and the remembered last standard, as plain functions over
// the project state:
//  - Morvalen_custom_standard.json in the home folder: {"current": name, "standards": [standard,
//    ...]}; an older form, still read, is one standard object that is also the current one. A
//    standard is {"name", "unit_system", "currency", "use_codes", "rows"}, its rows objects with
//    "code", "name", "parent" and "order". Names are unique without regard to case, and names that
//    begin with CUSTOM_NEW (the chooser's "create new" entry) are never stored, listed or current.
//  - last_standard.json in the application folder (app_paths.h's application folder rule):
//    {"classification", "custom_name", "unit_system", "currency", "use_codes"} in that order.
//  - the codes of a standard as editable rows, the entries of the standard chooser and what making
//    a choice sets.
//
// Neither file is a project file: reading them never fails loudly (an unreadable file changes
// nothing), and a write that fails only leaves the choice in memory.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace kelvoran {

struct CodeSystemState;
struct ProjectState;

using JsonList = std::vector<Json>;

inline constexpr const char* LAST_STANDARD_FILE = "last_standard.json";
// The chooser's "Create new custom standard..." entry carries this key.
inline constexpr const char* CREATE_NEW_STANDARD_KEY = "CUSTOM_NEW";

// --- Custom standards ------------------------------------------------------------------------

// Trimmed and upper-cased, the name begins with "CUSTOM_NEW".
bool is_reserved_custom_standard_name(const QString& name);

// The key of state.custom_standards whose name equals name without regard to case (the name
// trimmed); nothing when none does.
std::optional<std::string> find_custom_standard_key(const Json& custom_standards, const QString& name);

// One stored standard with the defaults of a read filled in: unit system "metric" (also for a
// system the program does not know), currency "EUR", use_codes false, rows the entries that are
// objects. Nothing for a value that is not an object or whose trimmed name is empty.
std::optional<Json> normalize_custom_standard(const Json& entry);

struct CustomStandardsFile
{
    // Name -> standard, in file order, without reserved names and case-insensitive repeats (the
    // first entry of a name wins).
    Json standards = Json::object();
    // As written in the file; empty when missing or reserved.
    QString current;
};

// Both forms of the file's document. Throws JsonError when the document is no object, or its
// "standards" is no list.
CustomStandardsFile parse_custom_standards(const Json& document);

// The document written: "current" (empty when the name is reserved) and "standards" in the order of
// the map, reserved names left out.
Json custom_standards_document(const Json& custom_standards, const QString& current);

// Reads the custom standards file into the state: custom_standards is rebuilt from the file; the
// file's current standard (when loaded; else the first loaded one; with none loaded the name stays)
// becomes custom_standard_name; when that names a loaded standard, custom_profile and
// custom_standard_rows take its values and the custom tree is rebuilt. The window's unit system,
// currency and standard_use_codes are left alone. A missing, unreadable or malformed file changes
// nothing.
void load_custom_standards(ProjectState& state, CodeSystemState& codes, const QString& path);

// Stores a standard and writes the file. The name is trimmed ("Custom" when empty); unit system and
// currency default to the window's, the flag to the stored standard's use_codes, else the window's
// standard_use_codes. The standard replaces the one of the same name without regard to case, in its
// place (a reserved name is not stored, and any reserved entry is dropped). The file's "current" is
// the name. Returns whether the file was written.
bool save_custom_standard(ProjectState& state, const QString& name, const JsonList& rows,
                          const std::optional<QString>& unit_system, const std::optional<QString>& currency,
                          const std::optional<bool> use_codes, const QString& path);

// Writes the file from state.custom_standards with current as its "current" standard. Returns
// whether the file was written.
bool write_custom_standards_file(const ProjectState& state, const QString& current, const QString& path);

// --- Last standard ---------------------------------------------------------------------------

// Where the file is read from and written to (the application folder, or its per-user stand-in).
QString last_standard_read_path();
QString last_standard_write_path();

// The file's document: classification, custom_name (the current custom standard's name under
// "CUSTOM", else empty), unit_system, currency, use_codes.
Json last_standard_document(const ProjectState& state);
// Writes the document; returns whether it was written.
bool remember_last_standard(const ProjectState& state, const QString& path);

// Applies the file to the state: the classification as stored (empty by default); under "CUSTOM"
// (any case) custom_standard_name takes a non-empty custom_name; unit system (a known one) and
// currency take the stored values, the state's by default; standard_use_codes takes use_codes, by
// default true for the empty key and false otherwise. Returns false, changing nothing, when the file
// is missing, unreadable or not an object; the caller then leaves the standard as it is.
bool apply_last_standard(ProjectState& state, const QString& path);

// --- Rows of a standard ----------------------------------------------------------------------

// One row per code of the standard's lookup, in lookup order: {"code", "name", "parent", "order"},
// the order a number or "" when the node has none. EVS parents follow the EVS digit rule, UniFormat
// II (the CSV lookup, else the built-in one) the node's parent or the nearest listed ancestor;
// UNICLASS, TALO, ICMS3_EN and CUSTOM the node's parent. Any other key, General included, gives no
// rows. The key is compared in upper case.
JsonList export_standard_rows(const CodeSystemState& codes, const QString& code_system);

// --- The standard chooser ----------------------------------------------------------------------

struct StandardChoice
{
    enum class Kind { BuiltIn, Custom, CreateNew };
    Kind kind = Kind::BuiltIn;
    // The classification key; "CUSTOM" for a custom standard, CREATE_NEW_STANDARD_KEY for the last
    // entry.
    QString key;
    // The custom standard's stored name; empty otherwise.
    QString name;
    QString label;
};

// The chooser's entries in order: UNICLASS, UNIFORMAT2, ICMS3_EN, TALO, EVS and General, each as
// "<name> (<unit system>, <currency>)" of its profile; the custom standards sorted by name without
// regard to case as "<name> (custom)" (empty, reserved and repeated names skipped); last "Create new
// custom standard...".
std::vector<StandardChoice> standard_choices(const ProjectState& state);

// The entry of the active standard (under "CUSTOM" the current custom standard's); 0 when none is.
int active_standard_choice(const std::vector<StandardChoice>& choices, const ProjectState& state);

struct StandardTarget
{
    QString unit_system;
    QString currency;
};

// Makes a chosen built-in or custom standard the state's standard: a built-in one sets the
// classification to its key, a custom one is made current and sets "CUSTOM". Returns the unit
// system and currency the choice brings (the profile's, or the custom standard's own). The state's
// unit system is left as it was before the choice, so that the unit switch that follows relabels
// units from the old system to the new one; the currency is the caller's to set.
StandardTarget apply_standard_choice(ProjectState& state, CodeSystemState& codes,
                                     const StandardChoice& choice);

// --- Editing a custom standard ------------------------------------------------------------------

// What the custom standard editor starts from and gives back.
struct CustomStandardDraft
{
    QString name;
    JsonList rows;
    QString unit_system;
    QString currency;
    bool use_codes = false;
};

// Where an edit starts from: the source standard's key (upper case) and name; known_key the stored
// key when the source is a known custom standard.
struct CustomStandardSource
{
    QString key;
    QString name;
    std::optional<std::string> known_key;
};

// The source of an edit: an entry's key (upper-cased) and name; the name falls back to the current
// custom standard's under "CUSTOM", else to the key.
CustomStandardSource custom_standard_source(const ProjectState& state, const QString& key,
                                            const QString& name);

// The editor's start: the known custom standard's rows (unless a new one is created), otherwise the
// rows of the source key; the name "Custom" when creating, else the source name (or "Custom"); unit
// system and currency of the known standard, else of the key's profile, else the window's; use
// codes the known standard's flag, otherwise only for General.
CustomStandardDraft custom_standard_editor_start(const ProjectState& state, const CodeSystemState& codes,
                                                 const CustomStandardSource& source, bool create_new);

} // namespace kelvoran
