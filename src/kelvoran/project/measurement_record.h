#pragma once
// The measurement record and the lookups over a list of measurements. Its stored form is in models.h.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/record_values.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// One measured object on a plan page. The first seven fields are also given by position when a
// tool creates one: Measurement{id, item_idx, pdf_path, page_index, typ, points, value}.
struct Measurement
{
    int id = 0;
    int item_idx = 0;
    QString pdf_path;
    int page_index = 0;
    QString typ;
    PointList points;
    double value = 0.0;
    // No value: no holes at all; an empty list is kept apart from it because files hold both.
    std::optional<std::vector<PointList>> holes;
    QString opening_kind;
    double opening_width = 0.0;
    double opening_height = 0.0;
    QString opening_shape = QStringLiteral("rectangle");
    double opening_straight_height = 0.0;
    double opening_arch_height = 0.0;
    double opening_diameter = 0.0;
    QString opening_mode;
    bool opening_include_sill = false;
    QString opening_name;
    QString opening_evs_class;
    std::optional<int> opening_link_mid;
    bool exclude_opening_links = false;
    std::optional<int> offset_source_mid;
    // Every source wall of a layer merged from several walls' parts, the first one being
    // offset_source_mid; empty for a layer of one wall. Kept out of the field table like
    // auto_wall: the file holds it as "offset_source_mids" only for more than one wall.
    std::vector<int> offset_source_mids;
    double manual_wall_net_area = 0.0;
    double manual_wall_gross_area = 0.0;
    double manual_wall_opening_deduction = 0.0;
    QString manual_wall_net_note;
    std::optional<int> cutout_parent_mid;
    std::optional<int> cutout_hole_index;
    QString display_name;
    QString reference_object_id;
    QString reference_object_name;
    double reference_base_area = 0.0;
    double reference_target_area = 0.0;
    // A wall an automatic wall tool made, which its next run may replace. Kept out of the field
    // table: the file holds it only where it is set, as "auto_wall": true. Pasting, editing or
    // drawing a wall never sets it.
    bool auto_wall = false;

    friend bool operator==(const Measurement&, const Measurement&) = default;
};

// The area in m² that an opening measurement contributes (its own value and the deduction from
// its wall), never negative.
double opening_area_val(const Measurement& measurement);

// The position of the measurement that holds this id (ids are unique in a project), or none.
std::optional<std::size_t> measurement_index_of_id(const std::vector<Measurement>& measurements, int id);
// That measurement itself, or null.
const Measurement* measurement_with_id(const std::vector<Measurement>& measurements, int id);

// After measurements with these ids were taken out: the links the remaining ones hold to them
// (opening, cut-out parent with its hole, offset source) are cleared.
void clear_links_to_measurements(std::vector<Measurement>& measurements, const std::set<int>& removed_ids);

} // namespace kelvoran
