/*
 * Finds finish layers that lie on or cross one another and formats a row of text for a find.
 * Layers are grouped by folded item name, PDF and page, sorted by id, and each is held against the
 * segments of the layers before it, so a pair is tested once and reported on the later layer.
 * Those earlier segments come from a grid or from a plain growing list, as the lookup argument
 * selects, and both feed the same two tests. The search needs finite points and a positive scale,
 * which the grouping function ensures before it starts.
 */
#include "kelvoran/finishes/finish_overlaps.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvoran::finishes {

namespace {

// An empty list passes, so the caller has to check the number of points as well.
bool finite_points(const PointList& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Every segment of one group's layers, in the order of the layers, with the cells of a square grid
// over the group's extent that each of them lies in (one flat list per cell, ascending). The
// segments accepted before a layer are exactly those numbered below its first one, so each cell's
// list is read up to that number. A layer is held only against the segments of the cells its own
// segments, grown by the widest reach of the overlap and crossing tests, lie in: both tests look no
// further than that, and their results do not depend on the order of the segments they are given,
// so the answers are the walk's.
class SegmentGrid
{
public:
    SegmentGrid(std::vector<AcceptedSegment> segments, double reach)
        : segments_(std::move(segments))
        , reach_(reach)
    {
        // With no segments these start values remain, the extents below fall back to 1.0 and the
        // grid has a single cell.
        double max_x = -INFINITY, max_y = -INFINITY;
        min_x_ = INFINITY;
        min_y_ = INFINITY;
        for (const AcceptedSegment& s : segments_) {
            min_x_ = std::min({min_x_, s.start.x, s.end.x});
            min_y_ = std::min({min_y_, s.start.y, s.end.y});
            max_x = std::max({max_x, s.start.x, s.end.x});
            max_y = std::max({max_y, s.start.y, s.end.y});
        }
        // The minimum of 1.0 keeps a group of purely horizontal or vertical lines from having an
        // extent of zero.
        const double w = std::max(max_x - min_x_, 1.0);
        const double h = std::max(max_y - min_y_, 1.0);
        // About one cell per segment, none narrower than twice the reach.
        cell_ = std::max({2.0 * reach,
                          std::sqrt(w * h / static_cast<double>(std::max<std::size_t>(segments_.size(), 1))),
                          std::max(w, h) / kMaxCellsPerSide});
        // The added 1 gives points on the far edge a cell of their own. For 200 segments over 2000
        // x 1000 px and a reach of 9, the cell is sqrt(2000000 / 200) = 100 px, which makes 21
        // columns and 11 rows.
        columns_ = static_cast<int>(std::min(kMaxCellsPerSide, std::floor(w / cell_) + 1.0));
        rows_ = static_cast<int>(std::min(kMaxCellsPerSide, std::floor(h / cell_) + 1.0));
        const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
        // Counted, then filled in segment order: each cell's list comes out ascending.
        starts_.assign(cells + 1, 0);
        // Counts go one slot to the right, so the running sum leaves the first entry of cell c in
        // starts_[c] and its end in starts_[c + 1]. Counts of 2, 0 and 3 become 0, 2, 2, 5.
        for (const AcceptedSegment& s : segments_)
            for_cells(range(s.start, s.end, 0.0), [this](std::size_t cell) { ++starts_[cell + 1]; });
        for (std::size_t c = 0; c < cells; ++c)
            starts_[c + 1] += starts_[c];
        entries_.resize(starts_[cells]);
        // A copy serves as the write positions, because starts_ itself must keep the cell
        // boundaries for near().
        std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
        for (std::size_t index = 0; index < segments_.size(); ++index) {
            const AcceptedSegment& s = segments_[index];
            for_cells(range(s.start, s.end, 0.0),
                      [&](std::size_t cell) { entries_[fill[cell]++] = static_cast<int>(index); });
        }
        stamps_.assign(segments_.size(), 0);
    }

    // The segments numbered below `limit` near any segment of the polyline, in segment order.
    const std::vector<AcceptedSegment>& near(const PointList& points, std::size_t limit)
    {
        // A new stamp per query makes all earlier marks stale at once, without clearing the array.
        // Marks start at 0 and the first query uses 1, so nothing counts as seen too early.
        ++stamp_;
        found_.clear();
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            for_cells(range(points[i], points[i + 1], reach_), [&](std::size_t cell) {
                for (std::size_t e = starts_[cell]; e < starts_[cell + 1]; ++e) {
                    const int index = entries_[e];
                    // The list is ascending, so the rest of this cell belongs to the layer itself
                    // or to later ones.
                    if (static_cast<std::size_t>(index) >= limit)
                        break;
                    // A long segment is listed in several cells, and the cells of neighbouring
                    // polyline segments overlap; the mark lets it in once.
                    int& seen = stamps_[static_cast<std::size_t>(index)];
                    if (seen != stamp_) {
                        seen = stamp_;
                        found_.push_back(index);
                    }
                }
            });
        }
        // Hits arrive cell by cell, so sorting restores the segment order.
        std::sort(found_.begin(), found_.end());
        picked_.clear();
        for (int index : found_) {
            const AcceptedSegment& segment = segments_[static_cast<std::size_t>(index)];
            // Sharing a cell says little when cells are much wider than the reach; the box test
            // drops those distant segments before the costlier tests run.
            if (near_any(segment, points))
                picked_.push_back(segment);
        }
        // The result is a buffer of the grid that the next call overwrites, so a caller must
        // finish with it first.
        return picked_;
    }

private:
    // A group spread over a vast page gets coarser cells rather than more of them.
    static constexpr double kMaxCellsPerSide = 1024.0;

    // Cell indices with both ends included.
    struct CellRange
    {
        int x0, y0, x1, y1;
    };

    // Whether the segment's box meets the box of a segment of the polyline grown by the reach: a
    // segment that does not can neither lie on the polyline nor cross or touch it.
    bool near_any(const AcceptedSegment& segment, const PointList& points) const
    {
        const double sx0 = std::min(segment.start.x, segment.end.x);
        const double sx1 = std::max(segment.start.x, segment.end.x);
        const double sy0 = std::min(segment.start.y, segment.end.y);
        const double sy1 = std::max(segment.start.y, segment.end.y);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const Point& a = points[i];
            const Point& b = points[i + 1];
            // Boxes that merely touch count as meeting, so a segment exactly at the reach is kept.
            if (std::min(a.x, b.x) - reach_ <= sx1 && std::max(a.x, b.x) + reach_ >= sx0 &&
                std::min(a.y, b.y) - reach_ <= sy1 && std::max(a.y, b.y) + reach_ >= sy0)
                return true;
        }
        return false;
    }

    template <class Fn> void for_cells(const CellRange& r, Fn&& fn) const
    {
        for (int cy = r.y0; cy <= r.y1; ++cy) {
            for (int cx = r.x0; cx <= r.x1; ++cx)
                fn(static_cast<std::size_t>(cy) * static_cast<std::size_t>(columns_) +
                   static_cast<std::size_t>(cx));
        }
    }

    // Clamping happens on the double, before the cast, so a far-off coordinate cannot overflow the
    // int. Positions outside the grid land in its edge cells: -0.3 floors to -1 and becomes 0.
    static int clamp_cell(double v, int count)
    {
        return static_cast<int>(std::clamp(std::floor(v), 0.0, static_cast<double>(count - 1)));
    }

    // Segments are stored with a grow of 0 and looked up with the full reach; growing one side is
    // enough to bring near pairs into a common cell.
    CellRange range(const Point& a, const Point& b, double grow) const
    {
        return {clamp_cell((std::min(a.x, b.x) - grow - min_x_) / cell_, columns_),
                clamp_cell((std::min(a.y, b.y) - grow - min_y_) / cell_, rows_),
                clamp_cell((std::max(a.x, b.x) + grow - min_x_) / cell_, columns_),
                clamp_cell((std::max(a.y, b.y) + grow - min_y_) / cell_, rows_)};
    }

    std::vector<AcceptedSegment> segments_;
    double reach_;
    double min_x_ = 0.0;
    double min_y_ = 0.0;
    double cell_ = 1.0;
    int columns_ = 1;
    int rows_ = 1;
    // Cell c owns entries_[starts_[c]] up to, but not including, entries_[starts_[c + 1]]. The
    // entries are indices into segments_, which therefore must not be reordered after
    // construction.
    std::vector<std::size_t> starts_;
    std::vector<int> entries_;
    // For each segment, the stamp of the last query that found it.
    std::vector<int> stamps_;
    int stamp_ = 0;
    std::vector<int> found_;
    std::vector<AcceptedSegment> picked_;
};

// Layers of one folded name on one page. The pointers lead into the caller's measurements, which
// must stay in place during the search.
struct Group
{
    QString folded_name;
    QString pdf_path;
    int page_index = 0;
    std::vector<const Measurement*> layers;
};

// Adds at most one issue per layer to out. The layers must come sorted by id, each with two or
// more finite points. The reach follows the scale but has a floor: at 50 px per metre it is 8 + 1
// = 9 px, at 200 it is 16 + 1 = 17 px.
void search_group(const Group& group, const std::vector<Item>& items, double pxpm, double threshold,
                  OverlapLookup lookup, std::vector<FinishOverlapIssue>& out)
{
    // The widest reach of the two tests (the crossing test's end-point distance, the overlap
    // test's distance from the line), with a margin for rounding.
    const double reach = std::max({3.0, std::min(0.06 * pxpm, 6.0), 0.08 * pxpm, 8.0}) + 1.0;
    std::vector<AcceptedSegment> all;
    std::vector<std::size_t> first_segment;
    for (const Measurement* m : group.layers) {
        // The number of a layer's first segment is also the count of segments before it. Layers of
        // 3 and 2 points have 2 and 1 segments, so their first numbers are 0 and 2.
        first_segment.push_back(all.size());
        for (std::size_t i = 0; i + 1 < m->points.size(); ++i)
            all.push_back({m->points[i], m->points[i + 1], m->id});
    }
    // Only the chosen lookup receives the segments; the other one is built empty and is not
    // queried.
    const std::vector<AcceptedSegment> walk_all =
        lookup == OverlapLookup::Walk ? all : std::vector<AcceptedSegment>{};
    SegmentGrid grid(lookup == OverlapLookup::Grid ? std::move(all) : std::vector<AcceptedSegment>{}, reach);
    std::vector<AcceptedSegment> walked;
    std::size_t at = 0;
    for (const Measurement* m : group.layers) {
        const std::size_t limit = first_segment[at++];
        // The list grows by the slice between its present size and the limit, so it holds the
        // earlier layers but not yet the layer under test.
        if (lookup == OverlapLookup::Walk)
            walked.insert(walked.end(), walk_all.begin() + static_cast<std::ptrdiff_t>(walked.size()),
                          walk_all.begin() + static_cast<std::ptrdiff_t>(limit));
        const std::vector<AcceptedSegment>& against =
            lookup == OverlapLookup::Grid ? grid.near(m->points, limit) : walked;
        const OverlapRatio overlap = polyline_overlap_ratio_with_hits(m->points, against, pxpm);
        std::vector<int> conflicts;
        // Crossings are sought only when the overlap test names no layer. Hits with a ratio below
        // the threshold therefore yield no issue.
        if (overlap.hits.empty())
            conflicts = polyline_conflict_hit_ids(m->points, against, pxpm);
        const bool issue = (overlap.ratio >= threshold && !overlap.hits.empty()) || !conflicts.empty();
        if (issue && m->item_idx >= 0 && static_cast<std::size_t>(m->item_idx) < items.size()) {
            FinishOverlapIssue found;
            found.measurement_id = m->id;
            if (!overlap.hits.empty()) {
                found.issue_kind = QStringLiteral("overlap");
                found.overlap_ids = overlap.hits;
                found.ratio = overlap.ratio;
            } else {
                found.issue_kind = QStringLiteral("crossing");
                found.overlap_ids = conflicts;
                // A crossing has no measured share; the row text prints the word in place of this
                // ratio.
                found.ratio = 1.0;
            }
            found.item_name = items[static_cast<std::size_t>(m->item_idx)].name;
            found.pdf_path = m->pdf_path;
            found.page_index = m->page_index;
            out.push_back(std::move(found));
        }
    }
}

} // namespace

// The index is checked before items is read, so a measurement without a valid item simply does not
// count as a layer.
bool is_checked_finish_layer(const std::vector<Item>& items, const Measurement& m)
{
    if (m.typ != QLatin1String("Wall") || m.item_idx < 0 ||
        static_cast<std::size_t>(m.item_idx) >= items.size())
        return false;
    return items[static_cast<std::size_t>(m.item_idx)].wall_draw_mode == QLatin1String("finish_layer");
}

// Items without layers have no entry in the map. Layers are counted before any check of points or
// scale, so the sum can exceed the number actually compared.
std::map<int, int> finish_layer_counts_by_item(const std::vector<Item>& items,
                                               const std::vector<Measurement>& measurements)
{
    std::map<int, int> counts;
    for (const Measurement& m : measurements) {
        if (is_checked_finish_layer(items, m))
            ++counts[m.item_idx];
    }
    return counts;
}

// Issues come out group by group, in the order in which the groups first appear among the
// measurements, and by id within a group. An empty item_indices means no restriction; otherwise
// layers of other items are neither reported nor compared against.
std::vector<FinishOverlapIssue>
find_finish_layer_overlap_issues(const std::vector<Item>& items, const std::vector<Measurement>& measurements,
                                 const std::function<double(const QString&)>& scale_of, double threshold,
                                 const std::set<int>& item_indices, OverlapLookup lookup)
{
    // The group name of each item, folded once.
    std::vector<QString> folded(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        folded[i] = casefold(items[i].name.trimmed());
    std::vector<Group> groups;
    std::map<std::tuple<QString, QString, int>, std::size_t> group_of;
    for (const Measurement& m : measurements) {
        if (!is_checked_finish_layer(items, m))
            continue;
        if (!item_indices.empty() && item_indices.count(m.item_idx) == 0)
            continue;
        const QString& name = folded[static_cast<std::size_t>(m.item_idx)];
        // Without this, unnamed items would all fall into one group and be compared with each
        // other.
        if (name.isEmpty())
            continue;
        // Different items can share a group: " Plaster " and "plaster" give the same folded name.
        const auto key = std::make_tuple(name, m.pdf_path, m.page_index);
        // The map keeps positions, not pointers, because groups may reallocate as it grows. For a
        // known key emplace changes nothing and returns the existing position.
        auto [it, added] = group_of.emplace(key, groups.size());
        if (added)
            groups.push_back({name, m.pdf_path, m.page_index, {}});
        groups[it->second].layers.push_back(&m);
    }
    std::vector<FinishOverlapIssue> issues;
    for (Group& group : groups) {
        if (group.layers.size() < 2)
            continue;
        // An empty scale_of counts as no scale, and the group is skipped, since the reach and both
        // tests depend on it.
        const double pxpm = scale_of ? scale_of(group.pdf_path) : 0.0;
        if (!(pxpm > 0.0) || !std::isfinite(pxpm))
            continue;
        // A NaN or infinite coordinate would spoil the grid's extent and the cast to a cell index.
        // Removal can leave a single layer, hence the second size check.
        std::erase_if(group.layers,
                      [](const Measurement* m) { return m->points.size() < 2 || !finite_points(m->points); });
        if (group.layers.size() < 2)
            continue;
        // The order decides which layer of a pair carries the issue: the one with the higher id.
        // Equal ids keep the order of the measurements.
        std::stable_sort(group.layers.begin(), group.layers.end(),
                         [](const Measurement* a, const Measurement* b) { return a->id < b->id; });
        search_group(group, items, pxpm, threshold, lookup, issues);
    }
    return issues;
}

QString finish_overlap_row_text(const FinishOverlapIssue& issue, const QString& pdf_name)
{
    QStringList ids;
    // At most four ids are listed, which keeps the row short.
    for (std::size_t i = 0; i < issue.overlap_ids.size() && i < 4; ++i)
        ids << QString::number(issue.overlap_ids[i]);
    // The share is rounded to a whole percent: 0.456 is shown as 46%.
    const QString kind = issue.issue_kind == QLatin1String("crossing")
                             ? QStringLiteral("crossing")
                             : QString::number(issue.ratio * 100.0, 'f', 0) + QStringLiteral("%");
    QString shown = pdf_name;
    if (shown.isEmpty()) {
        const QString& key = issue.pdf_path;
        // Either kind of slash may separate the path, so the later one wins. If neither occurs
        // both searches give -1 and the whole path is shown.
        const qsizetype cut = std::max(key.lastIndexOf(QLatin1Char('/')), key.lastIndexOf(QLatin1Char('\\')));
        shown = cut >= 0 ? key.mid(cut + 1) : key;
    }
    // Page indices start at 0, the page number shown at 1.
    return QStringLiteral("%1 | mid %2 overlaps %3 | %4 | %5 p.%6")
        .arg(issue.item_name)
        .arg(issue.measurement_id)
        .arg(ids.join(QStringLiteral(", ")), kind, shown)
        .arg(issue.page_index + 1);
}

} // namespace kelvoran::finishes
