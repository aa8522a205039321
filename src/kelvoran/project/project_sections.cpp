/*
 * Splits a project's state into named sections and runs saving, restoring, undo snapshots and
 * counting over one table of them. A table row holds up to four functions, and a null one leaves
 * the section out of that operation. Writers fill a shared JSON object by key, which
 * write_sections then checks against the list of file keys and puts in that list's order. Snapshot
 * functions fill an UndoSnapshot, whose key names and value forms differ in places from the
 * file's, so the two must be changed separately. Phase data for both comes ready-made in the
 * context, not from the state.
 */
#include "kelvoran/project/project_sections.h"

#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/performance_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/store_keys.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_snapshot.h"

#include <stdexcept>
#include <string>

namespace kelvoran {

namespace {

// Built from pointer and length, so the constant need not end in a null character.
const QString kSeparator =
    QString::fromLatin1(PROJECT_KEY_SEPARATOR.data(), static_cast<qsizetype>(PROJECT_KEY_SEPARATOR.size()));

// Text of nothing but spaces counts as missing: "  " with the fallback "Default" gives "Default",
// while " A " gives "A". The fallback itself is returned untrimmed.
QString trimmed_or(const QString& text, const QString& fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// Null, a list or a plain value turns into {}, so the stored key holds an object whatever the
// state held.
Json object_or_empty(const Json& value)
{
    return value.is_object() ? value : Json::object();
}

// A std::set is walked in sorted order, so equal sets give equal lists, however the tools were
// added.
Json label_tools(const std::set<QString>& tools)
{
    Json out = Json::array();
    for (const QString& tool : tools)
        out.push_back(to_json(tool));
    return out;
}

// The cast narrows both states to one base part, so only that section's members change places and
// the rest of each state stays. Being a swap, it leaves the old section in from instead of
// destroying it here.
template <typename Section> void swap_section(ProjectState& into, ProjectState& from)
{
    using std::swap;
    swap(static_cast<Section&>(into), static_cast<Section&>(from));
}

// ---- PDF registry and pages ---------------------------------------------------------------------

void write_pdfs(const ProjectState& state, const PayloadContext& context, Json& p)
{
    const PdfState& registry = state._pdf_state;
    // The same order list goes under two keys; a change to one of these lines has to be made to
    // the other as well.
    p["pdfs"] = text_list(registry.order);
    p["pdf_order"] = text_list(registry.order);
    // An unset current PDF is stored as an explicit null, so the key is present either way;
    // write_sections throws if a listed key is absent.
    p["current_pdf"] = state.current_pdf ? to_json(*state.current_pdf) : Json(nullptr);
    p["current_page"] = state.current_page;
    p["scales"] = json_object_of(registry.scales());
    p["rotations"] = json_object_of(registry.rotations());
    p["page_typical_factors"] = object_or_empty(state.page_typical_factors);
    p["page_floor_heights"] = json_object_of(state.page_floor_heights);
    // The texts themselves are spliced in by the file writer.
    Json embedded = Json::object();
    // The names come from the context, not the state: each one gets an entry whose data stays an
    // empty text at this stage.
    for (const auto& [key, name] : context.embedded_names)
        embedded[to_utf8(key)] = Json::object({{"name", to_json(name)}, {"data", ""}});
    p["pdf_embedded"] = std::move(embedded);
}

// Scales and rotations are called pdf_scales and pdf_rotations here but scales and rotations in
// the file, so a reader of one form can't be pointed at the other. Embedded PDFs are not recorded.
void snapshot_pdfs(const ProjectState& state, const SnapshotContext&, UndoSnapshot& snapshot)
{
    Json& s = snapshot.fields;
    s["pdf_order"] = text_list(state._pdf_state.order);
    s["current_pdf"] = state.current_pdf ? to_json(*state.current_pdf) : Json(nullptr);
    s["current_page"] = state.current_page;
    s["pdf_scales"] = json_object_of(state._pdf_state.scales());
    s["pdf_rotations"] = json_object_of(state._pdf_state.rotations());
    s["page_typical_factors"] = object_or_empty(state.page_typical_factors);
    s["page_floor_heights"] = json_object_of(state.page_floor_heights);
}

void count_pdfs(const ProjectState& state, SectionCounts& counts)
{
    // Qt sizes are signed and the counts are not, hence the cast; a size is never negative, so no
    // value is lost.
    counts["pdfs"] = static_cast<std::size_t>(state._pdf_state.order.size());
}

// ---- Standard, units and codes ------------------------------------------------------------------

void write_standard(const ProjectState& state, const PayloadContext&, Json& p)
{
    p["classification"] = to_json(state.classification);
    p["custom_standard_name"] = to_json(state.custom_standard_name);
    // Custom rows reach the file only while the custom standard is selected. The comparison
    // ignores case, so "custom" matches too, but it does not trim. Under any other standard the
    // key holds an empty list, even if rows are still in memory.
    p["custom_standard_rows"] = state.classification.toUpper() == QLatin1String("CUSTOM")
                                    ? json_array_of(state.custom_standard_rows)
                                    : Json::array();
    p["standard_use_codes"] = state.standard_use_codes;
    p["currency"] = to_json(state.currency);
    p["unit_system"] = to_json(state.unit_system);
    // Only the written copy is normalised; the state is const here and keeps its format as it was
    // entered.
    p["sublayer_code_format"] = to_json(normalized_code_format(state.sublayer_code_format));
    p["sub_evs_code_counters"] = state.sub_evs_code_counters;
}

// Records less than the file does: classification, custom rows and currency are absent, so a
// snapshot holds no earlier value of them to go back to.
void snapshot_standard(const ProjectState& state, const SnapshotContext&, UndoSnapshot& snapshot)
{
    Json& s = snapshot.fields;
    s["unit_system"] = to_json(state.unit_system);
    s["sublayer_code_format"] = to_json(normalized_code_format(state.sublayer_code_format));
    s["sub_evs_code_counters"] = state.sub_evs_code_counters;
}

// ---- Project information and lists --------------------------------------------------------------

void write_lists(const ProjectState& state, const PayloadContext&, Json& p)
{
    // The name is derived from project_info at each save instead of being kept separately, so the
    // two keys agree within one file.
    p["project_name"] = to_json(project_name(state.project_info));
    p["project_info"] = state.project_info;
    p["quote_state"] = object_or_empty(state.quote_state);
    p["review_notes"] = json_array_of(state.review_notes);
    p["project_email_log"] = json_array_of(state.project_email_log);
    p["procurement_packages"] = json_array_of(state.procurement_packages);
    p["quantity_sets"] = json_array_of(state.quantity_sets);
    p["reference_objects"] = json_array_of(state.reference_objects);
}

// Of this section only the review notes enter a snapshot; the quote state, email log, packages,
// quantity sets and reference objects do not.
void snapshot_lists(const ProjectState& state, const SnapshotContext&, UndoSnapshot& snapshot)
{
    Json& s = snapshot.fields;
    s["review_notes"] = json_array_of(state.review_notes);
}

void count_lists(const ProjectState& state, SectionCounts& counts)
{
    counts["email_log"] = state.project_email_log.size();
    counts["procurement"] = state.procurement_packages.size();
    counts["quantity_sets"] = state.quantity_sets.size();
    counts["references"] = state.reference_objects.size();
}

// ---- Take-off records ---------------------------------------------------------------------------

Json display_groups(const Json& map, const QStringList& order)
{
    // The order travels as its own list beside the map, so it does not depend on how the map's
    // keys are arranged.
    Json out = Json::object();
    out["groups"] = object_or_empty(map);
    out["order"] = text_list(order);
    return out;
}

void write_takeoff(const ProjectState& state, const PayloadContext&, Json& p)
{
    // Placeholders of the right number; the file writer takes the records from the snapshot.
    p["items"] = Json(Json::array_t(state.items.size()));
    // Round brackets matter: array_t(3) makes three nulls, whereas array_t{3} would make a list
    // holding the number 3.
    p["measurements"] = Json(Json::array_t(state.measurements.size()));
    // Walls made by the automatic wall tools carry their own mark; a file without this key is older
    // and knew them by name, and the reader marks them so.
    p["auto_wall_marks"] = true;
    Json dimensions = Json::array();
    for (const Json& dimension : state.dimensions) {
        // A dimension for which serialize_dimension returns nothing is left out, so this list can
        // be shorter than state.dimensions and positions in the two need not match.
        if (auto stored = serialize_dimension(dimension))
            dimensions.push_back(std::move(*stored));
    }
    p["dimensions"] = std::move(dimensions);
    p["earthworks"] = Json(Json::array_t(state.earthworks.size()));
    p["next_earthwork_id"] = state._next_earthwork_id;

    // Hidden items are held in memory by index but stored by four descriptive fields, so the file
    // does not rely on item positions. The loop runs over the items, not the hidden set, which
    // drops an index past the end: with 3 items and the hidden set {0, 5}, only item 0 is written.
    // Two hidden items with equal fields give two equal entries.
    Json hidden_keys = Json::array();
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        if (state._hidden_items.count(static_cast<int>(i)) == 0)
            continue;
        const Item& item = state.items[i];
        hidden_keys.push_back(Json::object({{"name", to_json(item.name)},
                                            {"typ", to_json(item.typ)},
                                            {"evs_class", to_json(item.evs_class)},
                                            {"evs_code", to_json(item.evs_code)}}));
    }
    p["hidden_item_keys"] = std::move(hidden_keys);
    // Earthworks are hidden by id rather than by index, so the ids can be stored directly.
    p["hidden_earthworks"] = json_array_of(state._hidden_earthwork_ids);
    Json groups = Json::object();
    groups["measurements"] =
        display_groups(state._measurement_item_groups, state._measurement_item_group_order);
    groups["earthworks"] = display_groups(state._earthwork_item_groups, state._earthwork_item_group_order);
    p["item_display_groups"] = std::move(groups);
}

// The large record lists go into members of their own instead of into fields. If the context names
// a snapshot to share with, its matching list is handed to each of(); without one, all three get
// null.
void snapshot_takeoff(const ProjectState& state, const SnapshotContext& context, UndoSnapshot& snapshot)
{
    Json& s = snapshot.fields;
    // Item records carry their identities, which lets the restore hand each item back its own.
    snapshot.items =
        SharedItems::of(state.items, context.share_with != nullptr ? &context.share_with->items : nullptr);
    snapshot.measurements = SharedMeasurements::of(
        state.measurements, context.share_with != nullptr ? &context.share_with->measurements : nullptr);
    // Earthworks are kept as they stand and brought into their stored form (sub-rows and slope
    // sides normalised) when they come back.
    snapshot.earthworks = SharedEarthworks::of(
        state.earthworks, context.share_with != nullptr ? &context.share_with->earthworks : nullptr);
    // A counter of 0 is recorded as 1, so no snapshot carries 0 as the next id. The file writer
    // stores the counter unchanged.
    s["next_earthwork_id"] = state._next_earthwork_id == 0 ? 1 : state._next_earthwork_id;

    // Static, because views is a reference and must have something lasting to refer to when the
    // context brings no view sets. The three view keys are written in that case too, from this
    // default object.
    static const EarthworkViewSets no_views;
    const EarthworkViewSets& views = context.earthwork_views ? *context.earthwork_views : no_views;
    s["hidden_earthworks"] = json_array_of(state._hidden_earthwork_ids);
    s["highlight_earthworks"] = json_array_of(views.highlight);
    s["isolate_earthworks"] = json_array_of(views.isolate);
    s["show_earthwork_slope_side_ids"] = json_array_of(views.show_slope_side_ids);
    // Taken over without serialize_dimension, so no dimension is dropped here, unlike in the file.
    s["dimensions"] = json_array_of(state.dimensions);
}

void count_takeoff(const ProjectState& state, SectionCounts& counts)
{
    counts["items"] = state.items.size();
    counts["measurements"] = state.measurements.size();
    counts["earthworks"] = state.earthworks.size();
}

// ---- Labels and rendering -----------------------------------------------------------------------

void write_display(const ProjectState& state, const PayloadContext&, Json& p)
{
    Json labels = Json::object();
    labels["mode"] = to_json(state._measurement_label_mode.isEmpty() ? QStringLiteral("all")
                                                                     : state._measurement_label_mode);
    labels["tools"] = label_tools(state._measurement_label_tools);
    labels["style"] = object_or_empty(state._measurement_label_style);
    p["measurement_label_settings"] = std::move(labels);
    p["render_dpi"] = state._render_dpi;
    // JSON object keys must be text, so the pair becomes one string: first part, separator,
    // number. The pair ("plan", 2) gives "plan", the separator and then "2".
    p["render_dpi_map"] = json_object_of(state._render_dpi_map, [](const std::pair<QString, int>& page) {
        return to_utf8(page.first + kSeparator + QString::number(page.second));
    });
}

// The render resolutions are not recorded, so going back to a snapshot has no earlier value for
// them.
void snapshot_display(const ProjectState& state, const SnapshotContext&, UndoSnapshot& snapshot)
{
    Json& s = snapshot.fields;
    s["measurement_label_mode"] = to_json(trimmed_or(state._measurement_label_mode, QStringLiteral("all")));
    s["measurement_label_tools"] = label_tools(state._measurement_label_tools);
    s["measurement_label_style"] = object_or_empty(state._measurement_label_style);
}

// ---- Phases -------------------------------------------------------------------------------------

void write_phases(const ProjectState&, const PayloadContext& context, Json& p)
{
    // A copy, since the context is const and the [] used below may insert: a part that is absent
    // would be added as null, in the copy as well as under its own key.
    Json phase_state = context.phase_state;
    p["phases"] = phase_state["phases"];
    p["hidden_phases"] = phase_state["hidden_phases"];
    p["apartment_packages"] = phase_state["apartment_packages"];
    // Must stay last. Once phase_state is moved from, the three lookups above would yield nulls in
    // place of the lists.
    p["phase_state"] = std::move(phase_state);
}

void snapshot_phases(const ProjectState&, const SnapshotContext& context, UndoSnapshot& snapshot)
{
    snapshot.fields["phase_state"] = context.phase_state;
}

void count_phases(const ProjectState& state, SectionCounts& counts)
{
    counts["phases"] = state.phases.size();
}

// ---- Price book and templates -------------------------------------------------------------------

void write_prices(const ProjectState& state, const PayloadContext&, Json& p)
{
    Json price_book = Json::object();
    price_book["materials"] = json_array_of(state.material_price_rules);
    price_book["labor"] = json_array_of(state.labor_price_rules);
    p["price_book"] = std::move(price_book);
    p["active_pricebook_name"] = to_json(trimmed_or(state._active_pricebook_name, QStringLiteral("Default")));
    Json construction_book = Json::object();
    construction_book["construction_types"] = json_array_of(state.construction_types);
    p["construction_book"] = std::move(construction_book);
}

// Only the name of the active price book is recorded; price rules and construction types are in
// the file but not in a snapshot.
void snapshot_prices(const ProjectState& state, const SnapshotContext&, UndoSnapshot& snapshot)
{
    Json& s = snapshot.fields;
    s["active_pricebook_name"] = to_json(trimmed_or(state._active_pricebook_name, QStringLiteral("Default")));
}

// ---- Budget stores ------------------------------------------------------------------------------

Json planyard_mapping(const Json& mapping)
{
    // Keeps just the entries whose value is an object: {"a": {}, "b": 5} becomes {"a": {}}. A
    // mapping that is no object gives {}.
    Json out = Json::object();
    if (mapping.is_object()) {
        for (auto it = mapping.begin(); it != mapping.end(); ++it) {
            if (it.value().is_object())
                out[it.key()] = it.value();
        }
    }
    return out;
}

// The Planyard settings after the mapping, and the saved versions: the same in the file and in a
// snapshot.
void write_planyard_and_versions(const ProjectState& state, Json& out)
{
    out["planyard_budget_percent"] = state._planyard_budget_percent;
    out["planyard_client_percent"] = state._planyard_client_percent;
    out["planyard_target_percent"] = state._planyard_target_percent;
    out["planyard_root_enabled"] = state._planyard_root_enabled;
    // A blank root code becomes "1", while a blank root name stays empty.
    out["planyard_root_code"] = to_json(trimmed_or(state._planyard_root_code, QStringLiteral("1")));
    out["planyard_root_name"] = to_json(state._planyard_root_name.trimmed());
    out["budget_versions"] = json_array_of(state.budget_versions);
}

// The rows without the in-memory identity the budget's row map finds them by.
Json manual_rows_for_file(const JsonList& rows)
{
    // The key is erased from the copy just added, so the row in memory keeps its identity. The
    // object check is needed because erasing by key throws on other JSON types; on an object
    // without the key it does nothing.
    Json out = Json::array();
    for (const Json& row : rows) {
        out.push_back(row);
        if (row.is_object())
            out.back().erase(std::string(MANUAL_ROW_IDENTITY_KEY));
    }
    return out;
}

void write_budget(const ProjectState& state, const PayloadContext&, Json& p)
{
    p["budget_overrides"] =
        json_object_of(state._budget_overrides.get(), [](int index) { return std::to_string(index); });
    p["budget_code_overrides"] = json_object_of(state._budget_code_overrides.get());
    // The three-part key is joined into one text to serve as an object key; snapshot_budget keeps
    // the parts apart instead.
    p["budget_unmapped_overrides"] =
        json_object_of(state._budget_unmapped_overrides.get(), [](const auto& key) {
            const auto& [code, name, unit] = key;
            return to_utf8(join_store_key({code, name, unit}));
        });
    p["budget_auto_comment"] = to_json(state._budget_auto_comment.trimmed());
    p["budget_auto_price_origin"] = to_json(state._budget_auto_price_origin.trimmed());
    p["manual_budget_rows"] = manual_rows_for_file(state._manual_budget_rows);
    p["budget_manual_values"] = json_object_of(state._budget_manual_values.get(), [](const QStringList& key) {
        return to_utf8(join_store_key(key));
    });
    p["budget_manual_units_by_code"] = json_object_of(state._budget_manual_units_by_code.get());
    p["planyard_budget_mapping"] = planyard_mapping(state._planyard_budget_mapping);
    write_planyard_and_versions(state, p);
}

void snapshot_budget(const ProjectState& state, const SnapshotContext&, UndoSnapshot& snapshot)
{
    Json& s = snapshot.fields;
    // Tuple keys are kept as lists: the parts are free text and may hold any separator.
    Json unmapped = Json::array();
    for (const auto& [key, value] : state._budget_unmapped_overrides) {
        const auto& [code, name, unit] = key;
        unmapped.push_back(Json::array({Json::array({to_json(code), to_json(name), to_json(unit)}), value}));
    }
    s["budget_unmapped_overrides"] = std::move(unmapped);
    s["budget_code_overrides"] = json_object_of(state._budget_code_overrides.get());
    // Copies: a row the budget editor changes in place later must not change the snapshot.
    s["manual_budget_rows"] = json_array_of(state._manual_budget_rows.get());
    // Each entry is a pair of key parts and value, such as [["A", "B"], 5]. Json::array is spelled
    // out because a bare brace list whose elements all look like [text, value] would be turned
    // into an object.
    Json manual_values = Json::array();
    for (const auto& [key, value] : state._budget_manual_values)
        manual_values.push_back(Json::array({text_list(key), value}));
    s["budget_manual_values"] = std::move(manual_values);
    s["budget_manual_units_by_code"] = json_object_of(state._budget_manual_units_by_code.get());
    // Entries that are not objects stay in here, while planyard_mapping removes them for the file.
    s["planyard_budget_mapping"] = object_or_empty(state._planyard_budget_mapping);
    write_planyard_and_versions(state, s);
}

void count_budget(const ProjectState& state, SectionCounts& counts)
{
    counts["budget_versions"] = state.budget_versions.size();
}

// ---- Performance switches -----------------------------------------------------------------------

void write_performance(const ProjectState& state, const PayloadContext&, Json& p)
{
    Json performance = Json::object();
    performance["autosave_enabled"] = state._autosave_enabled;
    performance["auto_budget_refresh_enabled"] = state._auto_budget_refresh_enabled;
    performance["auto_budget_refresh_mode"] = to_json(
        state._auto_budget_refresh_mode.isEmpty() ? QStringLiteral("auto") : state._auto_budget_refresh_mode);
    p["performance_settings"] = std::move(performance);
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// After the name, the columns are write, take over, snapshot and count. A new section needs a row
// here, and its file keys must also be in project_payload_keys().
const std::vector<ProjectSection>& project_sections()
{
    // Contacts, per-user memories, the histories and the session are no part of a project file,
    // a restore leaves the open project's own and undo does not cover them; they are listed so
    // that the list names every section of ProjectState.
    static const std::vector<ProjectSection> sections = {
        {"pdfs", write_pdfs, swap_section<PdfSection>, snapshot_pdfs, count_pdfs},
        {"standard", write_standard, swap_section<StandardSection>, snapshot_standard, nullptr},
        {"lists", write_lists, swap_section<ProjectListsSection>, snapshot_lists, count_lists},
        {"takeoff", write_takeoff, swap_section<TakeoffSection>, snapshot_takeoff, count_takeoff},
        {"display", write_display, swap_section<DisplaySection>, snapshot_display, nullptr},
        {"phases", write_phases, swap_section<PhaseSection>, snapshot_phases, count_phases},
        {"prices", write_prices, swap_section<PriceSection>, snapshot_prices, nullptr},
        {"budget", write_budget, swap_section<BudgetSection>, snapshot_budget, count_budget},
        {"performance", write_performance, swap_section<PerformanceSection>, nullptr, nullptr},
        {"contacts", nullptr, nullptr, nullptr, nullptr},
        {"user_memory", nullptr, nullptr, nullptr, nullptr},
        {"history", nullptr, nullptr, nullptr, nullptr},
        {"session", nullptr, nullptr, nullptr, nullptr},
    };
    return sections;
}

// Builds the payload in two passes: the sections fill parts in table order, then the listed keys
// are moved across in file order. Each key should have one writer, since a second would silently
// replace the first one's value.
Json write_sections(const ProjectState& state, const PayloadContext& context)
{
    Json parts = Json::object();
    for (const ProjectSection& section : project_sections()) {
        if (section.write != nullptr)
            section.write(state, context, parts);
    }
    Json payload = Json::object();
    for (const std::string_view key : project_payload_keys()) {
        const auto part = parts.find(key);
        if (part == parts.end())
            throw std::logic_error("No section writes the project file key " + std::string(key));
        // Moving leaves a null behind but keeps the key in parts, which the size check below
        // relies on. The list must name a key only once: a second visit would store that null over
        // the real value.
        payload[std::string(key)] = std::move(*part);
    }
    // Every listed key was found above, so a difference in size can only mean extra keys. If
    // sections write a, b and c but the list has a and b, 3 differs from 2 and the save stops
    // instead of losing c.
    if (parts.size() != payload.size())
        throw std::logic_error("A section writes a key the project file does not list");
    return payload;
}

// Sections without a function here keep what into already had. Afterwards from holds the replaced
// sections, so it is no longer the restored project.
void take_restored_sections(ProjectState& into, ProjectState& from)
{
    for (const ProjectSection& section : project_sections()) {
        if (section.take_restored != nullptr)
            section.take_restored(into, from);
    }
}

// More than the keys a snapshot holds (undo_history.h lists them).
constexpr std::size_t kSnapshotKeyRoom = 64;

UndoSnapshot snapshot_sections(const ProjectState& state, const QString& note, const SnapshotContext& context)
{
    // fields must start out as an object, because get_ref throws on any other JSON type. Going
    // past the reserved room loses no keys; it only brings back the copying when the vector grows.
    UndoSnapshot snapshot;
    // The map's entries lie in one vector, and its keys are const, so each time it grows it copies
    // every value it already holds, the earthwork and phase lists among them: room for all the keys
    // from the start keeps them where they were made.
    snapshot.fields.get_ref<Json::object_t&>().reserve(kSnapshotKeyRoom);
    // Shares one object with the sections' keys, so no section may use "note" for itself.
    snapshot.fields["note"] = to_json(note);
    for (const ProjectSection& section : project_sections()) {
        if (section.snapshot != nullptr)
            section.snapshot(state, context, snapshot);
    }
    return snapshot;
}

// The entries are named by the count functions, not by the table: "lists" adds four counts, and a
// section without a function adds none.
SectionCounts count_sections(const ProjectState& state)
{
    SectionCounts counts;
    for (const ProjectSection& section : project_sections()) {
        if (section.count != nullptr)
            section.count(state, counts);
    }
    return counts;
}

} // namespace kelvoran
