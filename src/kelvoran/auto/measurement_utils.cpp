/*
 * Converts a measurement's scene geometry into metres and square metres and builds the texts that
 * name measurements and count marks. The quantity functions check the scale and the point count
 * before they divide, and differ in what they give without a scale: some 0, others the stored
 * value. Growing an outline goes through the polygon library first and through a formula when that
 * has no answer. The finish-room key and label both start from auto_finish_room_group_name, so
 * grouping and display agree. The two regular expressions are the only state kept between calls.
 */
#include "kelvoran/auto/measurement_utils.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/models.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kelvoran {
namespace {

// NaN or an infinite scale would turn every quantity into NaN or 0 without saying so; it is
// treated like a missing one.
bool has_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0;
}

// The comparison is exact and case-sensitive: "linear" is not "Linear" and falls through to the
// caller's default.
bool is_one_of(const QString& typ, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return typ == QLatin1String(name); });
}

bool is_line_type(const QString& typ)
{
    return is_one_of(typ, {"Linear", "Wall", "Dimension"});
}

// Repeats the first point at the end so that the closing side counts. A 4 x 3 rectangle given as
// four corners measures 14, where the open polyline would give 11. An outline that already ends on
// its first point gains a side of length 0.
double closed_outline_length(const PointList& points)
{
    if (points.empty())
        return 0.0;
    PointList ring = points;
    ring.push_back(points.front());
    return polyline_length(ring);
}

// The holes that cut anything out: those of three points or more.
double holes_area(const Measurement& measurement)
{
    double total = 0.0;
    if (!measurement.holes)
        return total;
    for (const PointList& hole : *measurement.holes) {
        if (hole.size() >= 3)
            total += polygon_area(hole);
    }
    return total;
}

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

bool all_finite(const PointList& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Holes of fewer than three points are passed over here as in holes_area, so a bad coordinate in
// one of them does not matter.
bool polygon_inputs_finite(const Measurement& measurement, bool include_holes)
{
    if (!all_finite(measurement.points))
        return false;
    if (include_holes && measurement.holes) {
        for (const PointList& hole : *measurement.holes) {
            if (hole.size() >= 3 && !all_finite(hole))
                return false;
        }
    }
    return true;
}

// The grown or shrunk area in scene units², or none when the polygon library could not do it.
std::optional<double> buffered_area(const Measurement& measurement, double distance, bool include_holes)
{
    // The repair leaves a valid outline as it is.
    const std::optional<Shape> shape = measurement_polygon_shape(measurement, include_holes);
    // A missing shape has two meanings. With finite input the answer is a real 0; otherwise none
    // is returned, which sends measurement_area_with_offset_m2 to its approximation.
    if (!shape) {
        // Finite rings that repair to nothing enclose no area; a grown nothing is still nothing.
        if (polygon_inputs_finite(measurement, include_holes))
            return 0.0;
        return std::nullopt;
    }
    const BufferOptions options{BufferJoin::Mitre, BufferCap::Flat, 5.0, 8};
    // A part that yields no polygon adds nothing, so an outline shrunk away completely totals 0,
    // and the caller takes that as the answer rather than as a failure.
    double total = 0.0;
    // The repair may split a self-crossing outline into parts; each part is grown on its own.
    for (const Polygon& part : shape->polygons()) {
        for (const Polygon& grown : buffer_polygon(part, distance, options))
            total += polygon_area(grown);
    }
    if (!std::isfinite(total))
        return std::nullopt;
    return total;
}

// "Room 2 14" splits into "Room 2" and "14", since the digits must reach the end. "Hall 1234" does
// not match: four digits are too many, and a blank must stand before the digits.
const QRegularExpression& room_number_pattern()
{
    // The first part as short as possible, blanks, then one to three digits at the end.
    static const QRegularExpression pattern(QStringLiteral("^(.*?)\\s+(\\d{1,3})$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Guards against cutting a name down to a bare letter: "A 12" would leave "A", so
// measurement_label_name keeps it whole.
const QRegularExpression& two_letters_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("[A-Za-z\u00C4\u00D6\u00DC\u00D5\u0160\u017D"
                                                           "\u00E4\u00F6\u00FC\u00F5\u0161\u017E]{2}"));
    return pattern;
}

} // namespace

// The index comes back as stored and may be negative or past the end of the item list, so callers
// must check its range before using it.
int safe_measurement_item_idx(const Measurement& measurement, int /*fallback*/)
{
    return measurement.item_idx;
}

int safe_measurement_item_idx(const Json& stored, int fallback)
{
    if (!stored.is_object())
        return fallback;
    const auto it = stored.find("item_idx");
    if (it == stored.end())
        return fallback;
    if (it->is_string()) {
        // The range is checked before the cast to int, so the text "3000000000" gives the fallback
        // instead of a wrapped index.
        const auto whole = parse_integer(from_utf8(it->get_ref<const std::string&>()));
        if (!whole || *whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max())
            return fallback;
        return static_cast<int>(*whole);
    }
    if (!it->is_number() && !it->is_boolean())
        return fallback;
    return read_int(*it).value_or(fallback);
}

double measurement_length_value(const QString& typ, const PointList& points, double stored_value, double pxpm)
{
    // This test comes before the type is looked at, so even the types that return their stored
    // value give 0 without a scale.
    if (!has_scale(pxpm) || points.empty())
        return 0.0;
    if (is_line_type(typ))
        return polyline_length(points) / pxpm;
    if (is_one_of(typ, {"Area", "Roof", "Volume", "Cutout"}))
        return stored_value;
    return 0.0;
}

double measurement_angle_deg(const QString& typ, const PointList& points)
{
    if (!is_line_type(typ) || points.size() < 2)
        return 0.0;
    const double dx = points.back().x - points.front().x;
    const double dy = points.back().y - points.front().y;
    if (dx == 0.0 && dy == 0.0)
        return 0.0;
    // atan2 gives -180 to 180 degrees; abs folds the lower half onto the upper, and fmod turns 180
    // into 0. A direction of (1, -1) gives 45 like (1, 1), while (-1, 0) gives 0. Swapping the
    // ends of a slanted line changes the result: (-1, -1) gives 135.
    const double angle = std::fmod(std::abs(std::atan2(dy, dx) * 180.0 / std::numbers::pi), 180.0);
    return std::isfinite(angle) ? angle : 0.0;
}

double measurement_area_m2(const Measurement& measurement, double pxpm)
{
    if (measurement.points.size() < 3 || !has_scale(pxpm))
        return 0.0;
    // The order of the arguments matters: std::max returns its first one when the second is NaN,
    // so an undefined difference becomes 0. An outline of 100 x 100 at 50 units per metre without
    // holes gives 10000 / 2500 = 4 m².
    const double net = std::max(0.0, polygon_area(measurement.points) - holes_area(measurement));
    return net / (pxpm * pxpm);
}

double measurement_perimeter_m(const Measurement& measurement, double pxpm)
{
    if (measurement.points.size() < 3)
        return 0.0;
    if (!has_scale(pxpm))
        return measurement.value;
    return closed_outline_length(measurement.points) / pxpm;
}

double measurement_area_gross_m2(const Measurement& measurement, double pxpm)
{
    if (measurement.points.size() < 3)
        return 0.0;
    if (!has_scale(pxpm))
        return measurement.value;
    return polygon_area(measurement.points) / (pxpm * pxpm);
}

double measurement_area_with_offset_m2(const Measurement& measurement, double pxpm, double offset_m,
                                       bool include_holes, std::optional<double> perimeter_m)
{
    if (measurement.points.size() < 3)
        return 0.0;
    if (!has_scale(pxpm))
        return measurement.value;
    const double offset = finite_or_zero(offset_m);
    const double plain =
        include_holes ? measurement_area_m2(measurement, pxpm) : measurement_area_gross_m2(measurement, pxpm);
    // Skips the polygon work for an offset of practically nothing. An offset that was NaN or
    // infinite has become 0 above and ends here too.
    if (std::abs(offset) < 1e-9)
        return plain;

    // The offset is scaled to scene units because the outline is in them. An area of 0 still
    // counts as an answer here; only a missing one goes on to the formula.
    if (const auto area = buffered_area(measurement, offset * pxpm, include_holes))
        return std::max(0.0, *area) / (pxpm * pxpm);

    const double perimeter =
        perimeter_m ? finite_or_zero(*perimeter_m) : closed_outline_length(measurement.points) / pxpm;
    // A 10 m square grown by 1 m gives 100 + 40 + 3.14 = 143.14, against 144 with mitre corners. A
    // negative offset makes the perimeter term negative but not the squared one; at -5 m the sum
    // is 100 - 200 + 78.54, which is below 0 and is held at 0.
    const double approximation =
        finite_or_zero(plain) + perimeter * offset + std::numbers::pi * offset * offset;
    return std::isfinite(approximation) ? std::max(0.0, approximation) : 0.0;
}

// The two areas are returned unsubtracted, and the cut is not limited to the gross area. A roof of
// 100 m² with a 10 m² hole and a factor of 1.25 gives 125 and 12.5.
std::pair<double, double> measurement_gross_cut_m2(const Measurement& measurement, double pxpm,
                                                   double pitch_factor)
{
    if (!has_scale(pxpm) || measurement.points.size() < 3)
        return {measurement.value, 0.0};
    const double scale2 = pxpm * pxpm;
    double gross = polygon_area(measurement.points) / scale2;
    double cut = holes_area(measurement) / scale2;
    if (measurement.typ == QLatin1String("Area") || measurement.typ == QLatin1String("Roof")) {
        const double factor = (std::isfinite(pitch_factor) && pitch_factor != 0.0) ? pitch_factor : 1.0;
        gross *= factor;
        cut *= factor;
    }
    return {gross, cut};
}

double item_pitch_factor(const Item& item)
{
    // NaN is replaced before the clamp because std::clamp would pass it through. An infinite pitch
    // is clamped to one of the ends.
    const double pitch = std::clamp(std::isnan(item.pitch_deg) ? 0.0 : item.pitch_deg, 0.0, kMaxPitchDeg);
    if (pitch <= 0.0)
        return 1.0;
    // The cosine nears 0 at this end, so the limit gets a fixed factor. A pitch of 60 degrees
    // gives 2; just below the limit the factor is about 57296, then it jumps to the constant.
    if (pitch >= kMaxPitchDeg)
        return kVerticalPitchFactor;
    return 1.0 / std::cos(pitch * std::numbers::pi / 180.0);
}

QString measurement_label_name(const QString& display_name, const QString& item_name,
                               const QString& item_type)
{
    const QString shown = display_name.trimmed();
    if (!shown.isEmpty())
        return shown;
    const QString name = item_name.trimmed();
    if (item_type != QLatin1String("Area"))
        return name;
    const QRegularExpressionMatch match = room_number_pattern().match(name);
    if (!match.hasMatch())
        return name;
    const QString first = match.captured(1);
    if (!two_letters_pattern().match(first).hasMatch())
        return name;
    return first.trimmed();
}

QString auto_finish_room_group_name(const Measurement& measurement, const std::vector<Item>& items)
{
    const QString shown = measurement.display_name.trimmed();
    if (!shown.isEmpty())
        return shown;
    // A measurement without a valid item reaches "Room" through the range check, and so does an
    // item whose name is blank.
    const int index = safe_measurement_item_idx(measurement);
    if (index >= 0 && static_cast<std::size_t>(index) < items.size()) {
        const QString name = items[static_cast<std::size_t>(index)].name.trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Room");
}

QString auto_finish_room_group_key(const Measurement& measurement, const std::vector<Item>& items)
{
    return casefold(auto_finish_room_group_name(measurement, items));
}

// A parameter called format_area, as in the header, would hide the free function of that name that
// the branch without a formatter calls.
QString auto_finish_room_label(const Measurement& measurement, const std::vector<Item>& items,
                               const AreaFormatter& format_area_text)
{
    const QString fallback = QStringLiteral("0.00 m\u00B2");
    QString area = fallback;
    if (std::isfinite(measurement.value)) {
        if (format_area_text) {
            try {
                area = format_area_text(measurement.value);
            } catch (...) {
                area = fallback;
            }
        } else {
            area = format_area(measurement.value, QStringLiteral("metric"), 2);
        }
    }
    return auto_finish_room_group_name(measurement, items) + QStringLiteral(" - ") + area +
           QStringLiteral(" - measurement #") + QString::number(measurement.id);
}

double count_measurement_value_for_item(const Item& item)
{
    if (item.use_fixed_quantity && std::isfinite(item.fixed_quantity) && item.fixed_quantity > 0.0)
        return item.fixed_quantity;
    return 1.0;
}

// A value of 3 for "Door" in "pcs" reads "Door - 3 pcs", and a value of 1 just "Door". With the
// fixed flag set the 1 is written out as well, even when the fixed quantity itself is unusable and
// the passed value is kept.
QString count_measurement_label(const Item& item, double value)
{
    const bool fixed = item.use_fixed_quantity;
    double quantity = std::isfinite(value) ? value : 0.0;
    if (fixed && std::isfinite(item.fixed_quantity) && item.fixed_quantity > 0.0)
        quantity = item.fixed_quantity;
    if (quantity > 0.0 && (std::abs(quantity - 1.0) > 1e-9 || fixed))
        return item.name + QStringLiteral(" - ") + format_general(quantity, 6) + QLatin1Char(' ') + item.unit;
    return item.name;
}

} // namespace kelvoran
