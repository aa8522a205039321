#pragma once
// Undo and redo of whole take-off snapshots. An edit pushes a snapshot of the state before it
// changes anything; Undo puts the current state on the redo history and brings back the last
// snapshot, Redo does the reverse. The histories are the project state's `_undo_stack` and
// `_redo_stack`, oldest first, in memory only.
//
// A snapshot (undo_snapshot.h) holds what plan editing can change: the PDF order, the current page, scales
// and rotations, page factors, items, measurements, earthworks and their view sets, dimensions,
// review notes, label settings, the phase state, the unit system, code settings and the budget's
// editable stores. The PDF documents, their bytes and names, the standard, project information,
// hidden items and groups, the price book itself and the other project lists stay out of it. The
// measurements are records shared with the snapshot taken before while they are unchanged, so that
// a push stays cheap on a large take-off; the rest is a JSON map.
//
// The window keeps its graphics; after a restore it forgets its measurement graphics, redraws the
// item highlight, the measurements, the earthworks with their table and level ranges, shows the
// current page (or redraws the phases when that PDF is not loaded), updates the typical-page
// button, requests a summary refresh and sets the cursor. Restore reports what it needs for that.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/undo_snapshot.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <set>

namespace kelvoran {

struct ProjectState;

class PhaseController;

// The undo history holds at most this many snapshots; Undo and Redo only move snapshots between
// the two histories, so together they never hold more.
inline constexpr std::size_t kUndoHistoryLimit = 50;
// The label of the snapshots that Undo and Redo take of the state they leave.
inline constexpr const char* kCurrentSnapshotNote = "current";
// The label of the snapshot pushed before a PDF's scale is set: scales are part of every snapshot,
// so without it an Undo of an earlier edit would silently bring back the old scale.
inline constexpr const char* kSetScaleUndoNote = "Set scale";

// Earthwork view sets the window holds beside the state (the hidden set lives in the state).
struct EarthworkViewSets
{
    std::set<int> highlight;           // _highlight_earthwork_ids
    std::set<int> isolate;             // _isolate_earthwork_ids
    std::set<int> show_slope_side_ids; // _show_earthwork_slope_side_ids
};

// The window's parts that a snapshot reads and a restore writes besides the state. Each may be
// null: without a phase controller a temporary one works on the state's phase containers (the
// window's edited phase id is then not checked), without view sets they are recorded empty and
// not restored, without a focus the item re-sort translates none.
struct UndoWindowParts
{
    PhaseController* phase_controller = nullptr;
    EarthworkViewSets* earthwork_views = nullptr;
    ItemFocusIndices* item_focus = nullptr;
};

// The snapshot of the state under the caller's label; the phase controller is asked first (it
// repairs duplicate phase ids). Items keep their in-memory identities through the snapshot, so
// hidden items stay hidden across an undo.
UndoSnapshot make_undo_snapshot(ProjectState& state, const QString& note, const UndoWindowParts& parts = {});

struct UndoRestoreResult
{
    QString note;
    // The unit system switch of the restore: when changed, the window updates its unit combo (with
    // its signals blocked), the scale menu and the earthwork unit labels.
    UnitSwitchResult unit_switch;
    ItemOrderResult item_order;
    // None when re-linking the openings failed; the failure went to the error log.
    std::optional<OpeningRelinkResult> opening_links;
    // Whether the current PDF has an open document, and its position in the PDF order (-1 when it
    // has none): the window then selects it in the PDF combo box and loads the current page.
    bool current_pdf_loaded = false;
    int current_pdf_order_index = -1;
    // PDFs of the snapshot that have left the project since it was taken, and the records on them
    // that were left out rather than brought back onto no page.
    QStringList removed_pdf_keys;
    int dropped_measurements = 0;
    int dropped_earthworks = 0;
    int dropped_dimensions = 0;
    int dropped_phases = 0;
};

// Puts a snapshot into the state (the order of the steps matters: phases after the PDF order,
// the unit switch after the records, the re-sort and the code counters after both, the opening
// links last). Measurements, earthworks, dimensions and phases on a PDF of the snapshot that is no
// longer in the project are left out, the links other measurements hold to the measurements left
// out are cleared, and the removed PDF does not come back into the order. The item classes taken
// from sub-components (an item subsystem rule) are left to the window. A snapshot whose items cannot
// be read throws RecordError before anything changed.
UndoRestoreResult restore_undo_snapshot(ProjectState& state, const UndoSnapshot& snapshot,
                                        const UndoWindowParts& parts = {});

// Appends a snapshot of the state to the undo history, drops the oldest beyond kUndoHistoryLimit
// and empties the redo history.
void push_undo_snapshot(ProjectState& state, const QString& note, const UndoWindowParts& parts = {});

// One step back or forward; nothing (and no result) when that history is empty. A restore that
// throws leaves both histories as they were before the call.
std::optional<UndoRestoreResult> undo(ProjectState& state, const UndoWindowParts& parts = {});
std::optional<UndoRestoreResult> redo(ProjectState& state, const UndoWindowParts& parts = {});

bool can_undo(const ProjectState& state);
bool can_redo(const ProjectState& state);

// Empties both histories. The window calls it whenever another project takes the place of the
// current one (opened, the last session opened, closed or reset to an empty project), so that an
// Undo never brings one project's take-off into another.
void clear_history(ProjectState& state);

} // namespace kelvoran
