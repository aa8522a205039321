#pragma once
// The phase controller's state: the phases of a project, which of them are hidden, their apartment
// packages, the id counter and the queue of apartment names still to be drawn. The controller does
// not keep copies: it works on the project state's own containers, so whatever the window, the
// project reader or the undo history changes there is what the controller sees, and the other way
// round.
//
// The phase state as a map (`PhaseState`) is what undo snapshots hold and what the project file
// keeps under `phase_state`, keys in this order:
//   phases              the phases as serialize_phase writes them
//   hidden_phases       the hidden phase ids, ascending
//   apartment_packages  phase id (as decimal text) -> the package map
//   phase_batch         {names, active (text or null), opacity}
//   next_phase_id       the next id to give
// Drawing phases on the plan, the "Phase" menu and the hit tests belong to the window's layer.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/phase_record.h"
#include "kelvoran/project/record_values.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The largest id a phase may hold: one below the largest int, so that "id + 1" always fits.
inline constexpr int kMaxPhaseId = std::numeric_limits<int>::max() - 1;
inline constexpr int kDefaultPhaseOpacity = 35;
inline constexpr Rgb kDefaultPhaseColor{120, 160, 200};

// Exactly id, name, pdf_path, page_index, points as [x, y] pairs, color as [r, g, b] and opacity,
// in this order.
Json serialize_phase(const Phase& phase);

// A phase from a stored map, or none when the outline has fewer than three readable points, the
// PDF key is missing or empty, or the page index is there but unreadable. A missing or unreadable
// id reads as 0 (the id repair gives the phase a fresh one); name, colour and opacity fall back to
// "Phase", (120, 160, 200) and 35, so a phase is never lost over how it is painted. Throws
// RecordError when the value is no map at all.
std::optional<Phase> deserialize_phase(const Json& raw);

class PhaseController
{
    // Declared first: the shared references below may bind to the controller's own edit id.
    ProjectState& state_;
    std::optional<int> own_phase_edit_id_;

public:
    // Shares the project state's phase containers. The edited phase id belongs to the window's plan
    // editing; without one given the controller keeps its own.
    explicit PhaseController(ProjectState& state);
    PhaseController(ProjectState& state, std::optional<int>& phase_edit_id);
    PhaseController(const PhaseController&) = delete;
    PhaseController& operator=(const PhaseController&) = delete;

    // The project state's own containers, not copies.
    std::set<int>& hidden_phases;
    std::vector<Phase>& phases;
    int& next_phase_id;
    std::optional<int>& phase_edit_id;
    QStringList& phase_batch_names;
    std::optional<QString>& phase_batch_active_name;
    int& phase_batch_opacity;
    std::map<int, Json>& apartment_packages;

    // Repairs the ids first, then returns the phase state map.
    Json snapshot_state();

    // Replaces the whole phase state from a phase state map, filling the shared containers in place.
    // Hidden ids, packages and batch names that cannot be read are left out; a phase is taken only
    // when deserialize_phase accepts it and its PDF is part of the project (an open document, bytes
    // or a place in the PDF order); an entry that is no map is written to the error log under
    // "restore_state_phase". Missing keys give an empty state with batch opacity 35 and next id 1.
    // The edited phase id stays when it still names a phase. Throws RecordError, changing nothing,
    // when the state is no map. The window then redraws the phases and refreshes its apartment list.
    void restore_state(const Json& state);

    // Gives every phase a distinct id from 1 to kMaxPhaseId (the first holder of an id keeps it, a
    // later one takes the next free id), raises the next id above every id without ever lowering
    // it, drops hidden ids that name no phase and clears an edited id that names none. Returns
    // whether anything changed.
    bool ensure_unique_phase_ids();

    // Whether a PDF key belongs to the project: an open document, stored bytes or the PDF order.
    bool is_known_pdf_key(const QString& key) const;

private:
    PhaseController(ProjectState& state, std::optional<int>* phase_edit_id);
};

} // namespace kelvoran
