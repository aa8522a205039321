#pragma once
// The link from each door and window to the Wall or Facade it sits in. An opening is any measurement
// with an opening kind; its parent is stored in opening_link_mid, and parents deduct the areas of
// the openings linked to them, so the link is recomputed whenever the geometry it depends on may
// have changed (a project opened, an undo or redo, items imported, the relink tools).
//
// The parent rule, for a point on one page of one PDF: among the page's Walls and Facades with at
// least two points and without exclude_opening_links (finish layers carry it), a Facade whose
// outline holds the point, or passes within 2 scene units of it, and none of whose holes holds it,
// wins over every Wall; of several such Facades the smallest gross area wins, then the lower id.
// Otherwise the nearest Wall whose band (opening_wall_band) holds the point wins, the earlier one on
// a tie; a point in no wall's band, such as a door inside the building away from the only wall
// drawn, has no parent, so that no wall deducts an opening that is not in it.

#include <QString>

#include "kelvoran/geometry/point.h"
#include <memory>
#include <optional>
#include <set>

namespace kelvoran {

struct ProjectState;

// Within this distance of a Facade's outline (scene units) a point still counts as on the Facade.
inline constexpr double kFacadeEdgeTolerance = 2.0;

// The id of the parent measurement for a point (scene units), or none when the page has no
// candidate parent. Facade areas are compared in m² at the PDF's scale (the stored value when the
// PDF has no scale).
std::optional<int> nearest_wall_for_opening(const ProjectState& state, const QString& pdf_path,
                                            int page_index, const Point& pt);

// The parent rule for many openings of a project whose Walls and Facades do not change meanwhile:
// the candidates of every page are gathered in one pass over the measurements, on the first lookup.
class OpeningParentSearch
{
public:
    explicit OpeningParentSearch(const ProjectState& state);
    ~OpeningParentSearch();
    OpeningParentSearch(const OpeningParentSearch&) = delete;
    OpeningParentSearch& operator=(const OpeningParentSearch&) = delete;

    // As nearest_wall_for_opening answers.
    std::optional<int> parent_of(const QString& pdf_path, int page_index, const Point& pt);

private:
    struct Pages;
    const ProjectState& state_;
    std::unique_ptr<Pages> pages_;
};

struct OpeningRelinkResult
{
    // False when the project holds no Wall or Facade with two points: nothing was touched.
    bool relinked = false;
    // Openings whose stored parent changed.
    int changed = 0;
    // The old and the new parents of every opening relinked: the finish layers whose source wall is
    // one of them need their area snapshots refreshed.
    std::set<int> parent_ids;
};

// Gives every opening with a point the parent the rule finds for its first point (none included)
// and clears _opening_links_dirty. A project without any Wall or Facade of two points keeps every
// stored link and the dirty flag as they are.
OpeningRelinkResult refresh_opening_links(ProjectState& state);

} // namespace kelvoran
