#pragma once
// The earthworks of the page shown, in the plan scene: one redraw of every earthwork, keeping a
// registry per earthwork id. The plan decides what to draw (earthwork_plan.h);
// this turns it into scene graphics tagged "earthwork:{id}".

#include <QString>

#include <optional>
#include <set>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
QT_END_NAMESPACE

namespace kelvoran {
struct EarthworkMeasurement;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_graphics {

// Draws the current page's earthworks again and removes the graphics of the registry that are not
// drawn any more. An earthwork drawn exactly as last time, whose graphics nobody moved or restyled,
// keeps them; afresh makes every graphic anew.
// With `only`, an earthwork outside the set whose graphics are as drawn keeps them without its
// drawing being worked out again: for a drag, whose step changes only the dragged earthwork and the
// ones it may overlap.
void rebuild_graphics(KelvoranQt& win, bool afresh = false, const std::set<int>* only = nullptr);

// The earthwork's drawn outline (its main graphic) moved to its points as they stand, the rest of
// its graphics left as drawn: the preview of a drag step where drawing it again would take too long.
// False when it has no drawn outline; the next redraw draws it in full.
bool preview_outline(KelvoranQt& win, const EarthworkMeasurement& earthwork);

// The earthwork a graphic was drawn for, from its tag; none for any other graphic.
std::optional<int> owner_of(const QGraphicsItem* graphic);

// The earthworks whose main graphic is selected, and the one in vertex edit.
std::set<int> live_ids(const KelvoranQt& win);

inline constexpr const char* kTagPrefix = "earthwork:";

} // namespace earthwork_graphics

} // namespace kelvoran::ui
