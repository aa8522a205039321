#pragma once
// The context menu of one measurement on the plan, opened by a right press in vertex edit (for the
// edited measurement, wherever the press lands) and by the right pick (for the measurement under
// the pointer); every entry acts at the press point. The selection's own menu, opened by a right
// press on the selection or beside it, acts on the whole selection. Entries whose operation has not
// landed yet are shown disabled and name that operation.

#include <QPoint>
#include <QPointF>
#include <QString>

#include <set>
#include <vector>

QT_BEGIN_NAMESPACE
class QMouseEvent;
QT_END_NAMESPACE

namespace kelvoran {
struct Measurement;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace measurement_menu {

// One entry of the menu, in order; a separator has no text.
struct MenuEntry
{
    QString text;
    bool enabled = true;
    // The operation a disabled entry waits for; empty when it is there.
    QString pending_operation;
};

// The entries for the measurement: "Relink opening to wall..." only for an opening, the cuts only
// for a wall or a linear run of two points or more.
std::vector<MenuEntry> measurement_menu_entries(const Measurement& measurement);

// The selection's entries for the selected measurements (ids naming none are passed over): "Split"
// only with a wall or linear run of two points or more among them.
std::vector<MenuEntry> selection_menu_entries(const std::vector<Measurement>& measurements,
                                              const std::set<int>& ids);

// Shows the selection's menu at the global position and runs the entry chosen. False, showing
// nothing, when no measurement has any of the ids; true otherwise, also when the menu is dismissed.
bool _show_selected_measurements_context_menu(KelvoranQt& win, const QPoint& global_pos,
                                              const std::set<int>& ids);

// Opens the menu for the measurement at the global position and runs the entry chosen at the press
// point. Nothing when no measurement has the id.
void open_measurement_menu(KelvoranQt& win, int id, const QPointF& press_point, const QPoint& global_pos);

// A right press in the idle, select and edit modes: the edited measurement's menu; else the
// selection's menu when the press hits nothing or a selected measurement (in the edit mode only
// with two or more selected); else the menu of the measurement hit, which goes into vertex edit.
// Whether it was handled.
bool right_press(KelvoranQt& win, QMouseEvent* event, const QPointF& press_point);

inline constexpr const char* kAddPoint = "Add point";
inline constexpr const char* kDeletePoint = "Delete point";
inline constexpr const char* kSplitHere = "Split here";
inline constexpr const char* kMoveToItem = "Move to item...";
inline constexpr const char* kNewItemFromSelection = "Create new item from selection...";
inline constexpr const char* kMovePointToPoint = "Move point-to-point to item...";
inline constexpr const char* kNewItemPointToPoint = "Create new item point-to-point...";
inline constexpr const char* kRelinkOpening = "Relink opening to wall...";

inline constexpr const char* kSelectionMove = "Move";
inline constexpr const char* kSelectionRotatePoints = "Rotate by points";
inline constexpr const char* kSelectionRotateAngle = "Rotate by angle...";
inline constexpr const char* kSelectionMirrorHorizontal = "Mirror horizontal";
inline constexpr const char* kSelectionMirrorVertical = "Mirror vertical";
inline constexpr const char* kSelectionOffset = "Offset...";
inline constexpr const char* kSelectionCopy = "Copy";
inline constexpr const char* kSelectionSplit = "Split";
inline constexpr const char* kSelectionDelete = "Delete selected";

} // namespace measurement_menu

} // namespace kelvoran::ui
