#pragma once
// The labels of the page laid out on the plan view's screen after every drawing, zoom, pan and
// resize: beside their markers, inside the view, apart from each other or left out for the ones
// nearer the middle (label_layout.h). A label group keeps its anchor in the scene, as the drawing
// gave it; the layout moves its parts in pixels from there, and hides the labels it leaves out
// with a mark that tells them from those the label policy and the opacity pass hide.

#include <QRectF>
#include <QtGlobal>

#include <optional>

QT_BEGIN_NAMESPACE
class QBrush;
class QFont;
class QGraphicsItem;
class QPen;
class QString;
QT_END_NAMESPACE

namespace kelvoran::ui {

class BoxedTextItem;
class KelvoranQt;

namespace measurement_label_layout {

// The layout at once.
void lay_out_labels(KelvoranQt& win);
// The layout at the next turn of the event loop, once however often it is asked for.
void request_layout(KelvoranQt& win);
// Lays the labels out again whenever the plan view shows another part of the page.
void install(KelvoranQt& win);

// Whether the label group shows; whether the layout left it out (and hid it) where the label policy
// would show it. The opacity pass shows no label the layout left out, and clears the mark of those
// it hides itself.
bool label_shown(const QGraphicsItem* label);
bool left_out(const QGraphicsItem* label);
void set_left_out(QGraphicsItem* label, bool left_out);
// The marker a label stands beside, in scene units (a count's or an opening's symbol).
void set_marker(QGraphicsItem* label, const QRectF& marker);
// The marker a label stands beside, if it has one.
std::optional<QRectF> label_marker(const QGraphicsItem* label);
// The marker of a count or an opening drawn without a label (the label policy builds none), on
// its first shape, in scene units: the labels of the page keep off it as off the markers of labels.
// None takes it off again, for a label that comes.
void set_unlabelled_marker(QGraphicsItem* shape, const std::optional<QRectF>& marker);

// A label of the plan (as BoxedTextItem's constructor) that tells the layout of each change it
// reads, so that a pan or a zoom reads the labels that can show and those it showed, and none else.
// On a page with a label made otherwise the layout reads every label at every run.
BoxedTextItem* make_label(const QString& text, const QFont& font, const QBrush& text_brush, double padding,
                          const QPen& box_pen, const QBrush& box_brush);

} // namespace measurement_label_layout

} // namespace kelvoran::ui
