#pragma once
// The take-off records of a project: plain structs with public fields and their defaults. The order
// in which the fields are listed in each record's field table (item_fields() and its siblings, in
// model_fields.h) is the order of the project file and the undo history; every writer and reader
// goes through those tables, so a field is added in exactly two places: the struct and its table.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/record_values.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// A record could not be built from a stored map: a field without default is missing or unreadable,
// or the value is no map at all (field() is then empty).
class RecordError : public std::runtime_error
{
public:
    RecordError(const std::string& record, const std::string& field, const std::string& problem);

    const std::string& record() const noexcept { return record_; }
    const std::string& field() const noexcept { return field_; }

private:
    std::string record_;
    std::string field_;
};

// The in-memory identity of an item, never written to a file. A default-constructed identity is
// new; copies keep it, so an item copied into an undo snapshot or moved by a re-sort stays the same
// item and stored indices can be remapped by it. Identities take no part in comparing records:
// two items are equal when their fields are.
class ItemIdentity
{
public:
    ItemIdentity() noexcept;

    std::uint64_t value() const noexcept { return value_; }
    static ItemIdentity fresh() noexcept { return ItemIdentity(); }

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) noexcept { return true; }

private:
    std::uint64_t value_;
};

// A take-off item definition. Measurements refer to it by its index in the window's item list.
struct Item
{
    QString name;
    QString typ;
    QString unit;
    double unit_price = 0.0;
    Rgb color{80, 160, 255};
    int opacity = 80;
    double line_width = 0.5;
    double count_marker_size = 7.0;
    QString count_marker_icon = QStringLiteral("circle");
    int label_size = 9;
    double height = 0.0;
    QString height_source = QStringLiteral("fixed");
    double floor_height_offset = 0.0;
    double thickness = 0.0;
    double footprint_thickness = 0.0;
    double depth = 0.0;
    double pitch_deg = 0.0;
    std::vector<Json> subcomponents;
    QString evs_primary;
    QString evs_secondary;
    QString evs_class;
    QString evs_code;
    bool wall_use_net = false;
    bool wall_include_paled = false;
    QString wall_kind = QStringLiteral("auto");
    QString wall_draw_mode = QStringLiteral("normal");
    QString finish_area_basis = QStringLiteral("gross");
    QString finish_height_mode = QStringLiteral("source");
    double finish_custom_height = 0.0;
    QString finish_offset_mode = QStringLiteral("source_half_footprint");
    double finish_custom_offset = 0.0;
    double opening_default_width = 0.0;
    double opening_default_height = 0.0;
    QString opening_default_shape = QStringLiteral("rectangle");
    double opening_default_straight_height = 0.0;
    double opening_default_arch_height = 0.0;
    double opening_default_diameter = 0.0;
    QString opening_default_mode;
    QString opening_default_kind;
    bool opening_default_include_sill = true;
    QString opening_default_evs_class;
    QString opening_default_door_group;
    QString opening_spec_code;
    int opening_spec_qty = 0;
    QString opening_spec_description;
    QString opening_spec_source;
    QString facade_area_mode = QStringLiteral("net_both");
    QString area_kind = QStringLiteral("normal");
    QString tool_kind;
    double fixed_quantity = 0.0;
    QString fixed_unit;
    QString fixed_source;
    bool use_fixed_quantity = false;
    QString cutout_area_link_id;

    // Not a field: see ItemIdentity.
    ItemIdentity identity;

    std::uint64_t uid() const noexcept { return identity.value(); }
    // A copy that counts as another item (a duplicate, a pasted item).
    Item with_new_identity() const;

    friend bool operator==(const Item&, const Item&) = default;
};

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

// One earthwork object of the earthworks workspace.
struct EarthworkMeasurement
{
    int id = 0;
    QString kind;
    QString name;
    QString pdf_path;
    int page_index = 0;
    PointList points;
    double existing_level = 0.0;
    double planned_level = 0.0;
    QString depth_mode = QStringLiteral("manual");
    double depth = 0.0;
    // The depth was derived from the page's level marks and follows them; a typed depth clears it.
    bool depth_from_levels = false;
    double bottom_level = 0.0;
    double below_planned = 0.0;
    double bottom_offset = 0.0;
    double slope_angle = 0.0;
    std::vector<int> slope_segments;
    bool slope_backfill = false;
    double slope_backfill_value = 0.0;
    bool net = false;
    double value = 0.0;
    double deducted = 0.0;
    QString unit = QStringLiteral("m3");
    Rgb color{210, 130, 50};
    QString notes;
    QString evs_class;
    QString evs_code;
    std::vector<Json> subcomponents;

    friend bool operator==(const EarthworkMeasurement&, const EarthworkMeasurement&) = default;
};

// A named phase outline on one page.
struct Phase
{
    int id = 0;
    QString name;
    QString pdf_path;
    int page_index = 0;
    PointList points;
    Rgb color;
    int opacity = 35;

    friend bool operator==(const Phase&, const Phase&) = default;
};

// One address-book entry.
struct ContactEntry
{
    QString company;
    QString first_name;
    QString last_name;
    QString email;
    QString phone;
    QString notes;

    // First and last name joined by one blank; else the company; else the e-mail address.
    QString display_name() const;

    friend bool operator==(const ContactEntry&, const ContactEntry&) = default;
};

// A named group of contacts, members in display order.
struct ContactGroup
{
    QString name;
    std::vector<ContactEntry> contacts;

    friend bool operator==(const ContactGroup&, const ContactGroup&) = default;
};

// --- Stored form ---------------------------------------------------------------------------------
// Writing gives a map of every field under its own name in declared order: colours as [r, g, b],
// points as [x, y] pairs, empty optionals as null, integers as JSON integers and reals as JSON
// reals. Reading keeps only keys that are fields, fills missing ones with their defaults and reads
// values the way older files hold them (numeric text, integers for reals and reals for integers,
// 0/1 for booleans, "#rrggbb" colours); a defaulted field whose value cannot be read keeps its
// default. It throws RecordError when the value is no map or a field without default is missing or
// unreadable.

Json to_json(const Item& item);
Json to_json(const Measurement& measurement);
Json to_json(const EarthworkMeasurement& earthwork);
Json to_json(const Phase& phase);
Json to_json(const ContactEntry& contact);
Json to_json(const ContactGroup& group);

Item item_from_json(const Json& value);
Measurement measurement_from_json(const Json& value);
// The same from the stored value of each field, one for each entry of measurement_fields() in its
// order (null where the stored map has none): a reader that has walked the map once already.
Measurement measurement_from_values(const std::vector<const Json*>& values);
// The stored key of Measurement::auto_wall, written beside the fields (after them) only when set.
inline constexpr std::string_view kAutoWallKey = "auto_wall";
// Whether a stored measurement carries the automatic wall mark: only a stored true counts.
bool stored_auto_wall_mark(const Json& entry);
inline constexpr std::string_view kOffsetSourceMidsKey = "offset_source_mids";
// The whole numbers of a stored "offset_source_mids" list; empty when absent or unreadable.
std::vector<int> stored_offset_source_mids(const Json& entry);
// The source walls a finish layer counts openings of: offset_source_mids when set, else
// offset_source_mid; negative ids left out.
std::set<int> finish_layer_source_ids(const Measurement& measurement);
// Drops removed walls from offset_source_mids; a list left with fewer than two ids is emptied.
void prune_offset_source_mids(Measurement& measurement, const std::set<int>& removed_ids);
EarthworkMeasurement earthwork_from_json(const Json& value);
Phase phase_from_json(const Json& value);
ContactEntry contact_entry_from_json(const Json& value);
// Entries of `contacts` that cannot become a contact are left out rather than losing the group.
ContactGroup contact_group_from_json(const Json& value);

// The lenient readings behind the readers, for code that reads single values of stored records.
std::optional<double> read_real(const Json& value);
std::optional<int> read_int(const Json& value);
std::optional<bool> read_bool(const Json& value);
std::optional<QString> read_text(const Json& value);
std::optional<Rgb> read_rgb(const Json& value);
std::optional<Point> read_point(const Json& value);
std::optional<PointList> read_points(const Json& value);

Json rgb_to_json(const Rgb& colour);
Json points_to_json(const PointList& points);

// --- Computation -----------------------------------------------------------------------------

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
