#pragma once
// The measurement graphics of the shown page: the full rebuild and the single redraw (their shapes
// decided by the core's measurement_drawing), the registry _graphics_by_mid with the role tags in
// the data slots, the opacity pass over it, and the outlines that mark what the user works on (the
// red selection outline with its overlay and label halo, the review markers, the linked-opening
// markers). A caller whose result is shown redraws the page: the rebuild, then the pass.

#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
class QGraphicsScene;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace measurement_graphics {

// Data slots of the role tags.
inline constexpr int SLOT_OWNER = 0;
inline constexpr int SLOT_ROLE = 1;
inline constexpr int SLOT_PART = 2;
// Where a move or turn preview noted the position a graphic was drawn at.
inline constexpr int SLOT_PREVIEW_ORIGIN = 7;
// On the label of a count or an opening: its marker's box in the scene, which the label stands beside.
inline constexpr int SLOT_LABEL_MARKER = 8;
// On a label the screen layout left out (measurement_label_layout.h): true.
inline constexpr int SLOT_LABEL_LEFT_OUT = 9;
inline constexpr const char* TAG_LABEL = "label";
// A wall's centre line and a line measurement are never drawn thinner on screen than this.
inline constexpr double kMinLinePixels = 1.5;
inline constexpr const char* TAG_WALL_FOOTPRINT = "wall_footprint";
inline constexpr const char* TAG_HOLE_OUTLINE = "cutout_hole_outline";
inline constexpr const char* TAG_SELECTION_OUTLINE = "selection_outline";

// The count marker shapes of the item's icon at (x, y) in colour, added to the scene and
// selectable; the caller sets z and tags.
QList<QGraphicsItem*> add_count_marker(QGraphicsScene& scene, double x, double y, const Item& item,
                                       const QColor& colour);

// Whether a graphic belongs to a measurement (an integer in slot 0), and which.
bool is_measurement_graphic(const QGraphicsItem* graphic);
// The id of the measurement that owns the graphic; none for a graphic of no measurement. One look
// at the graphic's tags, for passes over every graphic of a page.
std::optional<int> owner_of(const QGraphicsItem* graphic);
bool is_label_graphic(const QGraphicsItem* graphic);

// The full rebuild of the page's measurement graphics, without the opacity pass.
void rebuild_measurement_graphics(KelvoranQt& win);
// The rebuild followed by the opacity pass: what every caller whose result is shown runs.
void redraw_page_measurements(KelvoranQt& win);
// Redraws the graphics of those measurements alone (ids not on the page, or gone, lose theirs) and
// leaves the page as the rebuild and the pass would: nothing selected but the measurement in vertex
// edit, with its outline, and no other outline. The ones selected before are drawn again as well,
// since their labels and look followed the selection. Each keeps its place in the stacking order;
// every other graphic stays as it is.
void redraw_measurements(KelvoranQt& win, const std::set<int>& ids);

// After a change of hidden items: the measurements whose items were hidden lose their graphics and
// those shown again get theirs, the page left as the rebuild and the pass would leave it; the
// rebuild itself when the labels or focus would now be drawn otherwise (the page crossing the label
// limit, isolation ended).
void redraw_after_visibility_change(KelvoranQt& win);
// After a change of the items in focus (an item made active, highlighted or no longer): the
// measurements whose labels follow the focus are drawn again and every entry takes its new look,
// the page left as the rebuild and the pass would leave it; the rebuild itself when anything else
// it draws with has changed too.
void redraw_after_focus_change(KelvoranQt& win);
// After a change of the label mode or the label tools: the measurements whose label comes or goes
// are drawn again and every entry takes its new look, the page left as the rebuild and the pass
// would leave it; the rebuild itself when anything else it draws with has changed too.
void redraw_after_label_mode_change(KelvoranQt& win);

// What the graphics of the page's measurements are drawn from besides their item: each one's
// points and holes (as a hash), its stored value and the area of the openings linked to it. Taken
// before an edit, it tells which measurements the edit touched beyond the ones it meant to.
struct PageReadings
{
    std::unordered_map<int, std::size_t> shapes;
    std::unordered_map<int, double> values;
    std::unordered_map<int, double> linked_opening_m2;
};
PageReadings page_readings(const KelvoranQt& win);
// The ids of the page whose readings now differ from before (a measurement that came or went
// included).
std::set<int> changed_readings(const KelvoranQt& win, const PageReadings& before);

// The rebuild and the pass of a page switched to, in steps: the page's old graphics go at once,
// then each turn of the event loop draws the next measurements, with their final look, for a few
// milliseconds, so the window goes on answering. When it ends the page is as the one-shot leaves it.
// Any input to the window, and any operation here that reads or changes the registry, completes it
// first; a rebuild of the page or a switch to another page drops it.
void redraw_page_in_steps(KelvoranQt& win);
// The rebuild after measurements were added to the page shown, then the given ids' graphics
// selected, as the one-shot rebuild and a selection leave the page. When many were added, the
// page's other measurements are drawn again at once, in place, and the added ones in steps over the
// next turns of the event loop, as the stepped rebuild above draws them (and completed as it is);
// the selection follows the last step.
void redraw_with_added_in_steps(KelvoranQt& win, const std::vector<int>& select);
bool page_rebuild_pending(const KelvoranQt& win);
// Draws what the stepped rebuild has left at once.
void finish_page_rebuild(KelvoranQt& win);

// Redraws one measurement (index into measurements); false when it drew nothing because it is not
// on the page, names no item or belongs to a hidden item. Runs the pass, then, unless a handle is
// dragged, requests a summary refresh and an autosave.
bool redraw_single_measurement(KelvoranQt& win, int measurement_index);

// The opacity pass over every registry entry.
void restore_item_opacities(KelvoranQt& win);
// The same pass over one measurement's entry alone (every entry without an id).
void restore_item_opacities_of(KelvoranQt& win, std::optional<int> only_id);
// The same pass over the entries of those measurements.
void restore_item_opacities_of(KelvoranQt& win, const std::set<int>& ids);

// While one lives, the whole-page passes asked for wait and run once as the last one ends, and the
// passes over some entries asked after one of them are left to it. A step made of parts that each
// end with their own pass (an item made active: the earthwork focus cleared, the tool armed, the
// page's focus redrawn) then pays for one.
class HeldOpacityPass
{
public:
    explicit HeldOpacityPass(KelvoranQt& win);
    ~HeldOpacityPass();
    HeldOpacityPass(const HeldOpacityPass&) = delete;
    HeldOpacityPass& operator=(const HeldOpacityPass&) = delete;

private:
    KelvoranQt& win_;
};

// Measurement ids selected in the scene (labels do not count), plus the one in vertex edit.
std::set<int> selected_measurement_ids(const KelvoranQt& win);
// Selects the selectable graphics of the measurements just made, so the user sees what was added.
void select_measurement_graphics(KelvoranQt& win, const std::vector<int>& ids);

// The label policy's inputs as the window holds them now, the page count included.
measurement_labels::LabelPolicy current_label_policy(const KelvoranQt& win);

// The edit label rules for the measurement in vertex edit.
void ensure_edit_measurement_label_visible(KelvoranQt& win, const Measurement& measurement);
void dedupe_measurement_labels(KelvoranQt& win, int measurement_id);

// Outlines.
void clear_measurement_selection_outline(KelvoranQt& win);
void show_measurement_selection_outline(KelvoranQt& win, const Measurement& measurement,
                                        bool clear_existing = true);
void refresh_selected_measurement_overlays(KelvoranQt& win);
void refresh_finish_overlap_review_markers(KelvoranQt& win);
// The measurements under a finish-overlap review, and those of them with a problem: the review
// sets them, the graphics draw them.
std::set<int>& finish_overlap_focus_ids(KelvoranQt& win);
const std::set<int>& finish_overlap_focus_ids(const KelvoranQt& win);
std::set<int>& finish_overlap_problem_ids(KelvoranQt& win);
// Ends a finish-overlap review: nothing under review, nothing with a problem, its markers gone. The
// caller restores the opacities (or redraws). True when a review was running.
bool end_finish_overlap_review(KelvoranQt& win);
void show_opening_selection_markers(KelvoranQt& win, const std::set<int>& ids);

// Fills the item flows' graphics entries.
void register_seams(KelvoranQt& win);
// The seams, then the label, visibility and focus controls (measurement_controls.cpp).
void connect_controls(KelvoranQt& win);
// Change notices: a page drawn gets its measurement graphics and their final look.
void on_change(KelvoranQt& win, Change changes);

} // namespace measurement_graphics

} // namespace kelvoran::ui
