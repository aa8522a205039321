/*
 * Computes an opening's area, outline and edge lengths from a shape text and up to five sizes, and
 * writes them into the JSON map that formulas read. A Measurement and a JSON map are both brought
 * to an OpeningValues and meet in opening_metrics_from_values, which normalises the shape, turns
 * unusable sizes into 0 and then takes a round, an arched or a rectangular branch. Parameters are
 * laid in a fixed order, the base first, then a source map if there is one, then the computed
 * metrics, so a computed value replaces an entered one of the same key.
 */
#include "kelvoran/openings/opening_geometry.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/project/measurement_record.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvoran {

namespace {

constexpr double pi = std::numbers::pi;

// A size as the metrics use it: not finite or below zero counts as nothing.
double size_of(double value)
{
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// Numbers and numeric text go through the same check; null, booleans, lists, objects and text that
// does not parse give 0.
double size_of(const Json& value)
{
    if (value.is_number())
        return size_of(value.get<double>());
    if (value.is_string()) {
        if (const auto number = parse_number(std::string_view(value.get_ref<const std::string&>())))
            return size_of(*number);
    }
    return 0.0;
}

// The pointer leads into the map itself, so it holds only while that entry stays in place; a
// missing key gives null.
const Json* member(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

double size_member(const Json& map, const char* key)
{
    const Json* value = member(map, key);
    return value ? size_of(*value) : 0.0;
}

// The first key whose value gives a size above 0; a 0 means "not given" for these sizes, so it
// gives way to the alternative key as a missing value does.
double size_member(const Json& map, const char* key, const char* alternative)
{
    // With arch_height 0 and opening_arch_height 0.4 the result is 0.4. A negative or unreadable
    // first value gives way likewise, since it is already 0 here.
    const double primary = size_member(map, key);
    return primary > 0.0 ? primary : size_member(map, alternative);
}

bool is_blank(const Json* value)
{
    if (!value || value->is_null())
        return true;
    return value->is_string() && from_utf8(value->get_ref<const std::string&>()).trimmed().isEmpty();
}

// A given straight height wins even where it disagrees with the total height; otherwise the arch
// is taken off the height. Height 2.1 with arch 0.45 leaves 1.65, height 0.3 leaves 0 rather than
// a negative length.
double straight_part(double given_straight, double height, double arch)
{
    if (given_straight > 0.0)
        return given_straight;
    const double rest = height - arch;
    return rest > 0.0 ? rest : 0.0;
}

Json formula_parameters(const OpeningMetrics& metrics, Json result)
{
    // Held in a named value because items() only refers to it; before C++23 a temporary inside the
    // loop header would be gone before the first pass.
    const Json values = metrics.to_json();
    for (const auto& [key, value] : values.items())
        result[key] = value;
    // Second keys for values already written, so a formula may use either name; they come last and
    // replace entries of the same key from the incoming map.
    result["opening_shape"] = to_json(metrics.shape);
    result["opening_area"] = metrics.area;
    result["opening_perimeter"] = metrics.perimeter;
    result["pale_length"] = metrics.reveal_length;
    result["arch_length"] = metrics.arc_length;
    return result;
}

// A list or scalar would throw when written to by key, so anything but an object starts as an
// empty one.
Json object_or_empty(const Json& value)
{
    return value.is_object() ? value : Json::object();
}

} // namespace

// Unlike size_of, this keeps 0 and negative numbers, so a caller can tell a given 0 from no number
// at all.
std::optional<double> opening_number(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    std::optional<double> number;
    if (value->is_number())
        number = value->get<double>();
    else if (value->is_string())
        number = parse_number(std::string_view(value->get_ref<const std::string&>()));
    if (number && std::isfinite(*number))
        return number;
    return std::nullopt;
}

QString opening_method_key(const QString& method)
{
    QString out;
    out.reserve(method.size());
    for (const QChar c : method) {
        if (!c.isSpace())
            out.append(c.toLower());
    }
    return out;
}

QString normalize_opening_shape(const QString& shape)
{
    // Trimming comes first, so outer blanks vanish while inner ones become underscores: "
    // Half-Arch Top " ends as half_arch_top.
    QString text = shape.trimmed().toLower();
    for (QChar& c : text) {
        if (c == QLatin1Char('-') || c.isSpace())
            c = QLatin1Char('_');
    }
    // Keys have to be lower case with underscores, the form the text has by now; a key with a
    // blank or hyphen would never match.
    static const struct
    {
        const char* text;
        QLatin1StringView shape;
    } aliases[] = {
        {"", RECTANGLE},
        {"rect", RECTANGLE},
        {"rectangle", RECTANGLE},
        {"square", RECTANGLE},
        {"round", ROUND},
        {"circle", ROUND},
        {"circular", ROUND},
        {"half_round_top", HALF_ARCH_TOP},
        {"half_arch", HALF_ARCH_TOP},
        {"half_arch_top", HALF_ARCH_TOP},
        {"semicircle_top", HALF_ARCH_TOP},
        {"arch", ARCH_TOP},
        {"arched", ARCH_TOP},
        {"arched_top", ARCH_TOP},
        {"arch_top", ARCH_TOP},
    };
    for (const auto& alias : aliases) {
        if (text == QLatin1StringView(alias.text))
            return QString(alias.shape);
    }
    return QString(RECTANGLE);
}

QString normalize_opening_shape(const Json& shape)
{
    return normalize_opening_shape(json_to_qstring(shape));
}

CircularSegment circular_segment(double width, double rise)
{
    const double chord = size_of(width);
    const double arch_rise = size_of(rise);
    if (chord == 0.0 || arch_rise == 0.0)
        return {};
    const double half = chord / 2.0;
    // The circle through both chord ends and the top of the arch. Width 2 and rise 0.5 give (0.25
    // + 1) / 1 = 1.25.
    const double radius = (arch_rise * arch_rise + half * half) / (2.0 * arch_rise);
    // Rounding can lift the ratio slightly above 1 when the rise is about half the width, and asin
    // would then return NaN.
    const double ratio = std::clamp(half / radius, -1.0, 1.0);
    double angle = 2.0 * std::asin(ratio);
    // Past a half circle the arch is the larger part of its circle. asin alone would give the
    // smaller segment, whose area shrinks as the rise grows.
    if (arch_rise > half)
        angle = 2.0 * pi - angle;
    CircularSegment segment;
    segment.radius = std::max(0.0, radius);
    // Sector minus triangle, which also holds for angles beyond a half circle, where the sine is
    // negative and adds area. Width 2 and rise 0.5 give an angle of about 1.855, an area of about
    // 0.70 and an arc of about 2.32.
    segment.area = std::max(0.0, radius * radius * (angle - std::sin(angle)) / 2.0);
    segment.arc_length = std::max(0.0, radius * angle);
    return segment;
}

Json OpeningMetrics::to_json() const
{
    Json out = Json::object();
    // The qualifier is needed: inside this member a plain to_json would find only the member
    // itself, which takes no argument.
    out["shape"] = kelvoran::to_json(shape);
    out["width"] = width;
    out["height"] = height;
    out["straight_height"] = straight_height;
    out["arch_height"] = arch_height;
    out["diameter"] = diameter;
    out["area"] = area;
    out["reveal_length"] = reveal_length;
    out["perimeter"] = perimeter;
    out["arc_length"] = arc_length;
    out["lintel_length"] = lintel_length;
    out["sill_length"] = sill_length;
    return out;
}

OpeningMetrics opening_metrics_from_values(const OpeningValues& values)
{
    const QString shape = normalize_opening_shape(values.shape);
    const double width = size_of(values.width);
    const double height = size_of(values.height);
    const double given_straight = size_of(values.straight_height);
    const double given_arch = size_of(values.arch_height);
    const double given_diameter = size_of(values.diameter);

    OpeningMetrics m;
    m.shape = shape;

    if (shape == ROUND) {
        // The diameter decides, then the width, then the height, and the result replaces all
        // three. A diameter of 1 gives an area of about 0.785 and a perimeter of about 3.142;
        // straight, arch, lintel and sill values stay 0.
        const double d = given_diameter > 0.0 ? given_diameter : (width > 0.0 ? width : height);
        m.width = m.height = m.diameter = d;
        m.area = pi * d * d / 4.0;
        m.perimeter = pi * d;
        m.reveal_length = m.perimeter;
        m.arc_length = m.perimeter;
        return m;
    }

    if (shape == HALF_ARCH_TOP || shape == ARCH_TOP) {
        const bool half_circle = shape == HALF_ARCH_TOP;
        double arch = 0.0;
        double arch_area = 0.0;
        double arc = 0.0;
        if (half_circle) {
            // The half circle spans the whole width; a separately given rise has no say.
            arch = width / 2.0;
            arch_area = pi * arch * arch / 2.0;
            arc = pi * width / 2.0;
        } else {
            // Without a given rise the arch is a half circle, with the same lengths and area as
            // HALF_ARCH_TOP but no diameter.
            arch = given_arch > 0.0 ? given_arch : width / 2.0;
            const CircularSegment segment = circular_segment(width, arch);
            arch_area = segment.area;
            arc = segment.arc_length;
        }
        const double straight = straight_part(given_straight, height, arch);
        m.width = width;
        m.straight_height = straight;
        m.arch_height = arch;
        // Rebuilt from its parts, so it can differ from the entered height: straight 2 and arch
        // 0.5 give 2.5 even if 2.1 was entered.
        m.height = straight + arch;
        m.diameter = half_circle ? width : 0.0;
        m.area = width * straight + arch_area;
        // The perimeter includes the sill, the reveal leaves it out. A half arch of width 1 and
        // height 2 has straight sides of 1.5 and an arc of about 1.571, so the perimeter is about
        // 5.571 and the reveal about 4.571.
        m.perimeter = 2.0 * straight + width + arc;
        m.reveal_length = 2.0 * straight + arc;
        m.arc_length = arc;
        m.lintel_length = arc;
        m.sill_length = width;
        return m;
    }

    m.width = width;
    m.height = height;
    m.straight_height = height;
    m.area = width * height;
    m.reveal_length = 2.0 * height + width;
    // With one size missing there is no outline, though the reveal above still counts the size
    // that is given. Width 1.2 and height 1.5 give a perimeter of 5.4 and a reveal of 4.2.
    m.perimeter = width > 0.0 && height > 0.0 ? 2.0 * (width + height) : 0.0;
    m.lintel_length = width;
    m.sill_length = width;
    return m;
}

OpeningMetrics opening_metrics_from_measurement(const Measurement& measurement)
{
    return opening_metrics_from_values({
        .shape = measurement.opening_shape,
        .width = measurement.opening_width,
        .height = measurement.opening_height,
        .straight_height = measurement.opening_straight_height,
        .arch_height = measurement.opening_arch_height,
        .diameter = measurement.opening_diameter,
    });
}

Json opening_formula_parameters(const Measurement& source, const Json& base)
{
    return formula_parameters(opening_metrics_from_measurement(source), object_or_empty(base));
}

Json opening_formula_parameters(const Json& source, const Json& base)
{
    Json merged = object_or_empty(base);
    if (source.is_object()) {
        for (const auto& [key, value] : source.items())
            merged[key] = value;
    }
    // A null or whitespace-only shape gives way to opening_shape. The pointer leads into the
    // merged map, so it must be read before that map is moved away at the end.
    const Json* shape = member(merged, "shape");
    if (is_blank(shape))
        shape = member(merged, "opening_shape");
    OpeningValues values;
    values.shape = shape ? normalize_opening_shape(*shape) : QString(RECTANGLE);
    values.width = size_member(merged, "width");
    values.height = size_member(merged, "height");
    values.straight_height = size_member(merged, "straight_height", "opening_straight_height");
    values.arch_height = size_member(merged, "arch_height", "opening_arch_height");
    values.diameter = size_member(merged, "diameter", "opening_diameter");
    return formula_parameters(opening_metrics_from_values(values), std::move(merged));
}

} // namespace kelvoran
