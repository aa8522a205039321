#include "kelvoran/ui/project/state_controller.h"

#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <cstdint>
#include <optional>

namespace kelvoran::ui::state_controller {

namespace {

// The window's earthwork view sets and item focus, lent to the core for one snapshot or restore
// and given back afterwards.
class WindowParts
{
public:
    explicit WindowParts(KelvoranQt& win)
        : win_(win)
        , focus_(item_tree_controller::item_focus_indices(win))
    {
        views_.highlight = win._highlight_earthwork_ids;
        views_.isolate = win._isolate_earthwork_ids;
        views_.show_slope_side_ids = win._show_earthwork_slope_side_ids;
        parts_.earthwork_views = &views_;
        parts_.item_focus = &focus_;
    }

    const UndoWindowParts& parts() const { return parts_; }

    void give_back()
    {
        win_._highlight_earthwork_ids = views_.highlight;
        win_._isolate_earthwork_ids = views_.isolate;
        win_._show_earthwork_slope_side_ids = views_.show_slope_side_ids;
        item_tree_controller::set_item_focus_indices(win_, focus_);
    }

private:
    KelvoranQt& win_;
    EarthworkViewSets views_;
    ItemFocusIndices focus_;
    UndoWindowParts parts_;
};

// What the window shows after the state took a snapshot's contents: the change notices bring the
// views in step; what only this step knows, the records it had to leave out, goes on the status line.
void redraw_after_restore(KelvoranQt& win, const UndoRestoreResult& result)
{
    announce(win, Change::HistoryRestored);
    if (!result.removed_pdf_keys.isEmpty()) {
        const int dropped = result.dropped_measurements + result.dropped_earthworks +
                            result.dropped_dimensions + result.dropped_phases;
        if (dropped > 0)
            set_status(win,
                       QStringLiteral("Undo left out %1 records of PDFs that are no longer in the project.")
                           .arg(dropped));
    }
}

void step(KelvoranQt& win, bool forward)
{
    if (forward ? !can_redo(win) : !can_undo(win))
        return;
    // The active item stays active wherever the restored list puts it (a step can change which
    // items are measured, and so their order), and only while the list still holds it: no click
    // measures into a neighbour, and an armed tool keeps measuring into its own item.
    std::optional<std::uint64_t> active_uid;
    if (win.active_item_index && *win.active_item_index >= 0 &&
        static_cast<std::size_t>(*win.active_item_index) < win.takeoff_section().items.size())
        active_uid = win.takeoff_section().items[static_cast<std::size_t>(*win.active_item_index)].uid();
    WindowParts parts(win);
    std::optional<UndoRestoreResult> result = forward ? redo(win, parts.parts()) : undo(win, parts.parts());
    parts.give_back();
    bool active_item_gone = false;
    if (win.active_item_index) {
        win.active_item_index.reset();
        for (std::size_t i = 0; active_uid && i < win.takeoff_section().items.size(); ++i) {
            if (win.takeoff_section().items[i].uid() == *active_uid)
                win.active_item_index = static_cast<int>(i);
        }
        active_item_gone = !win.active_item_index.has_value();
    }
    // The measurement graphics belong to the records that were replaced.
    win._graphics_by_mid.clear();
    if (result) {
        // The step is named, so that the user sees what went back or came again.
        const QString verb = forward ? QStringLiteral("Redo") : QStringLiteral("Undo");
        set_status(win, result->note.isEmpty() ? verb : verb + QStringLiteral(": ") + result->note);
        redraw_after_restore(win, *result);
    }
    // A tool left armed for an item that is gone would take clicks and do nothing with them.
    if (active_item_gone)
        tool_controller::disarm_tool_of_removed_item(
            win, forward ? QString::fromLatin1(kRedoRemovedActiveItemStatus)
                         : QString::fromLatin1(kUndoRemovedActiveItemStatus));
}

} // namespace

void on_change(KelvoranQt& win, Change)
{
    clear_history(win);
}

void push_undo(KelvoranQt& win, const QString& note)
{
    WindowParts parts(win);
    push_undo_snapshot(win, note, parts.parts());
}

void action_undo(KelvoranQt& win)
{
    step(win, false);
}

void action_redo(KelvoranQt& win)
{
    step(win, true);
}

} // namespace kelvoran::ui::state_controller
