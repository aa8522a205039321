#pragma once
// Moving measurements from their item to another item, and making a new item of them, on plain
// values: which measurements an item action takes (a cut-out stands for its Area twin), which items
// they may move to, and what a measurement takes over from its new item (type, display name,
// opening fields, the cut-out link and hole).

#include <QString>
#include <QStringList>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The measurements with those ids, each replaced by its primary measurement (a cut-out by the Area
// measurement of its outline, when there is one), without repeats, in list order; indices into
// measurements. new_link names the link a cut-out item gets when its Area twin is looked up.
std::vector<std::size_t> measurements_for_item_action(const std::vector<Measurement>& measurements,
                                                      std::vector<Item>& items, const std::set<int>& ids,
                                                      const std::function<QString()>& new_link);

// The items the chosen measurements may move to, or the information that ends the move.
struct MoveTargets
{
    // Non-empty: shown under the title "Move to item"; nothing moves.
    QString problem;
    // Item indices in list order, with the entries the list offers ("{name} [{typ}]").
    std::vector<int> candidates;
    QStringList entries;
};

// The move type of each measurement is its item's type, else its own; they must agree. A cut-out
// may also go to an Area item when every chosen one has 3 points or more. An item that already holds
// every chosen measurement is no target.
MoveTargets move_targets(const std::vector<Item>& items, const std::vector<Measurement>& measurements,
                         const std::vector<std::size_t>& chosen);

// Whether a display name only repeated its item's name (trimmed), or that name without a trailing
// number of one to three digits after blanks when the rest holds two letters in a row.
bool display_name_follows_item(const QString& display_name, const QString& item_name);

// What the measurement takes over from the item at target: the display name cleared when it only
// followed its old item, the item index and type, the cut-out link cleared unless the target is a
// cut-out item, and the opening fields: an opening of a Count item with opening defaults (each field
// the target's default, else its own, else a fixed value; its value its area in mode m2, else 1),
// else no opening at all.
void apply_item_metadata(Measurement& measurement, const std::vector<Item>& items, int target);

struct MoveResult
{
    std::vector<int> moved_ids;
    // Cut-outs that gave their hole back when they stopped being cut-outs.
    bool holes_removed = false;
    // Measurements that became cut-outs without a parent: the caller binds each to the polygon
    // under it.
    std::vector<int> unbound_cutouts;
};

// Moves the chosen measurements (indices into measurements) to the item at target.
MoveResult move_measurements_to_item(std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                     const std::vector<std::size_t>& chosen, int target);

// The item a new item made of the chosen measurements copies: the first one's item. None, with the
// problem to show, when their own types differ; none without a problem when that index does not
// resolve.
struct NewItemSource
{
    QString problem;
    std::optional<int> source;
};
NewItemSource new_item_source(const std::vector<Item>& items, const std::vector<Measurement>& measurements,
                              const std::vector<std::size_t>& chosen);

// Appends a copy of the source item (every field and sub-component, a new identity) under the name,
// in the next colour for its type and with a new code of its class, and moves the chosen
// measurements to it (item index and type). Its index.
int make_item_from_measurements(ProjectState& state, const std::vector<std::size_t>& chosen, int source,
                                const QString& name);

} // namespace kelvoran
