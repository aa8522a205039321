#pragma once
// The window-side state of the active item's sub-component table beyond its row records (which
// the window keeps as _last_added_sublayers_meta): the row count of the last fill, and the entries
// through which the table's operations reach the steps other window parts own. Each entry is named
// after its operation and stays empty, and so inert, until its owner fills it. The owners fill
// them in their connect_controls, which setup_ui runs before sublayer_table_controller's: the
// template entries are enabled only when both template entries are there.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

struct SublayerTableSeams
{
    // The apply step for rows given to an item (review dialog, classes, storing, cut-out promotion,
    // its own undo step pushed once the review is accepted unless the caller took one already).
    // Returns whether it stored the rows, so a caller says "Applied ..." only after a real store.
    std::function<bool(KelvoranQt&, int item_index, const std::vector<Json>& rows, const QString& source,
                       bool push_undo_step)>
        _apply_item_subcomponents;
    // The take-off template picker filtered by an item type under a title: the chosen template, or
    // none.
    std::function<std::optional<Json>(KelvoranQt&, const QString& item_type, const QString& title)>
        pick_takeoff_template;
    // The Area item linked to a Cut-out item, or none.
    std::function<std::optional<int>(KelvoranQt&, int cutout_index)> _linked_area_item_for_cutout;
};

struct SublayerTableState
{
    SublayerTableSeams seams;
    // Rows of the last fill; none before the first.
    std::optional<int> _last_sublayer_row_count;
    // A Cut-out item whose rows a rebuild met: they go to its linked Area item after the fill.
    std::optional<std::uint64_t> pending_cutout_uid;
};

} // namespace kelvoran::ui
