#pragma once
// The context menu of one earthwork on the plan, opened by a right press in earthwork vertex edit
// (for the earthwork in edit, wherever the press lands) and by the right pick (for the earthwork
// under the pointer, tested before any measurement). Every entry acts at the press point: points
// added and deleted, pipes and cables split or given another item's identity, point-to-point
// stretches, the slope-side and kerb choices and the deletion of this one earthwork.

#include "kelvoran/geometry/geometry_utils.h"

#include <QPoint>
#include <QPointF>
#include <QString>

#include <vector>

QT_BEGIN_NAMESPACE
class QMouseEvent;
QT_END_NAMESPACE

namespace kelvoran {
struct EarthworkMeasurement;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace earthwork_menu {

struct MenuEntry
{
    QString text; // empty: a separator
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

// The entries for the earthwork in their order, with their enabling.
std::vector<MenuEntry> earthwork_menu_entries(const KelvoranQt& win, const EarthworkMeasurement& earthwork);

// Shows the menu of the earthwork and runs the entry chosen at the press point; nothing when no
// earthwork has the id.
void open_earthwork_menu(KelvoranQt& win, int id, const QPointF& press_point, const QPoint& global_pos);
// Runs one entry as if chosen; false for an entry that is unknown or disabled.
bool run_entry(KelvoranQt& win, int id, const QString& text, const QPointF& press_point);

// A right press: in earthwork vertex edit the edited earthwork's menu, handled even when that
// earthwork is gone; else the earthwork under the press goes into edit and its menu opens. False
// when neither applies.
bool right_press(KelvoranQt& win, QMouseEvent* event, const QPointF& press_point);

// The entries' actions.
bool insert_point_at(KelvoranQt& win, int id, const QPointF& point);
bool delete_point_near(KelvoranQt& win, int id, const QPointF& point);
bool split_here(KelvoranQt& win, int id, const QPointF& point);
void move_to_item(KelvoranQt& win, int id);
void make_new_item(KelvoranQt& win, int id);

// The second click of a point-to-point action on a pipe or cable: the stretch between the clicks
// moves to another pipe or cable item ("move") or becomes a new one ("new"). False when it cannot
// apply (too few points, the earthwork gone or no line); true otherwise, also after a message.
bool finish_segment_action(KelvoranQt& win, int id, const QString& action, const Point& first, const Point& second);

inline constexpr const char* kAddPoint = "Add point";
inline constexpr const char* kDeletePoint = "Delete point";
inline constexpr const char* kSplitHere = "Split here";
inline constexpr const char* kKerbs = "Kerbs / Edges...";
inline constexpr const char* kSlopeSides = "Slope sides...";
inline constexpr const char* kShowSlopeSides = "Show slope sides";
inline constexpr const char* kMoveToItem = "Move to item...";
inline constexpr const char* kNewItem = "Create new item from selection...";
inline constexpr const char* kMovePointToPoint = "Move point-to-point to item...";
inline constexpr const char* kNewPointToPoint = "Create new item point-to-point...";
inline constexpr const char* kDeleteEarthwork = "Delete earthwork";

inline constexpr const char* kGeometryUndo = "Edit earthwork geometry";
inline constexpr const char* kSplitUndo = "Split earthwork";
inline constexpr const char* kMoveUndo = "Move earthwork to item";
inline constexpr const char* kNewItemUndo = "New earthwork item";

} // namespace earthwork_menu

} // namespace kelvoran::ui
