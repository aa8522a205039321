/*
 * Turns loosely shaped template entries into rows with a fixed set of keys, merges lists of them
 * by identity, and keeps a window's list in step with a library file that other windows may write
 * too. Reading goes through read_construction_book_file, and writing ends in write_normalized. A
 * ConstructionBookSync carries what the window knows of the file between calls:
 * load_construction_book_synced fills it, plan_construction_book_write moves it ahead to the
 * planned state, and the landed or failed call then confirms that state or takes it back.
 * persist_construction_book runs plan, write and landing in one go, and
 * merge_project_construction_book builds on it.
 */
#include "kelvoran/templates/construction_book.h"

#include "kelvoran/base/atomic_file.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QFile>
#include <QFileInfo>

#include <initializer_list>
#include <stdexcept>
#include <tuple>

namespace kelvoran {

QString clean_layer_name(const Json& name)
{
    return json_to_qstring(name).trimmed();
}

namespace {

// Optional settings: normalize_construction_type copies those an entry has, with their values as
// they are, and adds no default for the others. A key that is neither here nor set by name in that
// function is lost when an entry is normalised.
const char* const kToolSettings[] = {
    "area_kind",
    "tool_kind",
    "opening_default_kind",
    "opening_default_width",
    "opening_default_height",
    "opening_default_shape",
    "opening_default_straight_height",
    "opening_default_arch_height",
    "opening_default_diameter",
    "opening_default_mode",
    "opening_default_include_sill",
    "opening_default_evs_class",
    "opening_default_door_group",
    "wall_kind",
    "wall_use_net",
    "wall_include_paled",
    "facade_area_mode",
    "height",
    "thickness",
    "footprint_thickness",
    "depth",
    "pitch",
    "pitch_deg",
    "line_width",
    "count_marker_size",
    "count_marker_icon",
    "label_size",
    "height_source",
    "floor_height_offset",
    "fixed_quantity",
    "fixed_unit",
    "fixed_source",
};

// The text of the first key present (its value may be empty).
QString first_present(const Json& entry, std::initializer_list<const char*> keys)
{
    // Presence decides, not content. For {"group": "", "kind": "Inner"} the empty group wins and
    // "Inner" is not looked at; or_general then makes it "General".
    for (const char* key : keys) {
        if (const Json* value = find_member(entry, key))
            return _text(*value);
    }
    return {};
}

QString or_general(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("General") : text;
}

} // namespace

// Builds a new row instead of editing the entry, so unknown keys fall away. Normalising a row
// again must leave it unchanged, since normalized_like relies on that to skip rows.
std::optional<Json> normalize_construction_type(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const QString name = _text(member(entry, "name"));
    if (name.isEmpty())
        return std::nullopt;
    Json row = Json::object();
    row["category"] = to_json(or_general(first_present(entry, {"category"})));
    row["group"] = to_json(or_general(first_present(entry, {"group", "subcategory", "kind"})));
    row["family"] = to_json(or_general(first_present(entry, {"family", "variant", "subtype"})));
    row["user_group"] = to_json(first_present(entry, {"user_group", "custom_group", "takeoff_group"}));
    row["standard"] = to_json(first_present(entry, {"standard", "classification"}));
    row["category_code"] = to_json(first_present(entry, {"category_code"}));
    row["group_code"] = to_json(first_present(entry, {"group_code"}));
    row["family_code"] = to_json(first_present(entry, {"family_code"}));
    // The three code keys stand in for one another, each looking under its own name first. An
    // entry with only evs_code "X1" ends up with "X1" in all three, so its identity is the same
    // whichever key it was stored under.
    row["standard_code"] = to_json(first_present(entry, {"standard_code", "evs_code", "evs_class"}));
    row["evs_class"] = to_json(first_present(entry, {"evs_class", "standard_code", "evs_code"}));
    row["evs_code"] = to_json(first_present(entry, {"evs_code", "standard_code", "evs_class"}));
    row["name"] = to_json(name);
    QString type = first_present(entry, {"type", "tool"});
    row["type"] = to_json(type.isEmpty() ? QStringLiteral("Wall") : type);
    const QString unit = _text(member(entry, "unit"));
    row["unit"] = to_json(unit.isEmpty() ? QStringLiteral("m2") : unit);
    row["description"] = to_json(_text(member(entry, "description")));
    row["subcomponents"] = json_array_of(normalize_sublayers(member(entry, "subcomponents")));
    // Written only when true; a false or absent flag leaves no key in the row.
    if (truthy(member(entry, "auto_generated")))
        row["auto_generated"] = true;
    if (const QString source = _text(member(entry, "source")); !source.isEmpty())
        row["source"] = to_json(source);
    for (const char* key : kToolSettings) {
        if (const Json* value = find_member(entry, key))
            row[key] = *value;
    }
    return row;
}

namespace {

template <typename Entries> std::vector<Json> normalized(const Entries& entries)
{
    std::vector<Json> rows;
    rows.reserve(entries.size());
    for (const Json& entry : entries) {
        if (auto row = normalize_construction_type(entry))
            rows.push_back(std::move(*row));
    }
    return rows;
}

// The merge without the built-in stand-in: a window that deleted every template keeps none.
std::vector<Json> merge_rows(const std::vector<Json>& primary, const std::vector<Json>& secondary)
{
    std::vector<Json> merged;
    merged.reserve(primary.size() + secondary.size());
    QSet<QString> seen;
    for (const std::vector<Json>* list : {&primary, &secondary}) {
        for (const Json& row : normalize_construction_types(*list)) {
            // The key is taken from the normalised row, so an entry that leaves out its group and
            // one that says "General" count as the same template.
            const QString key = construction_type_key_text(row);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            merged.push_back(row);
        }
    }
    return merged;
}

// The list normalised, where a row equal to its counterpart in known (rows normalised before, which
// normalising leaves as they are) is taken without normalising it again.
std::vector<Json> normalized_like(const std::vector<Json>& types, const std::vector<Json>* known)
{
    std::vector<Json> rows;
    rows.reserve(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        // Rows are compared by position only. After B is deleted from A, B, C, row A is taken as
        // it is while C now stands opposite B and is normalised again, which costs time but gives
        // the same row.
        if (known != nullptr && i < known->size() && types[i] == (*known)[i])
            rows.push_back(types[i]);
        else if (auto row = normalize_construction_type(types[i]))
            rows.push_back(std::move(*row));
    }
    return rows;
}

// types made equal to rows, writing only the rows that differ.
void adopt_rows(std::vector<Json>& types, const std::vector<Json>& rows)
{
    // With a different number of rows the positions no longer correspond, so the list is replaced
    // as a whole.
    if (types.size() != rows.size()) {
        types = rows;
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (types[i] != rows[i])
            types[i] = rows[i];
    }
}

QSet<QString> keys_of(const std::vector<Json>& rows)
{
    QSet<QString> keys;
    for (const Json& row : rows)
        keys.insert(construction_type_key_text(row));
    return keys;
}

void note_file_stamp(const QString& path, ConstructionBookSync& sync)
{
    std::tie(sync.file_size, sync.file_time) = file_stamp(path);
}

bool file_unchanged_since(const QString& path, const ConstructionBookSync& sync)
{
    // A size of -1 means that no stamp is held, and the file then counts as changed, which leads
    // to a fresh read.
    return sync.file_size >= 0 && file_stamp(path) == std::make_pair(sync.file_size, sync.file_time);
}

// The rows go into the document and come back out of it, so a large library is not copied twice.
void write_normalized(const QString& path, std::vector<Json>& rows)
{
    if (path.isEmpty())
        throw std::runtime_error("Construction book path is not configured.");
    Json document = Json::object();
    Json& list = document["construction_types"] = Json::array();
    // The caller's rows are moved out here and must be moved back on both ways out. Without the
    // catch block a failed write would leave the caller with an emptied list.
    list.get_ref<Json::array_t&>() = std::move(rows);
    try {
        write_json_file(path, document, WriteMode::Atomic);
    } catch (...) {
        rows = std::move(list.get_ref<Json::array_t&>());
        throw;
    }
    rows = std::move(list.get_ref<Json::array_t&>());
}

} // namespace

std::vector<Json> normalize_construction_types(const Json& raw_entries)
{
    // A value that is no list, such as a missing member, gives no rows and no error.
    if (!raw_entries.is_array())
        return {};
    return normalized(raw_entries);
}

std::vector<Json> normalize_construction_types(const std::vector<Json>& raw_entries)
{
    return normalized(raw_entries);
}

std::vector<Json> default_construction_types()
{
    // These rows lack user_group and the code keys that normalising adds, so they differ from
    // their normalised form although their identity is the same.
    const auto row = [](const char* category, const char* group, const char* name, const char* type) {
        return Json::object({{"category", category},
                             {"group", group},
                             {"family", "General"},
                             {"name", name},
                             {"type", type},
                             {"unit", "m2"},
                             {"description", ""},
                             {"subcomponents", Json::array()}});
    };
    return {row("Walls", "Exterior walls", "Exterior wall", "Wall"),
            row("Walls", "Interior walls", "Interior wall", "Wall"),
            row("Roofs", "Pitched roofs", "Roof", "Roof"), row("Floors", "Floor build-ups", "Floor", "Area")};
}

ConstructionTypeKey construction_type_key(const Json& row)
{
    const auto text = [&row](const char* key) { return casefold(_text(member(row, key))); };
    QString code;
    // The first code key that exists is used, even with an empty value. A normalised row always
    // has standard_code; the other two serve rows that have not been normalised.
    if (find_member(row, "standard_code"))
        code = text("standard_code");
    else if (find_member(row, "evs_class"))
        code = text("evs_class");
    else
        code = text("evs_code");
    return {text("standard"),   text("category"), text("group"), text("family"),
            text("user_group"), text("type"),     code,          text("name")};
}

QString construction_type_key_text(const Json& row)
{
    const ConstructionTypeKey key = construction_type_key(row);
    QString joined;
    for (const QString& part : key) {
        joined += part;
        // The separator keeps the borders between parts in the text. Without it the parts "ab",
        // "c" and "a", "bc" would both give "abc" and two different templates would be taken for
        // one.
        joined += QChar(0x1f);
    }
    return joined;
}

std::vector<Json> merge_construction_types(const std::vector<Json>& primary,
                                           const std::vector<Json>& secondary)
{
    // Empty only when neither list holds an entry with a name, since normalising drops the
    // nameless ones.
    std::vector<Json> merged = merge_rows(primary, secondary);
    if (merged.empty())
        return default_construction_types();
    return merged;
}

bool _is_auto_generated_type(const Json& row)
{
    if (!row.is_object())
        return false;
    // One sign is enough: the flag, a source of "auto", or one of four user group names, the last
    // two compared without regard to case.
    if (truthy(member(row, "auto_generated")))
        return true;
    if (_text(member(row, "source")).toLower() == QLatin1String("auto"))
        return true;
    const QString group = _text(member(row, "user_group")).toLower();
    return group == QLatin1String("auto") || group == QLatin1String("automatic") ||
           group == QLatin1String("automaatsed") || group == QLatin1String("automaatselt loodud");
}

LibraryFileRead read_construction_book_file(const QString& path)
{
    LibraryFileRead read;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return read;
    try {
        const Json document = read_json_file(path);
        // Both shapes are accepted, an object with a "construction_types" member or the bare list.
        // An object without a usable list still counts as read, with no templates.
        if (document.is_object())
            read.types = normalize_construction_types(member(document, "construction_types"));
        else if (document.is_array())
            read.types = normalize_construction_types(document);
        else
            throw JsonError("not a template library");
        // Set only after parsing and normalising have gone through, so an exception from either
        // ends as Unreadable with an empty list.
        read.status = LibraryFileStatus::Read;
    } catch (...) {
        read.status = LibraryFileStatus::Unreadable;
        read.types.clear();
    }
    return read;
}

std::vector<Json> load_construction_book(const QString& path)
{
    LibraryFileRead read = read_construction_book_file(path);
    // The status is not looked at: a missing, an unreadable and an empty file all give the
    // built-in templates. Callers that must tell them apart use read_construction_book_file.
    if (read.types.empty())
        return default_construction_types();
    return std::move(read.types);
}

void write_construction_book(const QString& path, const std::vector<Json>& construction_types)
{
    std::vector<Json> rows = normalize_construction_types(construction_types);
    write_normalized(path, rows);
}

std::vector<Json> load_construction_book_synced(const QString& path, ConstructionBookSync& sync)
{
    LibraryFileRead read = read_construction_book_file(path);
    note_file_stamp(path, sync);
    sync.changed = false;
    sync.file_unreadable = read.status == LibraryFileStatus::Unreadable;
    // Taken from what was read, not from the built-in templates that may be returned below, so the
    // sync does not claim that the file holds them.
    sync.file_keys = keys_of(read.types);
    sync.landed_keys = sync.file_keys;
    if (read.types.empty())
        return default_construction_types();
    return std::move(read.types);
}

QString unreadable_library_status()
{
    return QStringLiteral(
        "The template library construction_types.json could not be read; it was left unchanged.");
}

// Works in the order read, merge, adopt, record. The two throwing cases, an empty path and
// unreadable bytes that cannot be kept, come before types is touched. landed_keys is left alone,
// because it is what construction_book_write_failed falls back on.
LibraryWritePlan plan_construction_book_write(const QString& path, std::vector<Json>& types,
                                              ConstructionBookSync& sync, LibraryWriteReason reason,
                                              bool own_write_waiting)
{
    LibraryWritePlan plan;
    // Nothing to save: the plan goes back with write false and an empty status, so the caller has
    // no message to show.
    if (reason == LibraryWriteReason::Autosave && !sync.changed)
        return plan;
    if (path.isEmpty())
        throw std::runtime_error("Construction book path is not configured.");
    // Unchanged since this window's own read or write: nothing of another window to take in.
    const bool unchanged = own_write_waiting || (!sync.file_unreadable && file_unchanged_since(path, sync));
    const LibraryFileRead read =
        unchanged ? LibraryFileRead{LibraryFileStatus::Read, {}} : read_construction_book_file(path);
    std::vector<Json> merged;
    if (read.status == LibraryFileStatus::Unreadable) {
        if (reason != LibraryWriteReason::UserEdit) {
            // The changed flag stays as it was, so edits of the window still count as unwritten.
            sync.file_unreadable = true;
            plan.outcome.status = unreadable_library_status();
            return plan;
        }
        // Must come before any write, which would replace the only copy of these bytes.
        keep_unreadable_file(path);
        merged = normalize_construction_types(types);
    } else {
        // Only what another window added since this one last looked: a template this window
        // deleted is still in the file and must not come back.
        std::vector<Json> added_elsewhere;
        for (const Json& row : read.types) {
            // If file_keys holds A and B, the window has deleted B and the file now holds A, B and
            // C, only C is taken in. The list A becomes A, C, and B leaves the file with this
            // write.
            if (!sync.file_keys.contains(construction_type_key_text(row)))
                added_elsewhere.push_back(row);
        }
        if (added_elsewhere.empty()) {
            // The common case: only rows that differ from the last plan need normalising, which
            // matters for a large library.
            merged = normalized_like(types, sync.planned_rows.get());
        } else {
            merged = merge_rows(types, added_elsewhere);
        }
    }
    // Has to run before merged is moved into the shared rows on the next line.
    adopt_rows(types, merged);
    auto rows = std::make_shared<const std::vector<Json>>(std::move(merged));
    sync.planned_rows = rows;
    plan.rows = std::move(rows);
    // Describes the file as it will be after the write. Until that lands, only landed_keys tells
    // what the file really holds.
    sync.file_keys = keys_of(types);
    sync.changed = false;
    sync.file_unreadable = false;
    plan.write = true;
    plan.outcome.written = true;
    return plan;
}

void write_construction_book_rows(const QString& path, const std::vector<Json>& rows)
{
    // The planned rows are shared and constant, while write_normalized moves its rows out and
    // back, so it gets a copy. They are written as they come, without being normalised again.
    std::vector<Json> copy = rows;
    write_normalized(path, copy);
}

QSet<QString> construction_book_keys(const std::vector<Json>& rows)
{
    return keys_of(rows);
}

void construction_book_write_landed(const QString& path, ConstructionBookSync& sync,
                                    const QSet<QString>& keys, bool last)
{
    sync.landed_keys = keys;
    // With another write on its way the file is about to change again; its own landing takes the
    // stamp, and until then the window does not read the file.
    if (last)
        note_file_stamp(path, sync);
}

void construction_book_write_failed(ConstructionBookSync& sync)
{
    // The keys of the failed plan are dropped, so templates it took in from another window count
    // as added elsewhere again at the next read.
    sync.file_keys = sync.landed_keys;
    // Without this an autosave would find nothing to do and the lost write would not be tried
    // again.
    sync.changed = true;
    // The file may be anything now (another window's, or this window's older write): read before
    // the next write.
    sync.file_size = -1;
    sync.file_time = -1;
}

LibraryWriteOutcome persist_construction_book(const QString& path, std::vector<Json>& types,
                                              ConstructionBookSync& sync, LibraryWriteReason reason)
{
    // Copied before planning, because the plan overwrites three of these four fields and the catch
    // block below needs the old values.
    const QSet<QString> landed_before = sync.landed_keys;
    const QSet<QString> file_keys_before = sync.file_keys;
    const bool changed_before = sync.changed;
    const bool unreadable_before = sync.file_unreadable;
    LibraryWritePlan plan = plan_construction_book_write(path, types, sync, reason, false);
    if (!plan.write)
        return plan.outcome;
    try {
        write_construction_book_rows(path, *plan.rows);
    } catch (...) {
        // The file and the window's record of it stay as they were before this write.
        sync.landed_keys = landed_before;
        // types keeps the rows merged in by the plan. With the old keys back, the next plan may
        // find those templates added elsewhere once more, and merge_rows then drops them as
        // duplicates.
        sync.file_keys = file_keys_before;
        sync.changed = changed_before;
        sync.file_unreadable = unreadable_before;
        throw;
    }
    // The write ran on this thread and is finished, so it is passed as the last one and the file's
    // stamp is taken now.
    construction_book_write_landed(path, sync, sync.file_keys, true);
    return plan.outcome;
}

ProjectLibraryMerge merge_project_construction_book(const QString& path,
                                                    const std::vector<Json>& project_types,
                                                    const std::vector<Json>& current,
                                                    ConstructionBookSync& sync)
{
    ProjectLibraryMerge result;
    const LibraryFileRead read = read_construction_book_file(path);
    std::vector<Json> user;
    if (read.status == LibraryFileStatus::Unreadable) {
        // The window's own list stands in; nothing is written over the file below.
        user = normalize_construction_types(current);
        sync.file_unreadable = true;
    } else {
        user = read.types.empty() ? default_construction_types() : read.types;
        sync.file_keys = keys_of(read.types);
        sync.landed_keys = sync.file_keys;
        // With the stamp fresh, the plan made by the persist call below can skip a second read as
        // long as the file stays unchanged.
        note_file_stamp(path, sync);
        sync.file_unreadable = false;
        // Changes not yet written stay in the window's list.
        if (sync.changed)
            user = merge_rows(current, user);
    }
    result.types = merge_construction_types(user, project_types);
    // For an unreadable file this writes nothing and returns the status line, while result.types
    // still holds the merged templates for the window to use.
    result.outcome = persist_construction_book(path, result.types, sync, LibraryWriteReason::ProjectOpen);
    return result;
}

} // namespace kelvoran
