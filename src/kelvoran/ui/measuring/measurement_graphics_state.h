#pragma once
// The window-side state of the measurement graphics, labels and item focus that the project file
// does not keep: the finish-overlap review sets, the handle-drag redraw flag, the summary table's
// temporary highlight, the label limit and the swallowed release after an eye-icon press.

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
class QObject;
class QTimer;
QT_END_NAMESPACE

namespace kelvoran {
class PickIndex;
}

namespace kelvoran::ui {

namespace measurement_graphics {
struct PageRebuild;
}

struct MeasurementGraphicsState
{
    // Measurement ids under a finish-overlap review, and those of them with a problem.
    std::set<int> _finish_overlap_focus_ids;
    std::set<int> _finish_overlap_problem_ids;
    // Set while a vertex handle is dragged: single redraws request no refresh or autosave.
    bool _live_edit_redraw = false;
    // The measurement a summary table row lit for a moment; the opacity pass ends it.
    std::optional<int> _active_highlight_mid;
    // The label limit of heavy pages; 0 counts as the default.
    int _measurement_label_build_limit = 300;
    // The release after a press on an eye icon is swallowed.
    bool _suppress_next_item_click = false;
    // The item tree's viewport filter, owned by the viewport.
    QPointer<QObject> eye_filter;
    // Registry entries whose shapes have their item's pen and brush since the opacity pass last
    // restored them, each with the entry it saw (its list's storage and first graphic): the pass
    // reads and compares no pen or brush for them. Anything that draws an entry again or gives its
    // shapes another pen forgets it.
    std::unordered_map<int, std::pair<const void*, const QGraphicsItem*>> styled_entries;
    // A page switched to with at least this many measurements to draw gets them in steps of this
    // many milliseconds, one per turn of the event loop (measurement_graphics::redraw_page_in_steps).
    int page_rebuild_min_measurements = 250;
    int page_rebuild_step_ms = 8;
    // The stepped rebuild under way, the page the registry was last drawn for, and the filter that
    // completes the rebuild before any input reaches the window.
    std::shared_ptr<measurement_graphics::PageRebuild> page_rebuild;
    std::optional<std::pair<QString, int>> drawn_page;
    // The label mode and tools the page was last drawn with, so that a change of them alone adds
    // and removes the labels it changes rather than drawing the page again.
    QString drawn_label_mode;
    std::set<QString> drawn_label_tools;
    QPointer<QObject> rebuild_input_gate;
    // Where the page's measurements lie, for the picks of clicks (selection_controller::pick_at).
    // Built on the first pick after it was forgotten, which every drawing of a measurement, every
    // redraw and every change notice does.
    std::shared_ptr<const PickIndex> pick_index;
    // Lays the labels out on screen at the next turn of the event loop (measurement_label_layout).
    QTimer* label_layout_timer = nullptr;
};

} // namespace kelvoran::ui
