#pragma once
// Earthwork quantities: depths from the entered values, level-based volumes sampled on a grid over
// the pages' level models, the gross volume of an excavation with working space and side slopes,
// overlap volumes, the net deduction, and the recalculation that writes them into the record.
// Quantities are metres, square metres and cubic metres, never rounded here.

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_services.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/quantities/sub_component.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvoran {

// The depth of a stripping, excavation or fill from its levels when no depth above 0 is given.
double earthwork_depth_from_values(const QString& kind, double depth, double existing_level,
                                   double planned_level);
// What the side form's depth field shows for the earthwork's depth mode.
double earthwork_depth_value_for_ui(const EarthworkMeasurement& earthwork);
double earthwork_excavation_gross_volume(const EarthworkMeasurement& earthwork, double pxpm, double depth,
                                         double extra_offset_m = 0.0);
double earthwork_selected_slope_volume_m3(double edge_length_m, double depth, double slope_run_m);
double earthwork_selected_slope_corner_volume_m3(const EarthworkMeasurement& earthwork, double depth,
                                                 double slope_run_m);
double earthwork_average_depth(const EarthworkMeasurement& earthwork, double area_m2);

// The known depth modes, else "manual".
QString earthwork_depth_mode(const EarthworkMeasurement& earthwork);
bool earthwork_level_depth_mode(const EarthworkMeasurement& earthwork);

struct DepthVolume
{
    double volume = 0.0;
    double average_depth = 0.0;
    double sampled_area = 0.0;
};

struct LevelSummary
{
    double existing = 0.0;
    double bottom = 0.0;
    double depth = 0.0;
    int samples = 0;
};

// The cells of the sampling grid over a footprint whose centres lie strictly inside it: the cell
// area in m² and each centre, in rows from the top of the bounds.
struct SampleGrid
{
    double cell_area_m2 = 0.0;
    std::vector<Point> centres;
};
SampleGrid earthwork_sample_grid(const Shape& footprint, double pxpm, double target_m = 1.0,
                                 double min_px = 8.0, double max_cells = 180.0, double min_cells = 12.0);

// Level models kept from one calculator to the next, per page and kind, with the marks each was
// built from: a model is built again only when its page's marks of that kind changed.
struct EarthworkLevelModelStore
{
    struct Model
    {
        std::size_t marks_key = 0;
        std::shared_ptr<const LevelIndex> index;
    };
    std::map<std::tuple<QString, int, QString>, Model> models;
};

// Shapes and overlap areas kept from one calculator to the next, by earthwork id, each with a key of
// the inputs it was made from: after an edit of a few earthworks the widened outlines and overlaps
// of the rest are not made again. A net excavation whose neighbour moved computes again only its
// overlap with that neighbour.
struct EarthworkShapeStore
{
    struct Widened
    {
        bool made = false;
        std::size_t key = 0;
        std::optional<Shape> shape;
        std::optional<ShapeBounds> bounds;
    };
    // The area in m² that a net excavation's widened outline shares with one other's footprint.
    struct Overlap
    {
        int other = 0;
        std::size_t own_key = 0;
        std::size_t other_key = 0;
        double area = 0.0;
    };
    std::unordered_map<int, Widened> widened;
    // By the net excavation's id, in the order of the others' ids.
    std::unordered_map<int, std::vector<Overlap>> overlaps;
    // Drops what belongs to earthworks no longer listed.
    void keep_only(const std::unordered_set<int>& ids);
};

// Whether an excavation's level summary reads the page's marks: its depth set by a bottom level or
// below the planned level. The summary is empty for any other.
bool earthwork_has_level_summary(const EarthworkMeasurement& earthwork);

// The calculations over one list of earthworks, with their PDFs' scales. Level models are built
// once per page and kind and kept while the calculator lives: make a new one when marks change.
class EarthworkCalculator
{
public:
    EarthworkCalculator(const std::vector<EarthworkMeasurement>& earthworks,
                        std::function<double(const QString&)> scale_of,
                        QString unit_system = QStringLiteral("metric"));

    const std::vector<EarthworkMeasurement>& earthworks() const { return earthworks_; }
    double scale(const EarthworkMeasurement& earthwork) const;
    const QString& unit_system() const { return unit_system_; }

    // (x, y, level) of every mark of that kind on the page, in list order; marks whose position
    // or level is not a finite number are left out.
    std::vector<LevelPoint> level_points(const QString& pdf_path, int page_index, const QString& kind) const;
    // The page's level surface of that kind; null without marks.
    const LevelIndex* level_index(const QString& pdf_path, int page_index, const QString& kind) const;
    // Takes level models from the store while their marks are the same, and leaves new ones there.
    void share_level_models(EarthworkLevelModelStore* store) { shared_levels_ = store; }
    // Takes widened outlines and overlap areas from the store while their inputs are the same, and
    // leaves new ones there.
    void share_shapes(EarthworkShapeStore* store) { shared_shapes_ = store; }
    // earthwork_calculation_shape of the earthwork, made once while its inputs stay the same.
    const std::optional<Shape>& calculation_shape(const EarthworkMeasurement& earthwork) const;
    // Its bounds; empty without the shape.
    const std::optional<ShapeBounds>& calculation_bounds(const EarthworkMeasurement& earthwork) const;

    FormationVolumes surface_volume(const EarthworkMeasurement& earthwork) const;
    FormationVolumes formation_volume(const EarthworkMeasurement& earthwork,
                                      double build_up_thickness = 0.0) const;
    DepthVolume excavation_depth_volume(const EarthworkMeasurement& earthwork) const;
    std::optional<LevelSummary> excavation_level_summary(const EarthworkMeasurement& earthwork) const;
    double excavation_gross_volume(const EarthworkMeasurement& earthwork, double depth,
                                   double extra_offset_m = 0.0) const;
    double selected_slope_volume(const EarthworkMeasurement& earthwork, double depth,
                                 double slope_run_m) const;
    double average_depth(const EarthworkMeasurement& earthwork) const;
    double overlap_volume_m3(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                             double a_offset_m = 0.0, double b_offset_m = 0.0,
                             const QString& depth_source = QStringLiteral("b"),
                             bool a_calculation_shape = false, bool b_calculation_shape = false) const;

    // Writes `value`, `deducted`, `depth` (where derived), `depth_from_levels`,
    // `slope_backfill_value` and, for lines and roads, `unit`. The earthwork may be one of the
    // calculator's list. Returns the gross volume the deduction is taken from (0 for lines, roads
    // and marks).
    double recalculate_earthwork(EarthworkMeasurement& earthwork) const;
    // The recalculation of a net excavation whose own inputs are those its gross volume was
    // computed from: only what the others take away, and what follows from it, is worked out.
    void recalculate_deduction(EarthworkMeasurement& earthwork, double gross) const;

    // How deep a road with formation rows digs into ("excavation") or builds up over ("fill") the
    // ground on average, in metres; empty for anything else.
    std::map<QString, double> road_effects(const EarthworkMeasurement& road) const;
    // What the other earthworks take away from one sub-row of the earthwork under a deduction mode:
    // "stripping", "excavation" and "fill" to a positive amount in the row's own unit.
    std::map<QString, double> net_deduction_breakdown(const EarthworkMeasurement& earthwork,
                                                      const SubComponent& row, const QString& mode) const;

private:
    using LevelKey = std::tuple<QString, int, QString>;
    // The surface models of step 6: the page's marks, else the record's own constant level.
    std::pair<std::shared_ptr<const LevelIndex>, std::shared_ptr<const LevelIndex>>
    excavation_models(const EarthworkMeasurement& earthwork) const;
    FormationVolumes cut_and_fill(const EarthworkMeasurement& earthwork, double lowering) const;
    double net_deduction(const EarthworkMeasurement& earthwork) const;
    // The deduction from the gross volume and the slope backfill: the end of a recalculation.
    void take_deduction(EarthworkMeasurement& earthwork, const QString& kind, double gross) const;
    LevelKey key_of(const QString& pdf_path, int page_index, const QString& kind) const;
    // The model of those marks, from the store while they are the same as its, into levels_.
    void keep_level_model(const LevelKey& key, const std::vector<LevelPoint>& points) const;
    std::optional<std::size_t> position_of(const EarthworkMeasurement& earthwork) const;

    const std::vector<EarthworkMeasurement>& earthworks_;
    std::function<double(const QString&)> scale_of_;
    QString unit_system_;
    std::map<QString, double> compute_road_effects(const EarthworkMeasurement& road) const;

    struct RoadEffects
    {
        PointList points;
        std::vector<Json> rows;
        QString pdf_path;
        int page_index = 0;
        std::map<QString, double> effects;
    };
    mutable std::map<LevelKey, std::shared_ptr<const LevelIndex>> levels_;
    EarthworkLevelModelStore* shared_levels_ = nullptr;
    // The widened outline and its bounds, from the store.
    const EarthworkShapeStore::Widened& widened(const EarthworkMeasurement& earthwork) const;
    EarthworkShapeStore& shapes() const { return shared_shapes_ != nullptr ? *shared_shapes_ : own_shapes_; }
    EarthworkShapeStore* shared_shapes_ = nullptr;
    mutable EarthworkShapeStore own_shapes_;
    mutable std::map<int, RoadEffects> road_effects_;
    // The list's kinds as compared, each made once when first asked: a deduction walks the whole
    // list for every row.
    const QString& kind_key(std::size_t index) const;
    mutable std::vector<QString> kind_keys_;
    mutable std::vector<char> kind_known_;
    // The list's earthworks that are no level marks: what deductions walk, many times over.
    const std::vector<std::size_t>& shape_indices() const;
    mutable std::vector<std::size_t> shape_indices_;
    mutable std::size_t shape_indices_size_ = static_cast<std::size_t>(-1);
};

// What a full pass writes into an earthwork besides its own inputs.
struct EarthworkResults
{
    double value = 0.0;
    double deducted = 0.0;
    double depth = 0.0;
    double slope_backfill_value = 0.0;
    bool depth_from_levels = false;
    QString unit;

    static EarthworkResults of(const EarthworkMeasurement& earthwork);
    void put_into(EarthworkMeasurement& earthwork) const;
    // Bit for bit: a NaN that stays a NaN has not moved.
    bool same_as(const EarthworkMeasurement& earthwork) const;
};

// What the last full passes computed, by earthwork id, with the inputs each result was computed
// from: the earthwork's own fields, its PDF's scale and the unit system, the level marks of its page
// when it reads them, and for a net excavation the strippings and excavations within its reach.
// A pass reuses a result while those inputs are equal, so that only what an edit touched is
// computed again.
class EarthworkPassCache
{
public:
    struct Entry
    {
        std::size_t own_key = 0;
        std::size_t neighbours_key = 0;
        std::optional<ShapeBounds> reach;
        EarthworkResults results;
        // What recalculate_earthwork returned.
        double gross = 0.0;
    };

    // How many earthworks the last pass computed anew.
    std::size_t recomputed() const { return recomputed_; }
    void clear() { entries_.clear(); }
    // The level models the passes keep, for the other calculators over the same list to share:
    // a page's marks changed are then modelled once, not once per calculator.
    EarthworkLevelModelStore& level_models() { return levels_; }
    EarthworkShapeStore& shapes() { return shapes_; }

private:
    friend void earthwork_full_pass(std::vector<EarthworkMeasurement>&, std::function<double(const QString&)>,
                                    const QString&, EarthworkPassCache*);
    std::unordered_map<int, Entry> entries_;
    EarthworkLevelModelStore levels_;
    EarthworkShapeStore shapes_;
    std::size_t recomputed_ = 0;
};

// One full pass: each earthwork's older default deduction modes migrated, its quantities
// recalculated (or taken from the cache while their inputs are the same) and its slope backfill row
// kept in step, before the next one. The net excavations come last, in list order, as they read
// the depths of the others; the rest go in list order.
void earthwork_full_pass(std::vector<EarthworkMeasurement>& earthworks,
                         std::function<double(const QString&)> scale_of, const QString& unit_system,
                         EarthworkPassCache* cache = nullptr);

} // namespace kelvoran
