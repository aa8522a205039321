#include "kelvoran/project/undo_history.h"

#include "kelvoran/budget/budget_stores.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/codes/unit_labels.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/visibility_utils.h"
#include "kelvoran/phases/phase_state.h"
#include "kelvoran/project/budget_history.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_sections.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvoran {
namespace {

const QString kDefaultPricebook = QStringLiteral("Default");
const QString kDefaultRootCode = QStringLiteral("1");

QString trimmed_or(const QString& text, const QString& fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// --- Reading a snapshot back, leniently: the snapshot is ours, but a restore must not fall over a
// value of the wrong kind where a default does as well.

QString text_member(const Json& snapshot, const char* key, const QString& fallback = {})
{
    return read_text(member(snapshot, key)).value_or(fallback);
}

double real_member(const Json& snapshot, const char* key, double fallback)
{
    return read_real(member(snapshot, key)).value_or(fallback);
}

QStringList read_text_list(const Json& value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json& entry : value) {
        if (const auto text = read_text(entry))
            out << *text;
    }
    return out;
}

std::set<int> read_id_set(const Json& value)
{
    std::set<int> out;
    if (!value.is_array())
        return out;
    for (const Json& entry : value) {
        if (const auto id = read_int(entry))
            out.insert(*id);
    }
    return out;
}

JsonList read_json_list(const Json& value)
{
    JsonList out;
    if (!value.is_array())
        return out;
    out.assign(value.begin(), value.end());
    return out;
}

int next_id_after(std::int64_t highest)
{
    return static_cast<int>(std::min<std::int64_t>(highest + 1, std::numeric_limits<int>::max()));
}

// The PDF key of a stored dimension or phase map.
std::optional<QString> pdf_key_of(const Json& record)
{
    if (!record.is_object())
        return std::nullopt;
    const auto it = record.find("pdf_path");
    if (it == record.end())
        return std::nullopt;
    return read_text(*it);
}

// Everything a restore puts into the state, read in full before the state is touched.
struct DecodedSnapshot
{
    QString note;
    QStringList pdf_order;
    std::optional<QString> current_pdf;
    int current_page = 0;
    std::map<QString, double> scales;
    std::map<QString, int> rotations;
    Json page_typical_factors = Json::object();
    std::map<QString, double> page_floor_heights;
    std::vector<Item> items;
    std::vector<std::uint64_t> item_uids;
    std::vector<Measurement> measurements;
    std::vector<EarthworkMeasurement> earthworks;
    int recorded_next_earthwork_id = 1;
    std::set<int> hidden_earthworks;
    EarthworkViewSets earthwork_views;
    JsonList dimensions;
    JsonList review_notes;
    QString label_mode;
    std::set<QString> label_tools;
    Json label_style = Json::object();
    Json phase_state = Json::object();
    QString unit_system;
    QString pricebook_name;
    QString sublayer_code_format;
    Json sub_evs_code_counters = Json::object();
    std::map<std::tuple<QString, QString, QString>, Json> unmapped_overrides;
    std::map<QString, Json> code_overrides;
    JsonList manual_rows;
    std::map<QStringList, Json> manual_values;
    std::map<QString, Json> manual_units_by_code;
    Json planyard_mapping = Json::object();
    double planyard_budget_percent = 100.0;
    double planyard_client_percent = 0.0;
    double planyard_target_percent = 0.0;
    bool planyard_root_enabled = false;
    QString planyard_root_code;
    QString planyard_root_name;
    JsonList budget_versions;
};

EarthworkMeasurement normalised_earthwork(EarthworkMeasurement earthwork)
{
    const int points = static_cast<int>(earthwork.points.size());
    earthwork.slope_segments = normalize_segment_indices(earthwork.slope_segments, points);
    earthwork.subcomponents = normalize_earthwork_subcomponents(earthwork.subcomponents, points);
    return earthwork;
}

// Object entries whose value is a map, keyed by their text key.
std::map<QString, Json> map_entries(const Json& value)
{
    std::map<QString, Json> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.value().is_object())
            out[from_utf8(it.key())] = it.value();
    }
    return out;
}

DecodedSnapshot decode(const UndoSnapshot& stored)
{
    const Json& snapshot = stored.fields;
    if (!snapshot.is_object())
        throw RecordError("UndoSnapshot", "", "the stored value is not a map");
    DecodedSnapshot d;
    d.note = text_member(snapshot, "note");

    d.pdf_order = read_text_list(member(snapshot, "pdf_order"));
    if (const auto current = read_text(member(snapshot, "current_pdf")))
        d.current_pdf = *current;
    d.current_page = read_int(member(snapshot, "current_page")).value_or(0);
    if (const Json& scales = member(snapshot, "pdf_scales"); scales.is_object()) {
        for (auto it = scales.begin(); it != scales.end(); ++it) {
            if (const auto scale = read_real(it.value()))
                d.scales[from_utf8(it.key())] = *scale;
        }
    }
    if (const Json& rotations = member(snapshot, "pdf_rotations"); rotations.is_object()) {
        for (auto it = rotations.begin(); it != rotations.end(); ++it) {
            if (const auto rotation = read_int(it.value()))
                d.rotations[from_utf8(it.key())] = ((*rotation % 360) + 360) % 360;
        }
    }
    if (const Json& factors = member(snapshot, "page_typical_factors"); factors.is_object()) {
        for (auto it = factors.begin(); it != factors.end(); ++it) {
            if (const auto factor = read_real(it.value()))
                d.page_typical_factors[it.key()] = *factor;
        }
    }
    if (const Json& heights = member(snapshot, "page_floor_heights"); heights.is_object()) {
        for (auto it = heights.begin(); it != heights.end(); ++it) {
            if (const auto height = read_real(it.value()))
                d.page_floor_heights[from_utf8(it.key())] = *height;
        }
    }

    // Items and measurements are the take-off itself, kept as records. A restored item is a new
    // record unless it is one of the items the state holds now (the restore matches identities).
    d.items = stored.items.records();
    d.item_uids.reserve(d.items.size());
    for (Item& item : d.items) {
        d.item_uids.push_back(item.uid());
        item.identity = ItemIdentity::fresh();
    }
    d.measurements = stored.measurements.records();
    d.earthworks = stored.earthworks.records();
    for (EarthworkMeasurement& earthwork : d.earthworks)
        earthwork = normalised_earthwork(std::move(earthwork));
    d.recorded_next_earthwork_id = read_int(member(snapshot, "next_earthwork_id")).value_or(1);
    if (d.recorded_next_earthwork_id == 0)
        d.recorded_next_earthwork_id = 1;
    d.hidden_earthworks = read_id_set(member(snapshot, "hidden_earthworks"));
    d.earthwork_views.highlight = read_id_set(member(snapshot, "highlight_earthworks"));
    d.earthwork_views.isolate = read_id_set(member(snapshot, "isolate_earthworks"));
    d.earthwork_views.show_slope_side_ids = read_id_set(member(snapshot, "show_earthwork_slope_side_ids"));

    d.dimensions = read_json_list(member(snapshot, "dimensions"));
    d.review_notes = read_json_list(member(snapshot, "review_notes"));

    d.label_mode = text_member(snapshot, "measurement_label_mode");
    if (d.label_mode != QLatin1String("all") && d.label_mode != QLatin1String("off") &&
        d.label_mode != QLatin1String("focus") && d.label_mode != QLatin1String("tools"))
        d.label_mode = QStringLiteral("all");
    for (const QString& tool : read_text_list(member(snapshot, "measurement_label_tools"))) {
        if (!tool.trimmed().isEmpty())
            d.label_tools.insert(tool);
    }
    if (const Json& style = member(snapshot, "measurement_label_style"); style.is_object())
        d.label_style = style;

    // The phase controller refuses a phase state that is no map; refusing here keeps the state
    // untouched.
    const Json& phase_state = member(snapshot, "phase_state");
    if (!phase_state.is_object())
        throw RecordError("UndoSnapshot", "phase_state", "the stored value is not a map");
    d.phase_state = phase_state;

    d.unit_system = trimmed_or(text_member(snapshot, "unit_system"), QStringLiteral("metric"));
    d.pricebook_name = trimmed_or(text_member(snapshot, "active_pricebook_name"), kDefaultPricebook);
    d.sublayer_code_format = normalized_code_format(text_member(snapshot, "sublayer_code_format"));
    if (const Json& counters = member(snapshot, "sub_evs_code_counters"); counters.is_object())
        d.sub_evs_code_counters = counters;

    if (const Json& unmapped = member(snapshot, "budget_unmapped_overrides"); unmapped.is_array()) {
        for (const Json& entry : unmapped) {
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_array() || entry[0].size() != 3 ||
                !entry[1].is_object())
                continue;
            const auto code = read_text(entry[0][0]);
            const auto name = read_text(entry[0][1]);
            const auto unit = read_text(entry[0][2]);
            if (code && name && unit)
                d.unmapped_overrides[{*code, *name, *unit}] = entry[1];
        }
    }
    d.code_overrides = map_entries(member(snapshot, "budget_code_overrides"));
    d.manual_rows = read_json_list(member(snapshot, "manual_budget_rows"));
    if (const Json& values = member(snapshot, "budget_manual_values"); values.is_array()) {
        for (const Json& entry : values) {
            if (entry.is_array() && entry.size() == 2 && entry[0].is_array())
                d.manual_values[read_text_list(entry[0])] = entry[1];
        }
    }
    d.manual_units_by_code = map_entries(member(snapshot, "budget_manual_units_by_code"));
    if (const Json& mapping = member(snapshot, "planyard_budget_mapping"); mapping.is_object()) {
        for (auto it = mapping.begin(); it != mapping.end(); ++it) {
            if (it.value().is_object())
                d.planyard_mapping[it.key()] = it.value();
        }
    }
    d.planyard_budget_percent = real_member(snapshot, "planyard_budget_percent", 100.0);
    d.planyard_client_percent = real_member(snapshot, "planyard_client_percent", 0.0);
    d.planyard_target_percent = real_member(snapshot, "planyard_target_percent", 0.0);
    d.planyard_root_enabled = read_bool(member(snapshot, "planyard_root_enabled")).value_or(false);
    d.planyard_root_code = trimmed_or(text_member(snapshot, "planyard_root_code"), kDefaultRootCode);
    d.planyard_root_name = text_member(snapshot, "planyard_root_name").trimmed();
    d.budget_versions = read_json_list(member(snapshot, "budget_versions"));
    return d;
}

// The PDFs of the snapshot that the project no longer holds: neither an open document, nor bytes,
// nor a place in the current order.
std::set<QString> removed_pdf_keys(const ProjectState& state, const DecodedSnapshot& d)
{
    std::set<QString> recorded(d.pdf_order.begin(), d.pdf_order.end());
    if (d.current_pdf)
        recorded.insert(*d.current_pdf);
    std::set<QString> removed;
    for (const QString& key : recorded) {
        if (!state._pdf_state.has_document(key) && !state._pdf_state.has_bytes(key) &&
            !state._pdf_state.order.contains(key))
            removed.insert(key);
    }
    return removed;
}

// Leaves out what lay on removed PDFs, so that an Undo across a PDF's removal never brings back
// quantities that count in totals but belong to no page.
void drop_removed_pdf_records(DecodedSnapshot& d, const std::set<QString>& removed, UndoRestoreResult& result)
{
    if (removed.empty())
        return;
    auto is_removed = [&](const QString& key) { return removed.count(key) != 0; };

    std::set<int> dropped_ids;
    for (const Measurement& m : d.measurements) {
        if (is_removed(m.pdf_path))
            dropped_ids.insert(m.id);
    }
    const auto before_measurements = d.measurements.size();
    std::erase_if(d.measurements, [&](const Measurement& m) { return is_removed(m.pdf_path); });
    result.dropped_measurements = static_cast<int>(before_measurements - d.measurements.size());
    clear_links_to_measurements(d.measurements, dropped_ids);

    std::set<int> dropped_earthworks;
    for (const EarthworkMeasurement& e : d.earthworks) {
        if (is_removed(e.pdf_path))
            dropped_earthworks.insert(e.id);
    }
    const auto before_earthworks = d.earthworks.size();
    std::erase_if(d.earthworks, [&](const EarthworkMeasurement& e) { return is_removed(e.pdf_path); });
    result.dropped_earthworks = static_cast<int>(before_earthworks - d.earthworks.size());
    std::set<int> kept_earthworks;
    for (const EarthworkMeasurement& e : d.earthworks)
        kept_earthworks.insert(e.id);
    // An id shared by a kept earthwork still names that one.
    auto prune = [&](std::set<int>& ids) {
        std::erase_if(
            ids, [&](int id) { return dropped_earthworks.count(id) != 0 && kept_earthworks.count(id) == 0; });
    };
    prune(d.hidden_earthworks);
    prune(d.earthwork_views.highlight);
    prune(d.earthwork_views.isolate);
    prune(d.earthwork_views.show_slope_side_ids);

    const auto before_dimensions = d.dimensions.size();
    std::erase_if(d.dimensions, [&](const Json& dimension) {
        const auto pdf = pdf_key_of(dimension);
        return pdf && is_removed(*pdf);
    });
    result.dropped_dimensions = static_cast<int>(before_dimensions - d.dimensions.size());

    // The phase controller keeps only phases on PDFs the project knows; with the removed PDFs out
    // of the order, theirs are left out. Counted here for the result.
    if (const Json& phases = member(d.phase_state, "phases"); phases.is_array()) {
        for (const Json& phase : phases) {
            const auto pdf = pdf_key_of(phase);
            if (pdf && is_removed(*pdf))
                ++result.dropped_phases;
        }
    }

    d.pdf_order.removeIf([&](const QString& key) { return is_removed(key); });
    std::erase_if(d.scales, [&](const auto& entry) { return is_removed(entry.first); });
    std::erase_if(d.rotations, [&](const auto& entry) { return is_removed(entry.first); });
    for (const QString& key : removed)
        result.removed_pdf_keys << key;
}

} // namespace

namespace {

UndoSnapshot snapshot_sharing(ProjectState& state, const QString& note, const UndoWindowParts& parts,
                              const UndoSnapshot* share_with)
{
    std::optional<PhaseController> own_controller;
    PhaseController* controller = parts.phase_controller;
    if (controller == nullptr)
        controller = &own_controller.emplace(state);
    SnapshotContext context;
    context.phase_state = controller->snapshot_state();
    context.earthwork_views = parts.earthwork_views;
    context.share_with = share_with;
    return snapshot_sections(state, note, context);
}

const UndoSnapshot* last_of(const UndoHistory& history)
{
    return history.empty() ? nullptr : &history.back();
}

} // namespace

UndoSnapshot make_undo_snapshot(ProjectState& state, const QString& note, const UndoWindowParts& parts)
{
    return snapshot_sharing(state, note, parts, last_of(state._undo_stack));
}

UndoRestoreResult restore_undo_snapshot(ProjectState& state, const UndoSnapshot& snapshot,
                                        const UndoWindowParts& parts)
{
    DecodedSnapshot d = decode(snapshot);
    UndoRestoreResult result;
    result.note = d.note;

    // Ids are taken over everything recorded, the records left out included, so that no new
    // measurement or earthwork takes the id of one that something may still name.
    std::int64_t highest_measurement = 0;
    for (const Measurement& m : d.measurements)
        highest_measurement = std::max<std::int64_t>(highest_measurement, m.id);
    std::int64_t highest_earthwork = 0;
    for (const EarthworkMeasurement& e : d.earthworks)
        highest_earthwork = std::max<std::int64_t>(highest_earthwork, e.id);

    const std::set<QString> removed = removed_pdf_keys(state, d);
    drop_removed_pdf_records(d, removed, result);

    // The PDF registry's own containers, filled in place; loaded documents are not touched.
    state._pdf_state.order = d.pdf_order;
    state._pdf_state.set_scales(d.scales);
    state._pdf_state.set_rotations(d.rotations);
    // When the recorded page went with its PDF, the page shown now stays.
    if (!d.current_pdf || removed.count(*d.current_pdf) == 0) {
        state.current_pdf = d.current_pdf;
        state.current_page = d.current_page;
    }
    state.page_typical_factors = std::move(d.page_typical_factors);
    state.page_floor_heights = std::move(d.page_floor_heights);

    // Items hand back the identities of the items they were, so that hidden items, which are held
    // by identity, stay hidden; hidden positions are first turned into identities of the old list.
    state._hidden_item_ids =
        hidden_ids_from_indices(state.items, state._hidden_item_ids, state._hidden_items);
    std::map<std::uint64_t, ItemIdentity> identities;
    for (const Item& item : state.items)
        identities.emplace(item.uid(), item.identity);
    for (std::size_t i = 0; i < d.items.size() && i < d.item_uids.size(); ++i) {
        if (const auto it = identities.find(d.item_uids[i]); it != identities.end()) {
            d.items[i].identity = it->second;
            identities.erase(it);
        }
    }
    // Item overrides are no part of a snapshot and are keyed by index: they are held by their
    // item's identity across the restore and put back where their item is then. One whose item the
    // snapshot does not hold waits, by that identity, for a restore that brings the item back.
    std::map<std::uint64_t, Json> held_overrides = std::move(state._budget_overrides_of_absent_items);
    state._budget_overrides_of_absent_items.clear();
    for (auto& [index, value] : state._budget_overrides.edit()) {
        if (index >= 0 && static_cast<std::size_t>(index) < state.items.size())
            held_overrides[state.items[static_cast<std::size_t>(index)].uid()] = std::move(value);
    }
    state._budget_overrides.edit().clear();
    // The identity each restored item was recorded under, to the one it has now.
    std::map<std::uint64_t, std::uint64_t> recorded_uids;
    for (std::size_t i = 0; i < d.items.size() && i < d.item_uids.size(); ++i)
        recorded_uids.emplace(d.item_uids[i], d.items[i].uid());
    // The unit of the item each override was typed for, for one that names none itself.
    std::map<std::uint64_t, QString> unit_of_uid;
    std::vector<std::uint64_t> uid_at_index;
    uid_at_index.reserve(state.items.size());
    for (const Item& item : state.items) {
        unit_of_uid.emplace(item.uid(), item.unit);
        uid_at_index.push_back(item.uid());
    }

    state.items = std::move(d.items);
    state.measurements = std::move(d.measurements);

    state.earthworks = std::move(d.earthworks);
    const std::int64_t next_earthwork =
        std::max<std::int64_t>(d.recorded_next_earthwork_id, highest_earthwork + 1);
    state._next_earthwork_id = next_earthwork <= std::numeric_limits<int>::max()
                                   ? static_cast<int>(next_earthwork)
                                   : static_cast<int>(state.earthworks.size()) + 1;
    state._hidden_earthwork_ids = std::move(d.hidden_earthworks);
    if (parts.earthwork_views != nullptr)
        *parts.earthwork_views = std::move(d.earthwork_views);

    state.dimensions = std::move(d.dimensions);
    state.review_notes = std::move(d.review_notes);
    state._measurement_label_mode = d.label_mode;
    state._measurement_label_tools = std::move(d.label_tools);
    state._measurement_label_style = std::move(d.label_style);
    state._next_measurement_id = next_id_after(highest_measurement);

    {
        std::optional<PhaseController> own_controller;
        PhaseController* controller = parts.phase_controller;
        if (controller == nullptr)
            controller = &own_controller.emplace(state);
        controller->restore_state(d.phase_state);
    }

    // The manual rows and unit prices switched here are the ones about to be replaced below; a
    // scratch map stands in for the unit prices by code.
    Json scratch_units = Json::object();
    // The price book is no part of a snapshot: its rules follow the units the snapshot brings back.
    convert_price_rules(state.material_price_rules, state.labor_price_rules, state.items,
                        state._manual_budget_rows, state.unit_system,
                        find_unit_system(d.unit_system) != nullptr ? d.unit_system
                                                                   : QStringLiteral("metric"));
    result.unit_switch = switch_unit_system(state, d.unit_system, scratch_units);
    if (result.unit_switch.changed) {
        for (auto& [uid, value] : held_overrides) {
            QString unit = budget_data_unit(value);
            if (const auto it = unit_of_uid.find(uid); unit.isEmpty() && it != unit_of_uid.end())
                unit = it->second;
            convert_budget_data(value, unit, result.unit_switch.previous_system, result.unit_switch.system);
        }
    }
    state._active_pricebook_name = d.pricebook_name;
    state.sublayer_code_format = d.sublayer_code_format;

    state.sub_evs_code_counters = std::move(d.sub_evs_code_counters);
    CodeRenames renamed_codes;
    {
        ItemFocusIndices own_focus;
        result.item_order = rebuild_items_sorted(state, parts.item_focus ? *parts.item_focus : own_focus);
    }
    {
        // Groups are not part of a snapshot; an item the renumbering moves keeps its group.
        const GroupKeyTracker keys(state.items);
        rebuild_evs_counters(state.items, state.classification, state.evs_code_counters,
                             state.sub_evs_code_counters, &renamed_codes);
        keys.carry(state._measurement_item_groups, state.items);
    }
    state.sub_evs_code_counters = rebuild_sub_evs_counters(state.items);

    {
        std::map<std::uint64_t, int> index_of_uid;
        for (std::size_t i = 0; i < state.items.size(); ++i)
            index_of_uid.emplace(state.items[i].uid(), static_cast<int>(i));
        for (auto& [uid, value] : held_overrides) {
            std::uint64_t now = uid;
            if (const auto recorded = recorded_uids.find(uid); recorded != recorded_uids.end())
                now = recorded->second;
            if (const auto at = index_of_uid.find(now); at != index_of_uid.end())
                state._budget_overrides.edit()[at->second] = std::move(value);
            else
                state._budget_overrides_of_absent_items[uid] = std::move(value);
        }
        // The budget's own undo holds item overrides by index as well: its snapshots follow the
        // items the same way, so a later budget undo puts a typed price back on its own item.
        translate_budget_history_items(state, [&](int index) -> std::optional<int> {
            if (index < 0 || static_cast<std::size_t>(index) >= uid_at_index.size())
                return std::nullopt;
            std::uint64_t now = uid_at_index[static_cast<std::size_t>(index)];
            if (const auto recorded = recorded_uids.find(now); recorded != recorded_uids.end())
                now = recorded->second;
            const auto at = index_of_uid.find(now);
            return at != index_of_uid.end() ? std::optional<int>(at->second) : std::nullopt;
        });
    }

    state._budget_unmapped_overrides = std::move(d.unmapped_overrides);
    state._budget_code_overrides = std::move(d.code_overrides);
    state._manual_budget_rows = std::move(d.manual_rows);
    state._budget_manual_values = std::move(d.manual_values);
    state._budget_manual_units_by_code = std::move(d.manual_units_by_code);
    state._planyard_budget_mapping = std::move(d.planyard_mapping);
    state._planyard_budget_percent = d.planyard_budget_percent;
    state._planyard_client_percent = d.planyard_client_percent;
    state._planyard_target_percent = d.planyard_target_percent;
    state._planyard_root_enabled = d.planyard_root_enabled;
    state._planyard_root_code = d.planyard_root_code;
    state._planyard_root_name = d.planyard_root_name;
    // The version list stays as it stands: saving, importing and deleting a version push no take-off
    // step, so bringing back an older list would drop a version just saved (or revive a deleted one)
    // on the next Ctrl+Z of a plan edit.
    // Codes the renumbering changed take their store entries along.
    move_budget_codes(state, renamed_codes);

    // A redraw step: its failure must not undo the restore.
    try {
        result.opening_links = refresh_opening_links(state);
    } catch (const std::exception& failure) {
        log_exception(error_log_file(), QStringLiteral("undo_refresh_opening_links"), failure);
    }

    if (state.current_pdf) {
        result.current_pdf_loaded = state._pdf_state.has_document(*state.current_pdf);
        result.current_pdf_order_index = static_cast<int>(state._pdf_state.order.indexOf(*state.current_pdf));
    }
    return result;
}

void push_undo_snapshot(ProjectState& state, const QString& note, const UndoWindowParts& parts)
{
    state._undo_stack.push_back(make_undo_snapshot(state, note, parts));
    if (state._undo_stack.size() > kUndoHistoryLimit) {
        const auto excess = static_cast<std::ptrdiff_t>(state._undo_stack.size() - kUndoHistoryLimit);
        state._undo_stack.erase(state._undo_stack.begin(), state._undo_stack.begin() + excess);
    }
    state._redo_stack.clear();
    state._budget_edits_step_open = false;
}

namespace {

// Moves one snapshot from `from` to be restored and the current state onto `to`. The current
// state carries the note of the step it leads back over, so that stepping again names that step.
std::optional<UndoRestoreResult> step(ProjectState& state, UndoHistory& from, UndoHistory& to,
                                      const UndoWindowParts& parts)
{
    if (from.empty())
        return std::nullopt;
    const QString stepped = text_member(from.back().fields, "note");
    UndoSnapshot current = snapshot_sharing(
        state, stepped.isEmpty() ? QString::fromLatin1(kCurrentSnapshotNote) : stepped, parts, last_of(from));
    UndoSnapshot target = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(current));
    try {
        return restore_undo_snapshot(state, target, parts);
    } catch (...) {
        to.pop_back();
        from.push_back(std::move(target));
        throw;
    }
}

} // namespace

std::optional<UndoRestoreResult> undo(ProjectState& state, const UndoWindowParts& parts)
{
    state._budget_edits_step_open = false;
    return step(state, state._undo_stack, state._redo_stack, parts);
}

std::optional<UndoRestoreResult> redo(ProjectState& state, const UndoWindowParts& parts)
{
    state._budget_edits_step_open = false;
    return step(state, state._redo_stack, state._undo_stack, parts);
}

bool can_undo(const ProjectState& state)
{
    return !state._undo_stack.empty();
}

bool can_redo(const ProjectState& state)
{
    return !state._redo_stack.empty();
}

void clear_history(ProjectState& state)
{
    state._undo_stack.clear();
    state._redo_stack.clear();
    state._budget_edits_step_open = false;
}

} // namespace kelvoran
