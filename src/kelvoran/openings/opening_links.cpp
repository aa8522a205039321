/*
 * Finds the wall or facade an opening belongs to among the measurements on the same page of the
 * same PDF. Each usable one becomes a Candidate with a sort area or a band, and parent_among
 * chooses between them, a facade that holds the point winning over walls. nearest_wall_for_opening
 * gathers candidates for one question, OpeningParentSearch keeps them by page for many, and
 * refresh_opening_links uses the latter to write the links. Candidates point at the measurements,
 * so that list must not grow, shrink or be reordered while a search is in use.
 */
#include "kelvoran/openings/opening_links.h"

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/openings/opening_wall_band.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace kelvoran {

namespace {

// A Facade without an area sorts after every real one.
constexpr double kNoArea = 1e18;

bool is_wall(const Measurement& m)
{
    return m.typ == QLatin1String("Wall");
}

bool is_facade(const Measurement& m)
{
    return m.typ == QLatin1String("Facade");
}

bool is_parent_candidate(const Measurement& m)
{
    // Two points make the shortest wall segment. A facade with only two passes as well, but has no
    // area and so sorts last.
    return (is_wall(m) || is_facade(m)) && m.points.size() >= 2 && !m.exclude_opening_links;
}

// Distance to a wall segment: a segment of (almost) no length counts as its first point.
double wall_segment_distance(const Point& p, const Point& a, const Point& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    if (length_squared <= 1e-12)
        return std::hypot(p.x - a.x, p.y - a.y);
    // Where the nearest point lies along the segment, 0 at a and 1 at b; the clamp measures points
    // beyond an end to that end. With a (0,0) and b (10,0), point (3,4) gives 0.3 and distance 4,
    // point (13,4) gives 1.3, clamped to 1, and distance 5.
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Gross area in m²: the outline at the PDF's scale, the stored value without a scale, the plain
// outline area when neither gives a number.
double facade_sort_area(const Measurement& facade, double scale)
{
    double area = 0.0;
    // The scale is scene units per metre, so an area divides by its square: 20000 square units at
    // scale 100 are 2 m². With fewer than three points the area stays 0 and ends as kNoArea.
    if (facade.points.size() >= 3)
        area = scale > 0.0 && std::isfinite(scale) ? polygon_area(facade.points) / (scale * scale)
                                                   : facade.value;
    if (!std::isfinite(area))
        area = polygon_area(facade.points);
    return std::isfinite(area) && area > 0.0 ? area : kNoArea;
}

bool facade_holds(const Measurement& facade, const Point& pt)
{
    const PointList& ring = facade.points;
    bool near = point_in_polygon(pt, ring);
    // A point just outside still counts when it is within the tolerance of an edge; the modulo
    // adds the closing edge from the last point to the first.
    for (std::size_t i = 0; !near && i < ring.size(); ++i)
        near = point_to_segment_distance(pt, ring[i], ring[(i + 1) % ring.size()]) <= kFacadeEdgeTolerance;
    if (!near)
        return false;
    if (facade.holes) {
        for (const PointList& hole : *facade.holes) {
            // A hole overrides the edge tolerance: a point inside one is not held even if it lies
            // close to the outline. Holes of fewer than three points enclose nothing and are
            // passed over.
            if (hole.size() >= 3 && point_in_polygon(pt, hole))
                return false;
        }
    }
    return true;
}

// A measurement with the one figure its kind is judged by, worked out once so that repeated
// questions need not look up scale and item again. It does not own the measurement.
struct Candidate
{
    const Measurement* measurement = nullptr;
    // Facades only.
    double area = kNoArea;
    // Walls only: the band around the line, scene units.
    double band = 0.0;
};

std::optional<int> parent_among(const std::vector<Candidate>& candidates, const Point& pt)
{
    const Candidate* best_facade = nullptr;
    const Measurement* best_wall = nullptr;
    double best_wall_distance = std::numeric_limits<double>::infinity();
    for (const Candidate& candidate : candidates) {
        const Measurement& m = *candidate.measurement;
        if (is_facade(m)) {
            if (!facade_holds(m, pt))
                continue;
            // The smallest facade wins, so of a 12 m² one drawn inside an 80 m² one the inner is
            // taken. Equal areas go to the lower id, which keeps the choice independent of list
            // order.
            if (best_facade == nullptr || candidate.area < best_facade->area ||
                (candidate.area == best_facade->area && m.id < best_facade->measurement->id))
                best_facade = &candidate;
            continue;
        }
        for (std::size_t i = 0; i + 1 < m.points.size(); ++i) {
            const double d = wall_segment_distance(pt, m.points[i], m.points[i + 1]);
            // The band's edge still counts. The strict comparison leaves equally near walls to the
            // one that comes first in measurement order.
            if (d <= candidate.band && d < best_wall_distance) {
                best_wall_distance = d;
                best_wall = &m;
            }
        }
    }
    // A facade goes first even when the point lies exactly on a wall's line.
    if (best_facade != nullptr)
        return best_facade->measurement->id;
    if (best_wall != nullptr)
        return best_wall->id;
    return std::nullopt;
}

Candidate make_candidate(const ProjectState& state, const Measurement& m)
{
    Candidate candidate{&m, kNoArea, 0.0};
    const double scale = scale_for(state._pdf_state, m.pdf_path);
    if (is_facade(m)) {
        candidate.area = facade_sort_area(m, scale);
    } else {
        const bool has_item = m.item_idx >= 0 && static_cast<std::size_t>(m.item_idx) < state.items.size();
        // A wall whose item index is out of range passes null and gets the default thickness.
        candidate.band =
            opening_wall_band(has_item ? &state.items[static_cast<std::size_t>(m.item_idx)] : nullptr, scale);
    }
    return candidate;
}

} // namespace

double opening_wall_band(const Item* wall_item, double scale)
{
    // Without a usable scale a thickness in metres cannot be turned into scene units, so a fixed
    // band applies. The negated test also catches NaN.
    if (!(std::isfinite(scale) && scale > 0.0))
        return 8.0;
    const double width = wall_item != nullptr ? item_visuals::wall_footprint_thickness_m(*wall_item) : 0.0;
    // The lower limit keeps thin walls within reach on small scales: 0.3 m at scale 50 gives 15
    // units, at scale 4 it gives 1.2 and is raised to 2.
    return std::max(2.0, (width > 0.0 ? width : kOpeningWallBandM) * scale);
}

std::optional<int> nearest_wall_for_opening(const ProjectState& state, const QString& pdf_path,
                                            int page_index, const Point& pt)
{
    std::vector<Candidate> candidates;
    for (const Measurement& m : state.measurements) {
        if (m.page_index == page_index && m.pdf_path == pdf_path && is_parent_candidate(m))
            candidates.push_back(make_candidate(state, m));
    }
    return parent_among(candidates, pt);
}

struct OpeningParentSearch::Pages
{
    std::map<std::pair<QString, int>, std::vector<Candidate>> by_page;
};

// Gathering waits for the first parent_of, so a search that is never asked costs no scan.
OpeningParentSearch::OpeningParentSearch(const ProjectState& state)
    : state_(state)
{
}

// Defaulted here, below the full definition of Pages, which a unique_ptr must see to delete one.
OpeningParentSearch::~OpeningParentSearch() = default;

std::optional<int> OpeningParentSearch::parent_of(const QString& pdf_path, int page_index, const Point& pt)
{
    if (!pages_) {
        // The candidates of each page once, in measurement order, rather than a scan of the whole
        // project per opening.
        auto gathered = std::make_unique<Pages>();
        for (const Measurement& m : state_.measurements) {
            if (is_parent_candidate(m))
                gathered->by_page[{m.pdf_path, m.page_index}].push_back(make_candidate(state_, m));
        }
        // Stored only once complete, so an exception midway leaves nothing half-filled and the
        // next call starts afresh. Later changes to walls, items or scales are not picked up; they
        // need a new search.
        pages_ = std::move(gathered);
    }
    // Looked up with find, as operator[] would add an empty entry for each page without
    // candidates.
    const auto page = pages_->by_page.find({pdf_path, page_index});
    if (page == pages_->by_page.end())
        return std::nullopt;
    return parent_among(page->second, pt);
}

OpeningRelinkResult refresh_opening_links(ProjectState& state)
{
    OpeningRelinkResult result;
    bool any_parent = false;
    for (const Measurement& m : state.measurements) {
        // The exclude flag is not looked at here, so a project whose walls are all excluded still
        // goes through the relinking, and its openings lose their links.
        if ((is_wall(m) || is_facade(m)) && m.points.size() >= 2) {
            any_parent = true;
            break;
        }
    }
    // With no wall or facade at all, existing links and the dirty flag stay untouched and
    // `relinked` is not set.
    if (!any_parent)
        return result;

    // Only the openings' links are written below, so the candidates stay as they were gathered.
    OpeningParentSearch parents(state);
    for (Measurement& opening : state.measurements) {
        if (opening.opening_kind.isEmpty() || opening.points.empty())
            continue;
        const std::optional<int> parent =
            parents.parent_of(opening.pdf_path, opening.page_index, opening.points.front());
        // Both the old and the new parent are reported, even when they are the same; the old one
        // must be read before the link is overwritten.
        if (opening.opening_link_mid)
            result.parent_ids.insert(*opening.opening_link_mid);
        if (parent)
            result.parent_ids.insert(*parent);
        // Only a real change is written and counted; two empty links are equal.
        if (opening.opening_link_mid != parent) {
            opening.opening_link_mid = parent;
            ++result.changed;
        }
    }
    state._opening_links_dirty = false;
    result.relinked = true;
    return result;
}

} // namespace kelvoran
