#pragma once
// The measured quantities of the project: the metric functions of one measurement, wall heights
// from the item and the page, the wall face area, the openings deducted from walls and facades,
// the wall footprints inside areas, the contexts the quantity calculator works on, the effective
// value of every measurement and the per-item totals with the page multipliers.
//
// An engine is a view of one project state and its cache, made for one call or one pass; it
// changes nothing but the cache. A number that is not finite (a file may hold NaN or Infinity)
// counts as absent wherever it enters a quantity, so no result is NaN or infinite.

#include "kelvoran/quantities/measurement_context.h"
#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/quantities/summary_utils.h"

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

// Whether a wall carries an area snapshot (a finish layer's) that its quantities take instead of
// length times height: a manual wall note or a stored gross area above 0.
bool has_wall_area_snapshot(const Measurement& measurement);

// (masonry, light) of a wall item from its wall kind, its class and words in its name.
std::pair<bool, bool> wall_kind_flags(const Item& item);

// The footprint width of a wall item: footprint_thickness, else thickness, not below 0.
double wall_footprint_width(const Item& item);

// A new context with its quantities times the ratio (the phase summaries' share of a measurement).
MeasurementContext _scale_context(const MeasurementContext& context, double ratio);

struct WallFace
{
    double gross = 0.0;
    double net = 0.0;
};

struct FootprintRow
{
    QString item_name;
    double length_m = 0.0;
    double width_m = 0.0;
    double footprint_m2 = 0.0;
};

struct FootprintDetails
{
    double masonry = 0.0;
    double light = 0.0;
    std::vector<FootprintRow> rows;
};

struct OpeningSummary
{
    int count = 0;
    double area = 0.0;
};

class QuantityEngine
{
public:
    QuantityEngine(const ProjectState& state, QuantityCache& cache);

    const ProjectState& state() const noexcept { return state_; }
    const MeasurementIndex& index() const noexcept { return index_; }
    // The caches it reads and fills, for an engine of another thread to start from a copy.
    const QuantityCache& cache() const noexcept { return cache_; }

    const Item* item_for(const Measurement& measurement) const;
    // Whether the item's unit is a volume unit; read once per item of the project.
    bool item_in_volume_unit(const Item& item) const;
    // wall_kind_flags of an item, read once per item of the project.
    std::pair<bool, bool> item_wall_kinds(const Item& item) const;
    double scale_of(const Measurement& measurement) const;

    // ---- Metric functions of one measurement --------------------------------------------------
    double _wall_polyline_length_m(const Measurement& measurement) const;
    double _area_perimeter_m(const Measurement& measurement) const;
    double _measurement_area_m2(const Measurement& measurement) const;
    double _measurement_area_gross(const Measurement& measurement) const;
    double _measurement_length_m(const Measurement& measurement) const;
    // The area in m² of the outline enlarged by the offset in metres (measurement_area_with_offset_m2
    // at the PDF's scale), not below 0.
    double _measurement_area_with_offset_m2(const Measurement& measurement, double offset_m,
                                            bool include_holes) const;

    // ---- Heights ------------------------------------------------------------------------------
    double _floor_height_for_page(const QString& pdf_key, int page_index) const;
    double _effective_item_floor_height_m(const Measurement& measurement, const Item& item) const;
    // The item whose footprint and height stand for a source wall, completed from the wall it was
    // itself offset from (a copy: the project's item is left as it is).
    Item _finish_layer_effective_source_item(const Measurement& source_wall) const;
    double _source_wall_height_for_finish_layer(const Measurement& source_wall, const Item& item) const;
    double _effective_wall_measurement_height_m(const Measurement& measurement, const Item& item) const;

    // ---- Walls, openings and footprints -------------------------------------------------------
    WallFace wall_face(const Measurement& measurement, const Item& item) const;
    double _linked_opening_area(int measurement_id) const;
    std::unordered_map<int, double> _build_linked_opening_area_cache() const;
    // What one measurement adds to that cache: its area to its parent's when it is a linked opening.
    static void add_linked_opening_area(std::unordered_map<int, double>& areas, const Measurement& measurement);
    std::pair<double, double> _area_wall_footprint(const Measurement& area) const;
    // With use_geometry_engine false, the crossing test stands in for the GEOS intersection.
    FootprintDetails _area_wall_footprint_details(const Measurement& area,
                                                  bool use_geometry_engine = true) const;
    // Item index to m² over every wall of the project (no default widths), masonry and light.
    std::pair<std::map<int, double>, std::map<int, double>> _wall_footprint_areas() const;
    std::pair<double, double> _global_wall_footprints() const;
    OpeningSummary _linked_opening_summary_for_finish_layer_part(const std::set<int>& source_ids,
                                                                 const PointList& points, double scale,
                                                                 const std::optional<QString>& pdf_key,
                                                                 std::optional<int> page_index) const;

    // ---- Contexts -----------------------------------------------------------------------------
    MeasurementContext _measurement_context_single(const Measurement& measurement) const;
    std::optional<MeasurementContext> _item_measurement_context(int item_index) const;

    // ---- Values and totals --------------------------------------------------------------------
    double _effective_measurement_value(const Measurement& measurement) const;
    double _page_typical_factor(const QString& pdf_key, int page_index) const;
    double _measurement_typical_factor(const Measurement& measurement) const;
    ItemTotals _aggregate_totals_by_item() const;

private:
    const ProjectState& state_;
    QuantityCache& cache_;
    const MeasurementIndex& index_;
    std::set<QString> loaded_pdf_keys_;
    std::map<QString, QString> display_names_;
    mutable std::map<QString, double> factors_;
    mutable std::map<QString, double> scales_;
    mutable QHash<std::pair<QString, int>, double> factor_by_page_;
    struct KnownPage
    {
        QString pdf_path;
        int page_index = 0;
        std::optional<double> factor;
        QString key;
    };
    // The pages first asked for, by the text of their keys (a few dozen: a take-off has that many
    // pages, and a longer list would cost more than the hash it saves).
    static constexpr std::size_t kKnownPages = 32;
    mutable std::vector<KnownPage> known_pages_;
    // The entry of the measurement's page, added when new; none once the list is full. The entries
    // hold their keys' texts (see held_text.h), so a key sharing its characters is known at once
    // and any other by a comparison in place, without hashing it.
    KnownPage* known_page(const Measurement& measurement) const;
    // page_factor_key of the measurement's page, made once per known page.
    QString page_key_of(const Measurement& measurement) const;
    // The walls near the area being measured, kept from area to area for its room.
    mutable std::vector<std::size_t> near_walls_;
    mutable std::optional<std::pair<QString, double>> last_scale_;
    // Per item of the project: -1 not read yet, else whether its unit is a volume unit.
    mutable std::vector<signed char> volume_unit_;
    // Per item: -1 not read yet, else its wall kinds (bit 0 masonry, bit 1 light).
    mutable std::vector<signed char> wall_kinds_;
};

} // namespace kelvoran
