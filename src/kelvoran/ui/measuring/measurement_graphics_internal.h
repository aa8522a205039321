#pragma once
// What the parts of the measurement graphics share: the drawing of one measurement, the inputs a
// pass gathers once, and the registry and scene helpers of the rebuild, the redraws, the opacity
// pass and the outlines. Private to ui/measuring/measurement_graphics*.cpp.

#include "kelvoran/measuring/measurement_drawing.h"
#include "kelvoran/measuring/measurement_visibility.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"

#include <QPainterPath>
#include <QPen>

#include <climits>
#include <functional>

namespace kelvoran::ui::measurement_graphics {

namespace md = measurement_drawing;
namespace ml = measurement_labels;
namespace mv = measurement_visibility;

namespace internal {

const Item* item_of(const KelvoranQt& win, const Measurement& m);
bool on_current_page(const KelvoranQt& win, const Measurement& m);
QPainterPath open_path(const PointList& points);
QPainterPath ring_path(const PointList& outer, const std::vector<PointList>& holes);
QColor colour_of(const Rgb& c, int alpha = 255);
QPen item_pen(const QColor& colour, double width, bool cosmetic = false);
void remove_graphic(QGraphicsScene* scene, QGraphicsItem* graphic);
void remove_selection_outline_items(KelvoranQt& win);
void tag_owner(QGraphicsItem* graphic, int id);
QPainterPath footprint_outline(const PointList& points, double width);
bool is_area_type(const QString& typ);

// What one pass gathers once.
struct PassInputs
{
    double pxpm = 0.0;
    ml::LabelPolicy policy;
    ml::LabelStyle style;
    std::set<int> selected;
    // Wall or facade id to the area of the openings linked to it.
    std::unordered_map<int, double> linked_opening_m2;
    // The quantity engine over the window's project, for the values the labels show.
    std::optional<QuantityEngine> engine;
};

std::unordered_map<int, double> linked_opening_areas(const KelvoranQt& win);
// Counting stops at enough.
int page_drawable_count(const KelvoranQt& win, int enough = INT_MAX);
mv::FocusSets window_focus_sets(const KelvoranQt& win);
bool drawable(const KelvoranQt& win, const Measurement& m, const mv::FocusSets& sets);

// The scene's property that holds what its last rebuild drew the page with besides the records
// (page, scale, labels, focus), so that a change of hidden items alone redraws the measurements of
// those items only.
inline constexpr const char* kDrawnWith = "measurement_graphics_drawn_with";

// The same without the items in focus, and those items, so that a change of focus alone redraws the
// measurements whose labels follow it.
inline constexpr const char* kDrawnWithoutFocus = "measurement_graphics_drawn_without_focus";
inline constexpr const char* kDrawnFocus = "measurement_graphics_drawn_focus";

QString drawing_key(const KelvoranQt& win, const ml::LabelPolicy& policy, const mv::FocusSets& sets,
                    bool with_focus = true);
// Notes on the scene what its page is drawn with now.
void note_drawn_with(KelvoranQt& win, const ml::LabelPolicy& policy, const mv::FocusSets& sets);

PassInputs gather_pass_inputs(KelvoranQt& win);
double effective_value_of(const PassInputs& in, const Measurement& m);
// Draws measurement index by its plan, stores the recomputed value, and returns its graphics in
// registry order, each tagged with its id; on the window's scene, or on none when attach is false
// (the caller then adds or deletes each).
QList<QGraphicsItem*> draw_measurement(KelvoranQt& win, int index, const PassInputs& in, bool attach = true);
// The label draw_measurement gives the measurement when the policy builds one, on no scene and
// tagged with its id; nullptr when it has none to show.
QGraphicsItem* draw_measurement_label(KelvoranQt& win, int index, const PassInputs& in);
bool adopt_drawing(QGraphicsItem* kept, QGraphicsItem* fresh);
// Gives a measurement's graphics drawn on no scene the places of its old ones
// (measurement_graphics_redraw.cpp).
void take_old_places(QGraphicsScene* scene, QList<QGraphicsItem*>& graphics, const QList<QGraphicsItem*>& old,
                     QList<QGraphicsItem*>& replaced, QList<QGraphicsItem*>& discarded,
                     const std::function<QGraphicsItem*()>& place_if_new);
const Measurement* edited_measurement_on_page(const KelvoranQt& win);
void keep_edit_label(KelvoranQt& win, const Measurement& m, bool with_outline);

// The opacity pass over the entries of those ids, or over every entry without them
// (measurement_graphics_opacity.cpp).
void restore_opacities(KelvoranQt& win, const std::set<int>* only_ids);

} // namespace internal

} // namespace kelvoran::ui::measurement_graphics
