#pragma once
// The plan views paint the measurement shapes of the page from one picture drawn off the GUI
// thread (see ui/pdf/cached_item_layer.h): every measurement graphic, labels included, but the
// graphics of the measurements in vertex edit, and of those selected while there are no more
// than kMostSelectedLive of them, which are drawn live over it.

#include <QByteArray>
#include <QtGlobal>

#include <functional>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace measurement_paint_layer {

// Selected measurements whose graphics are drawn live at most; of a larger selection the picture
// draws them too, with their selection frames.
inline constexpr int kMostSelectedLive = 200;

// Which graphics the picture may hold now.
std::function<bool(const QGraphicsItem*)> pictured_graphics(const KelvoranQt& win);
// What that choice stands on: the same bytes, the same choice for every graphic.
QByteArray pictured_graphics_key(const KelvoranQt& win);
// Gives both plan views their picture.
void install(KelvoranQt& win);

} // namespace measurement_paint_layer

} // namespace kelvoran::ui
