#pragma once
// The stored form of the take-off records (each record is in a header of its own: item_record.h,
// measurement_record.h, earthwork_record.h, phase_record.h, contact_record.h). The order in which
// the fields are listed in each record's field table (item_fields() and its siblings, in
// model_fields.h) is the order of the project file and the undo history; every writer and reader
// goes through those tables, so a field is added in exactly two places: the struct and its table.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/contact_record.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/phase_record.h"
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

} // namespace kelvoran
