/*
 * Converts the take-off records to and from their stored JSON form and answers a few questions
 * about lists of measurements. One table per record type pairs each stored name with a member, and
 * generic code walks that table in both directions, picking a reader or writer by the member's
 * type. Reading is lenient: the read_ functions accept several spellings of a value and return
 * nothing for the rest, which rejects the record for a required field and leaves the default for
 * an optional one. Two measurement fields stay outside the table and are handled separately by the
 * measurement functions.
 */
#include "kelvoran/project/models.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/model_fields.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace kelvoran {

namespace {

// Shared by all threads. It starts at 1, so the first identity handed out is 1, not 0.
std::atomic<std::uint64_t> next_item_uid{1};

} // namespace

// The field is left out of the message when the whole record is at fault: "Phase: stored value is
// not a map" as against "Phase field 'color': missing".
RecordError::RecordError(const std::string& record, const std::string& field, const std::string& problem)
    : std::runtime_error(field.empty() ? record + ": " + problem
                                       : record + " field '" + field + "': " + problem)
    , record_(record)
    , field_(field)
{
}

// Relaxed order is enough, because the value only has to be unique. The atomic addition guarantees
// that, and no other data is published through the counter.
ItemIdentity::ItemIdentity() noexcept
    : value_(next_item_uid.fetch_add(1, std::memory_order_relaxed))
{
}

// The copy's identity is overwritten explicitly, so the result does not share the original's
// identity, however that member behaves when copied.
Item Item::with_new_identity() const
{
    Item copy = *this;
    copy.identity = ItemIdentity::fresh();
    return copy;
}

// Tries first and last name, then company, then e-mail, and returns an empty string if all of them
// are blank.
QString ContactEntry::display_name() const
{
    QStringList parts;
    if (!first_name.isEmpty())
        parts << first_name;
    if (!last_name.isEmpty())
        parts << last_name;
    // A name part of blanks passes the isEmpty tests above, so the joined text is trimmed before
    // it is judged.
    const QString joined = parts.join(QLatin1Char(' ')).trimmed();
    if (!joined.isEmpty())
        return joined;
    // A company or address of blanks only would show as an empty name; fall through instead.
    const QString company_text = company.trimmed();
    if (!company_text.isEmpty())
        return company_text;
    return email.trimmed();
}

// --- Lenient readings ------------------------------------------------------------------------

std::optional<double> read_real(const Json& value)
{
    // Booleans count as 1 and 0. The finiteness test below concerns text alone; a JSON number is
    // returned as it is.
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        // Text that reads as nan or inf is a typing accident, not a stored quantity.
        const auto number = parse_number(std::string_view(value.get_ref<const std::string&>()));
        if (number && std::isfinite(*number))
            return number;
    }
    return std::nullopt;
}

// Whole numbers, booleans, reals and text are accepted. A result outside the range of int is
// refused rather than wrapped or clamped.
std::optional<int> read_int(const Json& value)
{
    constexpr auto low = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<int>::max());
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Must come before the signed case: the JSON library also reports unsigned values as integers,
    // and one above the signed 64-bit range would come out negative there.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    std::optional<double> real;
    if (value.is_number_float()) {
        real = value.get<double>();
    } else if (value.is_string()) {
        const QString text = from_utf8(value.get_ref<const std::string&>());
        // Whole-number text is tried first and returns at once, out of range or not. Text such as
        // "12.7" falls through to the real reading and gives 12.
        if (const auto whole = parse_integer(text)) {
            if (*whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max())
                return std::nullopt;
            return static_cast<int>(*whole);
        }
        real = parse_number(text);
    }
    // Reals are cut toward zero, as older files that computed a count or an opacity hold them.
    if (!real || !std::isfinite(*real))
        return std::nullopt;
    // Cut before the range check, so -2.9 gives -2 and 2147483647.5 still fits as 2147483647.
    // Converting an out-of-range double to int is undefined, so the check has to precede the cast.
    const double whole = std::trunc(*real);
    if (whole < low || whole > high)
        return std::nullopt;
    return static_cast<int>(whole);
}

// A number is true unless it is zero, so 0.5 and 2 are true. Text is matched against fixed words
// after trimming and lowering case, so "2" or "on" is unreadable, not false.
std::optional<bool> read_bool(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number()) {
        const double number = value.get<double>();
        // NaN compares unequal to zero and would otherwise read as true.
        if (std::isnan(number))
            return std::nullopt;
        return number != 0.0;
    }
    if (value.is_string()) {
        const QString text = from_utf8(value.get_ref<const std::string&>()).trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
            return false;
    }
    return std::nullopt;
}

std::optional<QString> read_text(const Json& value)
{
    // Null, booleans, arrays and objects are not turned into text, so a field given one of them
    // counts as unreadable.
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    // A code or name that an older file stored as a number keeps its digits.
    if (value.is_number())
        return json_to_qstring(value);
    return std::nullopt;
}

// Takes either an array of at least three numbers or text of the form "#RRGGBB". Anything beyond
// the third element or the seventh character is ignored.
std::optional<Rgb> read_rgb(const Json& value)
{
    auto channel = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    if (value.is_array()) {
        if (value.size() < 3)
            return std::nullopt;
        const auto r = read_int(value[0]);
        const auto g = read_int(value[1]);
        const auto b = read_int(value[2]);
        if (!r || !g || !b)
            return std::nullopt;
        // Array channels are clamped, not refused: [300, -5, 128] gives 255, 0, 128.
        return Rgb{channel(*r), channel(*g), channel(*b)};
    }
    if (value.is_string()) {
        const QString text = from_utf8(value.get_ref<const std::string&>()).trimmed();
        if (text.size() < 7 || !text.startsWith(QLatin1Char('#')))
            return std::nullopt;
        // A failed toInt returns 0, which is also what "00" gives. The flags tell the two apart.
        bool ok_r = false;
        bool ok_g = false;
        bool ok_b = false;
        // Two hex digits per channel after the hash sign: "#1E90FF" gives 30, 144, 255.
        const int r = text.mid(1, 2).toInt(&ok_r, 16);
        const int g = text.mid(3, 2).toInt(&ok_g, 16);
        const int b = text.mid(5, 2).toInt(&ok_b, 16);
        if (!ok_r || !ok_g || !ok_b)
            return std::nullopt;
        return Rgb{r, g, b};
    }
    return std::nullopt;
}

std::optional<Point> read_point(const Json& value)
{
    // Further coordinates are ignored, so [1, 2, 3] reads as the point 1, 2.
    if (!value.is_array() || value.size() < 2)
        return std::nullopt;
    const auto x = read_real(value[0]);
    const auto y = read_real(value[1]);
    if (!x || !y)
        return std::nullopt;
    return Point{*x, *y};
}

// An empty array is readable and gives an empty list. Whether a figure without points makes sense
// is not judged here.
std::optional<PointList> read_points(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    PointList points;
    points.reserve(value.size());
    // One unreadable vertex makes the whole figure unreadable: dropping it would change the shape.
    for (const auto& element : value) {
        const auto point = read_point(element);
        if (!point)
            return std::nullopt;
        points.push_back(*point);
    }
    return points;
}

Json rgb_to_json(const Rgb& colour)
{
    return Json::array({colour.r, colour.g, colour.b});
}

// Writes each vertex as a two-element array, the shape that read_point takes back.
Json points_to_json(const PointList& points)
{
    Json out = Json::array();
    for (const auto& point : points)
        out.push_back(Json::array({point.x, point.y}));
    return out;
}

namespace {

// --- Values of each field type, written and read ---

Json value_to_json(const QString& v)
{
    // These overloads are chosen by the exact type of the member, so a member type added to
    // FieldDescriptor needs an overload here and a matching read_into below.
    return to_json(v);
}
Json value_to_json(double v)
{
    return Json(v);
}
Json value_to_json(int v)
{
    return Json(v);
}
Json value_to_json(bool v)
{
    return Json(v);
}
Json value_to_json(const Rgb& v)
{
    return rgb_to_json(v);
}
Json value_to_json(const PointList& v)
{
    return points_to_json(v);
}

// Null stands for no value and [] for an empty list. The matching reader keeps the two apart, so
// both survive a round trip.
Json value_to_json(const std::optional<std::vector<PointList>>& v)
{
    if (!v)
        return nullptr;
    Json rings = Json::array();
    for (const auto& ring : *v)
        rings.push_back(points_to_json(ring));
    return rings;
}

Json value_to_json(const std::optional<int>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

Json value_to_json(const std::vector<int>& v)
{
    Json out = Json::array();
    for (int index : v)
        out.push_back(index);
    return out;
}

// Rows are written as they are, including keys that this code does not know.
Json value_to_json(const std::vector<Json>& v)
{
    Json out = Json::array();
    for (const auto& row : v)
        out.push_back(row);
    return out;
}

// Each contact goes through its own field table, so a group nests the same form that a single
// contact has.
Json value_to_json(const std::vector<ContactEntry>& v)
{
    Json out = Json::array();
    for (const auto& contact : v)
        out.push_back(to_json(contact));
    return out;
}

// Each reader stores the value read into `out` and tells whether the stored value could be used
// for the field; `out` is left alone when it could not.
template <typename T> bool assign(std::optional<T>&& read, T& out)
{
    // An empty reading returns before the assignment, which is what keeps the field's default in
    // place.
    if (!read)
        return false;
    out = std::move(*read);
    return true;
}

bool read_into(const Json& v, QString& out)
{
    return assign(read_text(v), out);
}
bool read_into(const Json& v, double& out)
{
    return assign(read_real(v), out);
}
bool read_into(const Json& v, int& out)
{
    return assign(read_int(v), out);
}
bool read_into(const Json& v, bool& out)
{
    return assign(read_bool(v), out);
}
bool read_into(const Json& v, Rgb& out)
{
    return assign(read_rgb(v), out);
}
bool read_into(const Json& v, PointList& out)
{
    return assign(read_points(v), out);
}

// The rings are collected aside and moved in at the end, so one unreadable ring refuses the whole
// value and leaves the member untouched. Skipping a ring instead would shift the hole positions
// that an index may refer to.
bool read_into(const Json& v, std::optional<std::vector<PointList>>& out)
{
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_array())
        return false;
    std::vector<PointList> rings;
    rings.reserve(v.size());
    for (const auto& element : v) {
        auto ring = read_points(element);
        if (!ring)
            return false;
        rings.push_back(std::move(*ring));
    }
    out = std::move(rings);
    return true;
}

// Null is a usable value here and clears the member. Other values must read as an int, or the
// member is left alone.
bool read_into(const Json& v, std::optional<int>& out)
{
    if (v.is_null()) {
        out.reset();
        return true;
    }
    const auto number = read_int(v);
    if (!number)
        return false;
    out = *number;
    return true;
}

// Unreadable entries are skipped; which indices make sense is for the owner of the list.
bool read_into(const Json& v, std::vector<int>& out)
{
    // Tested before the clear, so a value that is no list leaves the member's content in place. A
    // list replaces it, even when none of its entries can be read.
    if (!v.is_array())
        return false;
    out.clear();
    for (const auto& element : v) {
        if (const auto number = read_int(element))
            out.push_back(*number);
    }
    return true;
}

// Rows are maps; anything else in the list is no row. Keys inside a row pass through untouched.
bool read_into(const Json& v, std::vector<Json>& out)
{
    // A row that is an array or a plain value is dropped while its neighbours stay: [{"a": 1}, 5]
    // gives one row.
    if (!v.is_array())
        return false;
    out.clear();
    for (const auto& element : v) {
        if (element.is_object())
            out.push_back(element);
    }
    return true;
}

// An entry lacking a required key, such as "email", makes contact_entry_from_json throw. That
// entry is skipped and the rest of the list is still read.
bool read_into(const Json& v, std::vector<ContactEntry>& out)
{
    if (!v.is_array())
        return false;
    out.clear();
    for (const auto& element : v) {
        try {
            out.push_back(contact_entry_from_json(element));
        } catch (const RecordError&) {
            // One broken entry must not cost the whole group.
        }
    }
    return true;
}

// Writes each field of the table, defaults included, in table order.
template <typename Record> Json record_to_json(const Record& record)
{
    Json out = Json::object();
    for (const auto& field : record_fields<Record>()) {
        // The variant holds a pointer to a member. Applying it to the record gives a typed value,
        // and that type selects the value_to_json overload.
        out[std::string(field.name)] =
            std::visit([&](auto member) { return value_to_json(record.*member); }, field.member);
    }
    return out;
}

// The record from the stored value of each of its fields, in the order of its field table (null
// where the stored map has none).
template <typename Record>
Record record_from_values(const std::vector<const Json*>& values, const char* record_name)
{
    // Values are matched to fields by position alone, so the caller must build its list in table
    // order. A list that is too short leaves its last fields missing, and surplus values are
    // ignored.
    const auto& fields = record_fields<Record>();
    Record record{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        const Json* value = i < values.size() ? values[i] : nullptr;
        if (value == nullptr) {
            if (field.required)
                throw RecordError(record_name, std::string(field.name), "missing");
            // The member keeps the default of the freshly created record.
            continue;
        }
        std::visit(
            [&](auto member) {
                // The reading stands first in the condition because it must run for optional
                // fields too. For a measurement, "opening_width": "wide" leaves 0.0 in place,
                // while "value": "wide" throws, since value is required.
                if (!read_into(*value, record.*member) && field.required)
                    throw RecordError(record_name, std::string(field.name),
                                      "unreadable value " + value->dump());
            },
            field.member);
    }
    return record;
}

template <typename Record> Record record_from_json(const Json& value, const char* record_name)
{
    // Checked once here, so the measurement reader that calls this can take it that the stored
    // value is an object afterwards.
    if (!value.is_object())
        throw RecordError(record_name, {}, "stored value is not a map");
    const auto& fields = record_fields<Record>();
    // The pointers refer into the caller's JSON and are used before this function returns, so
    // nothing is copied. A key stored as null gives a pointer to a JSON null, which is not the
    // same as a missing key.
    std::vector<const Json*> values(fields.size(), nullptr);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto it = value.find(std::string(fields[i].name));
        if (it != value.end())
            values[i] = &*it;
    }
    return record_from_values<Record>(values, record_name);
}

} // namespace

// --- Field tables ----------------------------------------------------------------------------

const std::vector<FieldDescriptor<Item>>& item_fields()
{
    using R = Item;
    // Built on the first call and shared from then on. The strings are the keys in stored files:
    // renaming a member is harmless, but changing a string makes older files lose that field, or
    // fail to load if it is required. Only name, typ and unit are required here.
    static const std::vector<FieldDescriptor<R>> fields = {
        {"name", &R::name, true},
        {"typ", &R::typ, true},
        {"unit", &R::unit, true},
        {"unit_price", &R::unit_price},
        {"color", &R::color},
        {"opacity", &R::opacity},
        {"line_width", &R::line_width},
        {"count_marker_size", &R::count_marker_size},
        {"count_marker_icon", &R::count_marker_icon},
        {"label_size", &R::label_size},
        {"height", &R::height},
        {"height_source", &R::height_source},
        {"floor_height_offset", &R::floor_height_offset},
        {"thickness", &R::thickness},
        {"footprint_thickness", &R::footprint_thickness},
        {"depth", &R::depth},
        {"pitch_deg", &R::pitch_deg},
        {"subcomponents", &R::subcomponents},
        {"evs_primary", &R::evs_primary},
        {"evs_secondary", &R::evs_secondary},
        {"evs_class", &R::evs_class},
        {"evs_code", &R::evs_code},
        {"wall_use_net", &R::wall_use_net},
        {"wall_include_paled", &R::wall_include_paled},
        {"wall_kind", &R::wall_kind},
        {"wall_draw_mode", &R::wall_draw_mode},
        {"finish_area_basis", &R::finish_area_basis},
        {"finish_height_mode", &R::finish_height_mode},
        {"finish_custom_height", &R::finish_custom_height},
        {"finish_offset_mode", &R::finish_offset_mode},
        {"finish_custom_offset", &R::finish_custom_offset},
        {"opening_default_width", &R::opening_default_width},
        {"opening_default_height", &R::opening_default_height},
        {"opening_default_shape", &R::opening_default_shape},
        {"opening_default_straight_height", &R::opening_default_straight_height},
        {"opening_default_arch_height", &R::opening_default_arch_height},
        {"opening_default_diameter", &R::opening_default_diameter},
        {"opening_default_mode", &R::opening_default_mode},
        {"opening_default_kind", &R::opening_default_kind},
        {"opening_default_include_sill", &R::opening_default_include_sill},
        {"opening_default_evs_class", &R::opening_default_evs_class},
        {"opening_default_door_group", &R::opening_default_door_group},
        {"opening_spec_code", &R::opening_spec_code},
        {"opening_spec_qty", &R::opening_spec_qty},
        {"opening_spec_description", &R::opening_spec_description},
        {"opening_spec_source", &R::opening_spec_source},
        {"facade_area_mode", &R::facade_area_mode},
        {"area_kind", &R::area_kind},
        {"tool_kind", &R::tool_kind},
        {"fixed_quantity", &R::fixed_quantity},
        {"fixed_unit", &R::fixed_unit},
        {"fixed_source", &R::fixed_source},
        {"use_fixed_quantity", &R::use_fixed_quantity},
        {"cutout_area_link_id", &R::cutout_area_link_id},
    };
    return fields;
}

const std::vector<FieldDescriptor<Measurement>>& measurement_fields()
{
    using R = Measurement;
    // The order also matters to callers of measurement_from_values, which pass values by position:
    // a field inserted in the middle shifts the ones after it. The seven required fields are the
    // ones a tool gives by position. auto_wall and offset_source_mids are absent on purpose and
    // are added by to_json and measurement_from_json.
    static const std::vector<FieldDescriptor<R>> fields = {
        {"id", &R::id, true},
        {"item_idx", &R::item_idx, true},
        {"pdf_path", &R::pdf_path, true},
        {"page_index", &R::page_index, true},
        {"typ", &R::typ, true},
        {"points", &R::points, true},
        {"value", &R::value, true},
        {"holes", &R::holes},
        {"opening_kind", &R::opening_kind},
        {"opening_width", &R::opening_width},
        {"opening_height", &R::opening_height},
        {"opening_shape", &R::opening_shape},
        {"opening_straight_height", &R::opening_straight_height},
        {"opening_arch_height", &R::opening_arch_height},
        {"opening_diameter", &R::opening_diameter},
        {"opening_mode", &R::opening_mode},
        {"opening_include_sill", &R::opening_include_sill},
        {"opening_name", &R::opening_name},
        {"opening_evs_class", &R::opening_evs_class},
        {"opening_link_mid", &R::opening_link_mid},
        {"exclude_opening_links", &R::exclude_opening_links},
        {"offset_source_mid", &R::offset_source_mid},
        {"manual_wall_net_area", &R::manual_wall_net_area},
        {"manual_wall_gross_area", &R::manual_wall_gross_area},
        {"manual_wall_opening_deduction", &R::manual_wall_opening_deduction},
        {"manual_wall_net_note", &R::manual_wall_net_note},
        {"cutout_parent_mid", &R::cutout_parent_mid},
        {"cutout_hole_index", &R::cutout_hole_index},
        {"display_name", &R::display_name},
        {"reference_object_id", &R::reference_object_id},
        {"reference_object_name", &R::reference_object_name},
        {"reference_base_area", &R::reference_base_area},
        {"reference_target_area", &R::reference_target_area},
    };
    return fields;
}

const std::vector<FieldDescriptor<EarthworkMeasurement>>& earthwork_fields()
{
    using R = EarthworkMeasurement;
    // The identifying fields and the points are required. Unlike in a measurement, value is
    // optional, so an earthwork stored without it still loads with the default.
    static const std::vector<FieldDescriptor<R>> fields = {
        {"id", &R::id, true},
        {"kind", &R::kind, true},
        {"name", &R::name, true},
        {"pdf_path", &R::pdf_path, true},
        {"page_index", &R::page_index, true},
        {"points", &R::points, true},
        {"existing_level", &R::existing_level},
        {"planned_level", &R::planned_level},
        {"depth_mode", &R::depth_mode},
        {"depth", &R::depth},
        {"depth_from_levels", &R::depth_from_levels},
        {"bottom_level", &R::bottom_level},
        {"below_planned", &R::below_planned},
        {"bottom_offset", &R::bottom_offset},
        {"slope_angle", &R::slope_angle},
        {"slope_segments", &R::slope_segments},
        {"slope_backfill", &R::slope_backfill},
        {"slope_backfill_value", &R::slope_backfill_value},
        {"net", &R::net},
        {"value", &R::value},
        {"deducted", &R::deducted},
        {"unit", &R::unit},
        {"color", &R::color},
        {"notes", &R::notes},
        {"evs_class", &R::evs_class},
        {"evs_code", &R::evs_code},
        {"subcomponents", &R::subcomponents},
    };
    return fields;
}

const std::vector<FieldDescriptor<Phase>>& phase_fields()
{
    using R = Phase;
    // Colour is required here but optional for an item: an unreadable colour rejects a phase,
    // while an item keeps its default colour.
    static const std::vector<FieldDescriptor<R>> fields = {
        {"id", &R::id, true},
        {"name", &R::name, true},
        {"pdf_path", &R::pdf_path, true},
        {"page_index", &R::page_index, true},
        {"points", &R::points, true},
        {"color", &R::color, true},
        {"opacity", &R::opacity},
    };
    return fields;
}

const std::vector<FieldDescriptor<ContactEntry>>& contact_entry_fields()
{
    using R = ContactEntry;
    // A required field may be empty text, but its key must be there: "phone": "" is accepted, a
    // contact without "phone" is not.
    static const std::vector<FieldDescriptor<R>> fields = {
        {"company", &R::company, true},     {"first_name", &R::first_name, true},
        {"last_name", &R::last_name, true}, {"email", &R::email, true},
        {"phone", &R::phone, true},         {"notes", &R::notes},
    };
    return fields;
}

const std::vector<FieldDescriptor<ContactGroup>>& contact_group_fields()
{
    using R = ContactGroup;
    // The contacts member leads back to the contact table through its own reader and writer. A
    // group without that key loads with its default list.
    static const std::vector<FieldDescriptor<R>> fields = {
        {"name", &R::name, true},
        {"contacts", &R::contacts},
    };
    return fields;
}

// --- Stored form -----------------------------------------------------------------------------

Json to_json(const Item& item)
{
    return record_to_json(item);
}
Json to_json(const Measurement& measurement)
{
    // The table fields come first, then the two extra keys, each written just when it says
    // something. An ordinary measurement therefore has neither key in its stored form.
    Json out = record_to_json(measurement);
    if (measurement.auto_wall)
        out[std::string(kAutoWallKey)] = true;
    // The same limit as in stored_offset_source_mids, which discards a list shorter than two. Both
    // must change together.
    if (measurement.offset_source_mids.size() > 1)
        out[std::string(kOffsetSourceMidsKey)] = measurement.offset_source_mids;
    return out;
}
Json to_json(const EarthworkMeasurement& earthwork)
{
    return record_to_json(earthwork);
}
Json to_json(const Phase& phase)
{
    return record_to_json(phase);
}
Json to_json(const ContactEntry& contact)
{
    return record_to_json(contact);
}
Json to_json(const ContactGroup& group)
{
    return record_to_json(group);
}

Item item_from_json(const Json& value)
{
    return record_from_json<Item>(value, "Item");
}

// Reads the table fields first, which throws for a value that is no object or lacks a required
// field. The two extra fields are then taken from the same value, and a bad entry there does not
// reject the measurement.
Measurement measurement_from_json(const Json& value)
{
    Measurement measurement = record_from_json<Measurement>(value, "Measurement");
    measurement.auto_wall = stored_auto_wall_mark(value);
    measurement.offset_source_mids = stored_offset_source_mids(value);
    return measurement;
}

// Returns the usable source ids in stored order, or an empty list if the key is missing or is no
// array.
std::vector<int> stored_offset_source_mids(const Json& entry)
{
    std::vector<int> out;
    if (!entry.is_object())
        return out;
    const auto found = entry.find(std::string(kOffsetSourceMidsKey));
    if (found == entry.end() || !found->is_array())
        return out;
    for (const Json& id : *found) {
        // Stricter than read_int: just JSON integers from 0 to the largest int count. [4, "7", -1,
        // 9] gives 4 and 9, while [4, "7"] leaves one id and so ends up empty.
        if (id.is_number_integer() && id.get<long long>() >= 0 &&
            id.get<long long>() <= std::numeric_limits<int>::max())
            out.push_back(static_cast<int>(id.get<long long>()));
    }
    // A list of one names no more than offset_source_mid does.
    if (out.size() < 2)
        out.clear();
    return out;
}

// Keeps the rule that the list is either empty or has at least two ids. Taking 9 out of 4, 9, 12
// leaves 4, 12; taking out 9 and 12 leaves one id, and the list is cleared.
void prune_offset_source_mids(Measurement& measurement, const std::set<int>& removed_ids)
{
    std::vector<int>& ids = measurement.offset_source_mids;
    ids.erase(std::remove_if(ids.begin(), ids.end(), [&](int id) { return removed_ids.count(id) != 0; }),
              ids.end());
    if (ids.size() < 2)
        ids.clear();
}

// Joins the list and the single source into one set, so it works for layers of one wall and of
// several. The source is usually in both places, and the set removes the repeat: source 4 with the
// list 4, 9 gives 4 and 9. Negative ids are left out.
std::set<int> finish_layer_source_ids(const Measurement& measurement)
{
    std::set<int> ids;
    for (const int id : measurement.offset_source_mids) {
        if (id >= 0)
            ids.insert(id);
    }
    if (measurement.offset_source_mid && *measurement.offset_source_mid >= 0)
        ids.insert(*measurement.offset_source_mid);
    return ids;
}

// Accepts nothing but a JSON true. The number 1 or the text "true", which read_bool would take,
// does not mark a wall as replaceable.
bool stored_auto_wall_mark(const Json& entry)
{
    if (!entry.is_object())
        return false;
    const auto found = entry.find(std::string(kAutoWallKey));
    return found != entry.end() && found->is_boolean() && found->get<bool>();
}

Measurement measurement_from_values(const std::vector<const Json*>& values)
{
    // The values cover the table fields alone, so auto_wall stays false and offset_source_mids
    // stays empty. A caller that needs them has to set them itself, for instance with the stored_
    // functions above.
    return record_from_values<Measurement>(values, "Measurement");
}

EarthworkMeasurement earthwork_from_json(const Json& value)
{
    return record_from_json<EarthworkMeasurement>(value, "EarthworkMeasurement");
}

Phase phase_from_json(const Json& value)
{
    return record_from_json<Phase>(value, "Phase");
}

ContactEntry contact_entry_from_json(const Json& value)
{
    return record_from_json<ContactEntry>(value, "ContactEntry");
}

ContactGroup contact_group_from_json(const Json& value)
{
    return record_from_json<ContactGroup>(value, "ContactGroup");
}

// --- Computation -----------------------------------------------------------------------------

double opening_area_val(const Measurement& measurement)
{
    // Tries the area from the opening's geometry first and falls back to width times height. In
    // "m2" mode the measurement's own value comes between the two.
    double width = measurement.opening_width;
    double height = measurement.opening_height;
    // One side that is not finite clears both, which also rules out the width times height
    // fallback.
    if (!std::isfinite(width) || !std::isfinite(height)) {
        width = 0.0;
        height = 0.0;
    }
    // The zero must be the first argument: std::max returns its first argument when the comparison
    // fails, so a NaN area becomes 0.0.
    const double calculated = std::max(0.0, opening_metrics_from_measurement(measurement).area);
    const bool both_sides = width > 0.0 && height > 0.0;

    if (measurement.opening_mode.toLower() == QLatin1String("m2")) {
        double result = std::isfinite(measurement.value) ? measurement.value : 0.0;
        // With no computed area, a stored value of 2.5 is returned as it is. A stored 0 with sides
        // of 2.0 and 1.5 gives 3.0.
        if (calculated > 0.0)
            result = calculated;
        else if (result <= 0.0 && both_sides)
            result = width * height;
        return std::max(0.0, result);
    }
    // Outside "m2" mode the stored value is not consulted, so an opening without a usable size
    // contributes nothing.
    if (calculated > 0.0)
        return calculated;
    if (both_sides)
        return width * height;
    return 0.0;
}

// A linear search that returns the first match. The position holds until the list is reordered or
// an earlier entry is removed.
std::optional<std::size_t> measurement_index_of_id(const std::vector<Measurement>& measurements, int id)
{
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (measurements[i].id == id)
            return i;
    }
    return std::nullopt;
}

const Measurement* measurement_with_id(const std::vector<Measurement>& measurements, int id)
{
    const std::optional<std::size_t> index = measurement_index_of_id(measurements, id);
    // The pointer leads into the caller's vector, so adding or removing measurements can
    // invalidate it.
    return index ? &measurements[*index] : nullptr;
}

void clear_links_to_measurements(std::vector<Measurement>& measurements, const std::set<int>& removed_ids)
{
    // An unset link never counts as removed, so measurements without links pass through unchanged.
    auto removed = [&](const std::optional<int>& id) { return id && removed_ids.count(*id) != 0; };
    for (Measurement& m : measurements) {
        if (removed(m.opening_link_mid))
            m.opening_link_mid.reset();
        // The hole index is a position within the parent's holes and means nothing without the
        // parent, so the two are cleared together.
        if (removed(m.cutout_parent_mid)) {
            m.cutout_parent_mid.reset();
            m.cutout_hole_index.reset();
        }
        if (removed(m.offset_source_mid))
            m.offset_source_mid.reset();
        // The list of source walls is pruned separately, because a merged layer can lose one of
        // its other walls while offset_source_mid stays valid.
        prune_offset_source_mids(m, removed_ids);
    }
}

} // namespace kelvoran
