/*
 * Turns a project's phases into a JSON map and back, and keeps their ids usable. Loading goes in
 * two steps: the map is first read into a ReadPhaseState, entry by entry, and only then moved into
 * the project state's containers that the controller refers to. The id repair runs at the end of a
 * restore and at the start of a snapshot, so both leave distinct phase ids and hidden ids that
 * name a phase. The project's PDFs must be registered before a restore, since phases on an unknown
 * PDF are left out.
 */
#include "kelvoran/phases/phase_state.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace kelvoran {

namespace {

// Null means the key is absent; a key stored with a JSON null still gives a pointer, which the
// callers then test by type or pass to a read function. The pointer looks into the object and must
// not outlive it.
const Json* member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An id counter may run up to the largest int; a phase id stays one below it.
int clamp_next_id(std::int64_t next)
{
    // Callers compute in 64 bits, so kMaxPhaseId plus one arrives here without overflow and is
    // kept as the largest int, while a stored 0 or -5 becomes 1.
    return static_cast<int>(std::clamp<std::int64_t>(next, 1, std::numeric_limits<int>::max()));
}

bool is_valid_phase_id(int id)
{
    return id >= 1 && id <= kMaxPhaseId;
}

// The phase state of a map, read whole before anything of the project state is replaced.
struct ReadPhaseState
{
    std::set<int> hidden;
    std::map<int, Json> packages;
    QStringList batch_names;
    std::optional<QString> batch_active;
    int batch_opacity = kDefaultPhaseOpacity;
    int next_id = 1;
    std::vector<Phase> phases;
};

std::set<int> read_hidden_ids(const Json* value)
{
    std::set<int> ids;
    if (value == nullptr || !value->is_array())
        return ids;
    for (const auto& element : *value) {
        if (const auto id = read_int(element))
            ids.insert(*id);
    }
    return ids;
}

std::map<int, Json> read_packages(const Json* value)
{
    std::map<int, Json> packages;
    if (value == nullptr || !value->is_object())
        return packages;
    for (const auto& [key, package] : value->items()) {
        if (!package.is_object())
            continue;
        // Package keys are phase ids written as text, so the key is wrapped as a JSON text for
        // read_int; a key that gives no number drops just its own package.
        if (const auto id = read_int(Json(key)))
            packages[*id] = package;
    }
    return packages;
}

void read_batch(const Json* value, ReadPhaseState& out)
{
    if (value == nullptr || !value->is_object())
        return;
    if (const Json* names = member(*value, "names"); names != nullptr && names->is_array()) {
        for (const auto& name : *names) {
            if (const auto text = read_text(name))
                out.batch_names.append(*text);
        }
    }
    if (const Json* active = member(*value, "active"); active != nullptr)
        out.batch_active = read_text(*active);
    if (const Json* opacity = member(*value, "opacity"); opacity != nullptr)
        out.batch_opacity = read_int(*opacity).value_or(kDefaultPhaseOpacity);
}

} // namespace

Json serialize_phase(const Phase& phase)
{
    return to_json(phase);
}

std::optional<Phase> deserialize_phase(const Json& raw)
{
    // A value that is no map is an error, while a map with unusable contents gives none;
    // restore_state logs the first and passes over the second silently.
    if (!raw.is_object())
        throw RecordError("Phase", "", "the stored value is not a map");

    Phase phase;
    const Json* points = member(raw, "points");
    if (points == nullptr)
        return std::nullopt;
    auto outline = read_points(*points);
    if (!outline || outline->size() < 3)
        return std::nullopt;
    phase.points = std::move(*outline);

    const Json* pdf_path = member(raw, "pdf_path");
    if (pdf_path == nullptr)
        return std::nullopt;
    const auto key = read_text(*pdf_path);
    if (!key || key->isEmpty())
        return std::nullopt;
    phase.pdf_path = *key;

    // A page that cannot be read would put the outline on another page: better not to take it.
    if (const Json* page = member(raw, "page_index"); page != nullptr) {
        const auto index = read_int(*page);
        if (!index)
            return std::nullopt;
        phase.page_index = *index;
    }

    // 0 lies outside the valid ids, so ensure_unique_phase_ids replaces it just as it does a
    // duplicate.
    if (const Json* id = member(raw, "id"); id != nullptr)
        phase.id = read_int(*id).value_or(0);
    phase.name = QStringLiteral("Phase");
    if (const Json* name = member(raw, "name"); name != nullptr) {
        if (const auto text = read_text(*name))
            phase.name = *text;
    }
    phase.color = kDefaultPhaseColor;
    if (const Json* color = member(raw, "color"); color != nullptr)
        phase.color = read_rgb(*color).value_or(kDefaultPhaseColor);
    phase.opacity = kDefaultPhaseOpacity;
    if (const Json* opacity = member(raw, "opacity"); opacity != nullptr)
        phase.opacity = read_int(*opacity).value_or(kDefaultPhaseOpacity);
    return phase;
}

PhaseController::PhaseController(ProjectState& state)
    : PhaseController(state, nullptr)
{
}

PhaseController::PhaseController(ProjectState& state, std::optional<int>& phase_edit_id)
    : PhaseController(state, &phase_edit_id)
{
}

// Both public constructors end here. The conditional picks one of two existing objects, so the
// reference binds to the caller's edit id or to own_phase_edit_id_, not to a temporary; the
// project state and a passed edit id must outlive the controller.
PhaseController::PhaseController(ProjectState& state, std::optional<int>* edit_id)
    : state_(state)
    , hidden_phases(state._hidden_phases)
    , phases(state.phases)
    , next_phase_id(state._next_phase_id)
    , phase_edit_id(edit_id != nullptr ? *edit_id : own_phase_edit_id_)
    , phase_batch_names(state._phase_batch_names)
    , phase_batch_active_name(state._phase_batch_active_name)
    , phase_batch_opacity(state._phase_batch_opacity)
    , apartment_packages(state._apartment_packages)
{
}

bool PhaseController::is_known_pdf_key(const QString& key) const
{
    return state_._pdf_state.has_document(key) || state_._pdf_state.has_bytes(key) ||
           state_._pdf_state.order.contains(key);
}

// Settles the ids in list order, then checks the counter, the hidden ids and the edited id against
// the ids in use. With phases 3, 3, 0 and the counter at 1, the first keeps 3 and pushes next to
// 4, the second takes 4, the third takes 5, and the counter ends at 6.
bool PhaseController::ensure_unique_phase_ids()
{
    bool changed = false;
    std::set<int> used;
    std::int64_t next = std::max(1, next_phase_id);

    // The next free id at or above `next`; when the counter has run out of ids, the lowest free one
    // (there are never more phases than ids, so one is always there).
    auto take_free_id = [&]() -> int {
        while (next <= kMaxPhaseId && used.count(static_cast<int>(next)) != 0)
            ++next;
        if (next <= kMaxPhaseId)
            return static_cast<int>(next++);
        int id = 1;
        while (used.count(id) != 0)
            ++id;
        return id;
    };

    for (Phase& phase : phases) {
        int id = phase.id;
        if (!is_valid_phase_id(id) || used.count(id) != 0) {
            id = take_free_id();
            phase.id = id;
            changed = true;
        }
        used.insert(id);
        next = std::max<std::int64_t>(next, std::int64_t{id} + 1);
    }

    // After an id of kMaxPhaseId the counter rests at the largest int, which is no valid phase id;
    // from then on take_free_id searches upwards from 1.
    const int repaired_next = clamp_next_id(next);
    if (next_phase_id != repaired_next) {
        next_phase_id = repaired_next;
        changed = true;
    }

    std::set<int> hidden;
    for (const int id : hidden_phases) {
        if (used.count(id) != 0)
            hidden.insert(id);
    }
    if (hidden != hidden_phases) {
        hidden_phases = std::move(hidden);
        changed = true;
    }

    if (phase_edit_id && used.count(*phase_edit_id) == 0) {
        phase_edit_id.reset();
        changed = true;
    }
    return changed;
}

// Because of the repair, taking a snapshot can itself change the live ids, hidden set, counter and
// edited id.
Json PhaseController::snapshot_state()
{
    ensure_unique_phase_ids();

    Json phase_list = Json::array();
    for (const Phase& phase : phases)
        phase_list.push_back(serialize_phase(phase));

    Json hidden = json_array_of(hidden_phases);
    Json packages = json_object_of(apartment_packages, [](int id) { return std::to_string(id); });
    Json names = text_list(phase_batch_names);
    Json batch = Json::object();
    batch["names"] = std::move(names);
    batch["active"] = phase_batch_active_name ? to_json(*phase_batch_active_name) : Json(nullptr);
    batch["opacity"] = phase_batch_opacity;

    Json snapshot = Json::object();
    snapshot["phases"] = std::move(phase_list);
    snapshot["hidden_phases"] = std::move(hidden);
    snapshot["apartment_packages"] = std::move(packages);
    snapshot["phase_batch"] = std::move(batch);
    snapshot["next_phase_id"] = next_phase_id;
    return snapshot;
}

void PhaseController::restore_state(const Json& state)
{
    if (!state.is_object())
        throw RecordError("PhaseState", "", "the stored value is not a map");

    ReadPhaseState read;
    read.hidden = read_hidden_ids(member(state, "hidden_phases"));
    read.packages = read_packages(member(state, "apartment_packages"));
    read_batch(member(state, "phase_batch"), read);
    if (const Json* next = member(state, "next_phase_id"); next != nullptr)
        read.next_id = clamp_next_id(read_int(*next).value_or(1));

    std::int64_t next_id = read.next_id;
    if (const Json* entries = member(state, "phases"); entries != nullptr && entries->is_array()) {
        for (const auto& entry : *entries) {
            std::optional<Phase> phase;
            // An entry that throws is logged and skipped, so the remaining phases still load.
            try {
                phase = deserialize_phase(entry);
            } catch (const std::exception& failure) {
                log_exception(error_log_file(), QStringLiteral("restore_state_phase"), failure);
                continue;
            }
            if (!phase || !is_known_pdf_key(phase->pdf_path))
                continue;
            // Raising the counter above the stored ids before the repair keeps a fresh id from
            // taking one that a later phase holds. With a saved counter of 1 and phases 0 and 1,
            // next becomes 2, so the first phase gets 2 and the second keeps its 1.
            if (is_valid_phase_id(phase->id))
                next_id = std::max<std::int64_t>(next_id, std::int64_t{phase->id} + 1);
            read.phases.push_back(std::move(*phase));
        }
    }

    // Assigned, never re-bound: the window and the controller keep sharing these very objects.
    hidden_phases = std::move(read.hidden);
    apartment_packages = std::move(read.packages);
    phase_batch_names = std::move(read.batch_names);
    phase_batch_active_name = std::move(read.batch_active);
    phase_batch_opacity = read.batch_opacity;
    phases = std::move(read.phases);
    next_phase_id = clamp_next_id(next_id);
    // Runs last because it checks the hidden ids and the edited id against the phases just moved
    // in.
    ensure_unique_phase_ids();
}

} // namespace kelvoran
