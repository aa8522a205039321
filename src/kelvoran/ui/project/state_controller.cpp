#include "kelvoran/ui/project/state_controller.h"

#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include <optional>

namespace kelvoran::ui::state_controller {

namespace {

ItemFocusIndices focus_of(const KelvoranQt& win)
{
    ItemFocusIndices focus;
    focus.active_item_index = win.active_item_index;
    focus.cutout_template_idx = win._cutout_template_idx;
    focus.highlight_item_index = win._highlight_item_index;
    focus.isolate_item_index = win._isolate_item_index;
    focus.highlight_item_indices = win._highlight_item_indices;
    focus.isolate_item_indices = win._isolate_item_indices;
    return focus;
}

void set_focus(KelvoranQt& win, const ItemFocusIndices& focus)
{
    win.active_item_index = focus.active_item_index;
    win._cutout_template_idx = focus.cutout_template_idx;
    win._highlight_item_index = focus.highlight_item_index;
    win._isolate_item_index = focus.isolate_item_index;
    win._highlight_item_indices = focus.highlight_item_indices;
    win._isolate_item_indices = focus.isolate_item_indices;
}

// The window's earthwork view sets and item focus, lent to the core for one snapshot or restore
// and given back afterwards.
class WindowParts
{
public:
    explicit WindowParts(KelvoranQt& win)
        : win_(win)
        , focus_(focus_of(win))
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
        set_focus(win_, focus_);
    }

private:
    KelvoranQt& win_;
    EarthworkViewSets views_;
    ItemFocusIndices focus_;
    UndoWindowParts parts_;
};

// What the window shows after the state took a snapshot's contents.
void redraw_after_restore(KelvoranQt& win, const UndoRestoreResult& result)
{
    // The unit combo, the scale menu and the earthwork labels follow the restored system.
    tool_controller::set_unit_system(win, win.unit_system, false, true, false);
    // The code format and the Planyard settings are part of the snapshot; their widgets follow. The
    // budget's default comment and price origin are not, and keep what they show.
    code_controller::show_sublayer_code_format(win);
    budget_controller::show_planyard_settings(win);

    if (result.current_pdf_loaded && win.cb_pdf != nullptr && result.current_pdf_order_index >= 0 &&
        result.current_pdf_order_index < win.cb_pdf->count()) {
        const QSignalBlocker blocker(win.cb_pdf);
        win.cb_pdf->setCurrentIndex(result.current_pdf_order_index);
    }
    if (result.current_pdf_loaded) {
        // The page shows the restored scale and rotation; the measurement graphics come with it.
        pdf_view::load_pdf_page(win, win.current_pdf, win.current_page);
    }
    if (!result.removed_pdf_keys.isEmpty() && win.lbl_status != nullptr) {
        const int dropped = result.dropped_measurements + result.dropped_earthworks +
                            result.dropped_dimensions + result.dropped_phases;
        if (dropped > 0)
            win.lbl_status->setText(
                QStringLiteral("Undo left out %1 records of PDFs that are no longer in the project.")
                    .arg(dropped));
    }
    // The summaries request an autosave, so the step reaches the autosave file.
    win.refresh_summaries();
    tool_controller::update_cursor(win);
}

void step(KelvoranQt& win, bool forward)
{
    if (forward ? !can_redo(win) : !can_undo(win))
        return;
    WindowParts parts(win);
    std::optional<UndoRestoreResult> result = forward ? redo(win, parts.parts()) : undo(win, parts.parts());
    parts.give_back();
    // The measurement graphics belong to the records that were replaced.
    win._graphics_by_mid.clear();
    if (result)
        redraw_after_restore(win, *result);
}

} // namespace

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
