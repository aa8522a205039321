#pragma once
// Which measurement a point on the plan means, on plain values: the point-in-polygon test with
// holes, the focus filter of isolated items and of a finish-overlap review, and the pick by layer
// priority (markers before cut-outs before lines before areas; the nearest or smallest first).

#include <QString>

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// The part of the window's state a pick reads.
struct PickScope
{
    QString pdf_path;
    int page_index = 0;
    std::set<int> hidden_items;
    // The isolated item indices (the single index included); empty when none is isolated.
    std::set<int> isolated_items;
    // The measurement ids under a finish-overlap review; empty when none runs.
    std::set<int> review_ids;
    // The scene units that kScreenPickPx screen pixels span at the view's zoom; 0 without a view.
    // No reach of a line or a marker is shorter, so a click beside a line picks it at every zoom.
    double screen_reach = 0.0;
};

inline constexpr double kLinePickTolerance = 6.0;
// Below this many screen pixels a user cannot aim; the scene-unit reaches give way to it when the
// view is zoomed out so far that they shrink under it.
inline constexpr double kScreenPickPx = 5.0;

// The scene units that kScreenPickPx pixels span at a view scale (pixels per scene unit); 0 for a
// scale that is not a finite positive number.
double screen_pick_reach(double view_scale);
// The reach a pick uses: the larger of the scene units given and the scope's screen reach.
double pick_reach(double scene_units, const PickScope& scope);

// Inside the outline (its boundary included) and in none of its holes of three points or more (a
// hole's boundary counts as outside).
bool measurement_contains_point(const Measurement& measurement, const Point& point);

// Whether the focus filter lets the measurement be picked.
bool selectable_in_focus(const Measurement& measurement, const PickScope& scope);

// Which measurements a pick may answer beyond the scope's rules; empty admits every one.
using PickAdmit = std::function<bool(const Measurement&)>;

// The measurements of one page by where they lie, so that a pick looks only at those within reach
// of the point. It answers as the plain scan does while the measurements it was built from keep
// their number, storage, types, pages and outer points (holes, values, links and items may change).
class PickIndex
{
public:
    PickIndex(const std::vector<Measurement>& measurements, const QString& pdf_path, int page_index);

    // Whether it was built for that page of those measurements, as far as can be told without
    // reading them all: the same list storage and length.
    bool built_for(const std::vector<Measurement>& measurements, const QString& pdf_path,
                   int page_index) const;
    // The positions in the list of the page's measurements that may lie within reach of the finite
    // point, ascending; extra_reach widens every reach by that many scene units.
    void near(const Point& point, std::vector<std::size_t>& out, double extra_reach = 0.0) const;

private:
    const Measurement* storage_ = nullptr;
    std::size_t count_ = 0;
    QString pdf_path_;
    int page_index_ = 0;
    // The grid over the reach of every box: cells_x by cells_y cells from (x0, y0), each listing the
    // positions whose reach it meets, in ascending order; cell_start has one more entry than cells.
    double x0_ = 0.0, y0_ = 0.0, cell_w_ = 1.0, cell_h_ = 1.0;
    int cells_x_ = 0, cells_y_ = 0;
    std::vector<std::uint32_t> cell_start_;
    std::vector<std::uint32_t> cell_entries_;
    // Measurements of the page with a coordinate that is not a number: looked at for every point.
    std::vector<std::size_t> unplaced_;
};

// The id of the measurement picked at the point by layer priority, or none.
std::optional<int> measurement_at_point(const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items, const PickScope& scope,
                                        const Point& point, const PickAdmit& admit = {});
// The same answer, looking only at what the index has near the point when it was built for the
// scope's page of those measurements (otherwise, or for a point that is not finite, at all of them).
std::optional<int> measurement_at_point(const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items, const PickScope& scope,
                                        const Point& point, const PickIndex& index,
                                        const PickAdmit& admit = {});

// The (rank, metric) a pick gives the measurement at the point: 0 marker, 1 cut-out, 2 line, 3
// area, with the distance or the area; none when the point does not pick it.
std::optional<std::pair<int, double>> measurement_pick_rank(const Measurement& measurement,
                                                            const std::vector<Item>& items,
                                                            const PickScope& scope, const Point& point);

// While a review runs or items are isolated only some measurements can be picked.
bool focus_filter_active(const PickScope& scope);

// A graphic collected under the point, as its data slots tag it: owner (slot 0, a measurement id or
// a role word), part (slot 2); label stands for a label group (a label's child maps to its group).
// of_picked: the graphic is one of the picked measurement's registered graphics.
struct GraphicUnderPoint
{
    QString owner;
    bool label = false;
    QString part;
    bool of_picked = false;
};

// Which graphic item_at answers: one of those collected, the picked measurement's first non-label
// graphic wherever it lies, or none.
struct ItemAtChoice
{
    enum class Kind { None, Collected, PickedFirstGraphic };
    Kind kind = Kind::None;
    std::size_t index = 0;
    friend bool operator==(const ItemAtChoice&, const ItemAtChoice&) = default;
};

// The graphic under the point: the picked measurement's own graphic under the point first, else its
// first non-label graphic (when it has one); otherwise the topmost collected graphic the focus filter
// leaves (label groups of pickable measurements, pickable measurements' graphics, and graphics of no
// measurement unless the filter is active; outlines, dimensions, wall footprints and hole outlines
// never). collected is topmost first.
ItemAtChoice item_at(const std::vector<GraphicUnderPoint>& collected, std::optional<int> picked_id,
                     bool picked_has_graphic, const std::vector<Measurement>& measurements,
                     const PickScope& scope);

// The linked Area item of a Cut-out item: the other Area item with the same link, else the first
// other Area item of the same name with sub-components, which then shares a new link (new_link makes
// it) with the cut-out item. Writes only that link.
std::optional<std::size_t> linked_area_item_for_cutout(std::vector<Item>& items, int cutout_item_index,
                                                       const std::function<QString()>& new_link);
// "cutout-area-{ms since the epoch}-{1000..9999}".
QString make_cutout_area_link_id();

// The Area measurement made from the same polygon as a cut-out (its linked item's, on its page, with
// points matching within 1.5 units), as an index into measurements.
std::optional<std::size_t> linked_area_measurement_for_cutout(const std::vector<Measurement>& measurements,
                                                              std::vector<Item>& items,
                                                              std::size_t cutout_index,
                                                              const std::function<QString()>& new_link);

// The measurement an action aimed at id acts on: a cut-out's Area twin when it has one, else the
// measurement itself; none when no measurement has the id.
std::optional<std::size_t> primary_measurement_for_action(const std::vector<Measurement>& measurements,
                                                          std::vector<Item>& items, int id,
                                                          const std::function<QString()>& new_link);

// The nearest Linear or Wall measurement of the page within the tolerance (or the scope's screen
// reach when that is larger), hidden items aside; the focus filter does not apply (a caller that wants it
// admits only what passes). On equal distances the later one in the list.
std::optional<int> linear_measurement_near_point(const std::vector<Measurement>& measurements,
                                                 const PickScope& scope, const Point& point,
                                                 double tolerance = kLinePickTolerance,
                                                 const PickAdmit& admit = {});

} // namespace kelvoran
