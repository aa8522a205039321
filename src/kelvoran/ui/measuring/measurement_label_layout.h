#pragma once
// The labels of the page laid out on the plan view's screen after every drawing, zoom, pan and
// resize: beside their markers, inside the view, apart from each other or left out for the ones
// nearer the middle (label_layout.h). A label group keeps its anchor in the scene, as the drawing
// gave it; the layout moves and shows or hides its parts only, in pixels from there, so that what
// decides whether a label exists at all (the label policy and the opacity pass) stays untouched.

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace measurement_label_layout {

// The layout at once.
void lay_out_labels(KelvoranQt& win);
// The layout at the next turn of the event loop, once however often it is asked for.
void request_layout(KelvoranQt& win);
// Lays the labels out again whenever the plan view shows another part of the page.
void install(KelvoranQt& win);

// Whether the layout shows the label group (it hides the parts of those it leaves out).
bool label_shown(const QGraphicsItem* label);

} // namespace measurement_label_layout

} // namespace kelvoran::ui
