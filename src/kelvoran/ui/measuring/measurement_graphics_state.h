#pragma once
// The window-side state of the measurement graphics, labels and item focus that the project file
// does not keep: the finish-overlap review sets, the handle-drag redraw flag, the summary table's
// temporary highlight, the label limit and the swallowed release after an eye-icon press.

#include <QPointer>

#include <optional>
#include <set>

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace kelvoran::ui {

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
};

} // namespace kelvoran::ui
