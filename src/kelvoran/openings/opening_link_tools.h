#pragma once
// What the opening link tools compute on the records: every opening relinked by the parent rule
// with its counts, whether the project has finish layers at all, and the list of the openings that
// belong to or sit in chosen items, grouped as the "Linked openings" table shows them.

#include <QString>
#include <QStringList>

#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

struct RelinkAllOutcome
{
    // Openings with a point.
    int checked = 0;
    // Openings whose parent changed; openings left without a parent (also those without one before).
    int changed = 0;
    int unlinked = 0;
    // The old and the new parents (their finish layers need fresh snapshots).
    std::set<int> parent_ids;
    // The parents and the openings themselves: what is to be drawn again.
    std::set<int> touched_ids;
};

// Gives every opening with a point, in measurement order, the parent the rule finds for its first
// point (none included), whatever walls the project holds, and clears _opening_links_dirty.
RelinkAllOutcome relink_all_openings(ProjectState& state);

// The openings with a point: what "Relink openings" checks.
int relinkable_opening_count(const ProjectState& state);
// Whether any Wall measurement belongs to an item drawn as a finish layer.
bool has_finish_layer_measurements(const ProjectState& state);

// One listed opening.
struct LinkedOpeningRow
{
    int mid = 0;
    QString opening;
    QString type;
    QString size;
    double value = 0.0;
    QString unit;
    QString linked_item;
    QString pdf_name;
    int page = 0;
};

// The openings of one opening name, type, size, unit and linked item.
struct LinkedOpeningGroup
{
    QString opening;
    QString type;
    QString size;
    QString unit;
    QString linked_item;
    int count = 0;
    double total = 0.0;
    std::set<QString> pdf_names;
    std::set<int> pages;
    std::set<int> ids;

    // "a.pdf, b.pdf / 1, 3", "-" when both sets are empty.
    QString pdf_page_text() const;
};

// "{w}x{h}mm" in whole millimetres (halves to even), or in the imperial system both lengths
// formatted and joined by " x "; "-" when either size is 0.
QString linked_opening_size_text(double width_m, double height_m, const QString& unit_system);

// First fills missing opening sizes from their items' defaults (every opening, listed or not: a width
// or height of 0 or less takes the positive default; an opening in "m2" with both sizes gets its
// area as value), then lists, in measurement order, the openings whose own item or whose parent's
// item is one of the items. A PDF is named by its display name, else by the last part of its key.
std::vector<LinkedOpeningRow> linked_opening_rows(ProjectState& state, const std::set<int>& item_indices);

// Rows grouped, sorted by opening name, then linked item name (both without regard to case), then
// size text.
std::vector<LinkedOpeningGroup> group_linked_openings(const std::vector<LinkedOpeningRow>& rows);

// The ids among ids of openings on the PDF page.
std::set<int> openings_on_page(const ProjectState& state, const std::set<int>& ids, const QString& pdf_path,
                               int page_index);

} // namespace kelvoran
