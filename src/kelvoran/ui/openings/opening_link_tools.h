#pragma once
// The opening link tools of the item panel ("Linked items" menu, its reload button and View >
// "Linked"): every opening relinked by the parent rule, the finish layers' opening snapshots
// refreshed, and the list of the openings that belong to or sit in the selected items, from which
// they can be shown on the plan. The rules are in the core (openings/opening_link_tools.h).

#include "kelvoran/openings/opening_link_tools.h"

#include <QDialog>

#include <vector>

QT_BEGIN_NAMESPACE
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

// "Linked openings": one row per group; "Show on plan" marks the openings of the selected rows (all
// rows when none is selected) on the current page and leaves the list open.
class LinkedOpeningsDialog : public QDialog
{
public:
    LinkedOpeningsDialog(KelvoranQt& win, std::vector<LinkedOpeningGroup> groups);

    // The measurement ids of the rows selected as whole rows, else of every row.
    std::set<int> chosen_ids() const;
    void show_on_plan();

    QTableWidget* table = nullptr;
    QPushButton* btn_show_on_plan = nullptr;
    QPushButton* btn_close = nullptr;

private:
    KelvoranQt& win_;
    std::vector<LinkedOpeningGroup> groups_;
};

namespace opening_link_tools {

void action_relink_openings(KelvoranQt& win);
void action_refresh_finish_layer_snapshots(KelvoranQt& win);
void action_show_linked_openings(KelvoranQt& win);

// Binds the "Linked items" menu entries, the reload button and the View > "Linked" entries.
void connect_controls(KelvoranQt& win);

inline constexpr const char* kRelinkUndoNote = "Relink openings";
inline constexpr const char* kRefreshSnapshotsUndoNote = "Refresh finish layer snapshots";
inline constexpr int kLinkedDialogWidth = 640;
inline constexpr int kLinkedDialogHeight = 360;

} // namespace opening_link_tools

} // namespace kelvoran::ui
