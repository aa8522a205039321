#pragma once
// A new phase outline against the phases already on its page (the existing ones win), and the
// shares of earthworks inside phases. Earthwork shares skip the level marks and hold the sum over
// a group of phases to 1, so that two overlapping phases of one name never count a pipe twice.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/phase_record.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct PhaseOutline
{
    // The outline to store: the drawn points, or the largest uncovered piece's outer ring.
    PointList points;
    // Part of the drawn outline lay under existing phases.
    bool clipped = false;
    // The drawn outline encloses no area at all (a line drawn back and forth, three points on one
    // line): nothing is covered, there is simply nothing to make a phase of.
    bool no_area = false;
};

// The outline of a phase drawn on (pdf_key, page_index): minus the union of the other phases of
// that page, hidden ones included; holes dropped, smaller pieces discarded. Fewer than three points
// come back unchanged; a piece of 1e-06 square scene units or less counts as nothing left. A
// failure of the geometry keeps the drawn points.
PhaseOutline _phase_points_without_overlap(const PointList& points, const std::vector<Phase>& phases,
                                           const QString& pdf_key, int page_index);

// The share of one earthwork inside a phase shape, 0 to 1: pipes and cables by length, the other
// kinds by the area of their footprint (earthwork_shape), else their plain outline made valid; 0
// for a null shape, too few points, no length or area, or a failure.
double _phase_ratio_for_earthwork(const EarthworkMeasurement& earthwork, const std::optional<Shape>& shape);

// Earthwork id to its share inside the phases whose ids are given (one phase, or every phase of a
// group), only shares above 0, each at most 1. Level marks, earthworks of other pages and negative
// ids are skipped.
std::map<int, double> _earthwork_ratios_for_phase_ids(const std::vector<Phase>& phases,
                                                      const std::vector<EarthworkMeasurement>& earthworks,
                                                      const std::set<int>& phase_ids);

} // namespace kelvoran
