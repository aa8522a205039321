/*
 * Decides whether a measurement gets a label and works out that label's text, style and anchor
 * point, from plain values and without drawing. A stored style record of any shape passes through
 * normalize_label_style, which reads each field by its own rule, before label_style_from_json
 * turns it into typed values. should_build_label answers from the policy and subject it is handed,
 * and the text functions convert to display units and then format. Numbers that are not finite are
 * replaced before they are formatted, and a NaN or infinite length or centroid makes the anchor
 * fall back to one of the measurement's own points. The only state kept between calls is two
 * function-local constants, the default style and the tool list.
 */
#include "kelvoran/measuring/measurement_labels.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/wall_snapshot.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <variant>

namespace kelvoran::measurement_labels {

namespace {

bool is_one_of_modes(const QString& mode)
{
    // The comparison is exact, so "All" or " all" is not recognised.
    return mode == QLatin1String(MODE_ALL) || mode == QLatin1String(MODE_OFF) ||
           mode == QLatin1String(MODE_FOCUS) || mode == QLatin1String(MODE_TOOLS);
}

// A stored style number: absent or blank, a finite number, or something that is not a number.
struct Blank
{
};
struct NotANumber
{
};
using StyleNumber = std::variant<Blank, double, NotANumber>;

// Sorts a raw value into three cases because the callers answer blank and unreadable input
// differently. A boolean counts as 1 or 0, the text " 12.5 " gives 12.5, empty text is blank, and
// "abc", an array or an object is not a number.
StyleNumber read_style_number(const Json& value)
{
    if (value.is_null())
        return Blank{};
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) {
        const double v = value.get<double>();
        // Both branches are wrapped in StyleNumber because a double and a NotANumber have no
        // common type for the conditional.
        return std::isfinite(v) ? StyleNumber(v) : StyleNumber(NotANumber{});
    }
    if (value.is_string()) {
        const QString text = json_to_qstring(value).trimmed();
        if (text.isEmpty())
            return Blank{};
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    return NotANumber{};
}

// Whole part clamped to [low, high]; blank gives blank_value, no number gives fallback.
int style_int(const Json& value, int low, int high, int blank_value, int fallback)
{
    const StyleNumber n = read_style_number(value);
    if (std::holds_alternative<Blank>(n))
        return blank_value;
    if (std::holds_alternative<NotANumber>(n))
        return fallback;
    // Truncates and clamps while the value is still a double: casting something like 1e300
    // straight to int would be undefined. With limits 0 and 20, 7.9 gives 7 and 250 gives 20.
    const double whole = std::trunc(std::get<double>(n));
    return static_cast<int>(std::clamp(whole, static_cast<double>(low), static_cast<double>(high)));
}

double style_real(const Json& value, double low, double high, double blank_value, double fallback)
{
    const StyleNumber n = read_style_number(value);
    if (std::holds_alternative<Blank>(n))
        return blank_value;
    if (std::holds_alternative<NotANumber>(n))
        return fallback;
    // The value is finite here, since read_style_number reports NaN and infinity as NotANumber;
    // std::clamp would let a NaN through.
    return std::clamp(std::get<double>(n), low, high);
}

QString style_colour(const Json& value, const QString& fallback)
{
    // Only text can name a colour; null, numbers and text QColor cannot parse all end at the
    // fallback.
    if (!value.is_string())
        return fallback;
    return normalized_colour_hex(json_to_qstring(value)).value_or(fallback);
}

QString format_area_text(double m2, const QString& system)
{
    // A NaN or infinite area is shown as 0, the same rule fixed2 follows.
    return format_area(std::isfinite(m2) ? m2 : 0.0, system);
}

QString format_volume_text(double m3, const QString& system)
{
    return format_volume(std::isfinite(m3) ? m3 : 0.0, system);
}

double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

QString normalize_label_mode(const QString& mode)
{
    return is_one_of_modes(mode) ? mode : QString::fromLatin1(MODE_ALL);
}

int effective_label_limit(int limit)
{
    return limit > 0 ? limit : LABEL_BUILD_LIMIT;
}

const std::vector<LabelToolEntry>& label_tool_entries()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const std::vector<LabelToolEntry> entries = {
        {QStringLiteral("Linear"), QStringLiteral("Linear")},
        {QStringLiteral("Area"), QStringLiteral("Area")},
        {QStringLiteral("Wall"), QStringLiteral("Wall")},
        {QStringLiteral("Facade"), QStringLiteral("Facade")},
        {QStringLiteral("Count"), QStringLiteral("Count")},
        {QStringLiteral("Window"), QStringLiteral("Window")},
        {QStringLiteral("Door"), QStringLiteral("Door")},
        {QStringLiteral("Roof"), QStringLiteral("Roof")},
        {QStringLiteral("Volume"), QStringLiteral("Volume")},
        {QStringLiteral("Cut-out"), QStringLiteral("Cutout")},
    };
    return entries;
}

QString measurement_label_tool_key(const Measurement& measurement, const Item* item)
{
    // The opening kind is checked before any type, so a window stays under "Window" whatever type
    // its item has. Another kind is ignored and the type decides.
    const QString kind = measurement.opening_kind.trimmed().toLower();
    if (kind == QLatin1String("window"))
        return QStringLiteral("Window");
    if (kind == QLatin1String("door"))
        return QStringLiteral("Door");
    QString typ = item != nullptr ? item->typ.trimmed() : QString();
    if (typ.isEmpty())
        typ = measurement.typ.trimmed();
    // "Other" is not the key of any entry in label_tool_entries.
    return typ.isEmpty() ? QStringLiteral("Other") : typ;
}

QString label_button_text(const QString& mode, const std::set<QString>& tools)
{
    if (mode == QLatin1String(MODE_FOCUS))
        return QStringLiteral("Labels: Focus");
    if (mode == QLatin1String(MODE_OFF))
        return QStringLiteral("Labels: Off");
    if (mode == QLatin1String(MODE_TOOLS))
        return QStringLiteral("Labels: Tools (%1)").arg(tools.size());
    // Also reached by a mode that is none of the four, which agrees with normalize_label_mode
    // falling back to "all".
    return QStringLiteral("Labels: All");
}

QString label_mode_status_text(const QString& mode, const std::set<QString>& tools)
{
    if (mode == QLatin1String(MODE_FOCUS))
        return QStringLiteral("Measurement labels: focused item only.");
    if (mode == QLatin1String(MODE_OFF))
        return QStringLiteral("Measurement labels hidden.");
    if (mode == QLatin1String(MODE_TOOLS)) {
        QStringList keys;
        for (const QString& tool : tools)
            keys << tool;
        std::sort(keys.begin(), keys.end());
        return QStringLiteral("Measurement labels: tools (%1).")
            .arg(keys.isEmpty() ? QStringLiteral("none") : keys.join(QStringLiteral(", ")));
    }
    return QStringLiteral("Measurement labels: all.");
}

// ---- Style --------------------------------------------------------------------------------------

const Json& default_label_style()
{
    // Serialises a default-constructed LabelStyle, so the default values are written down once, in
    // the struct's initialisers.
    static const Json style = label_style_to_json(LabelStyle{});
    return style;
}

std::optional<QString> normalized_colour_hex(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Colour names work as well as hex: "Red" becomes "#ff0000". The HexRgb form below drops
    // alpha, so "#80ff0000" gives "#ff0000" too.
    const QColor colour = QColor::fromString(trimmed);
    if (!colour.isValid())
        return std::nullopt;
    return colour.name(QColor::HexRgb).toLower();
}

Json normalize_label_style(const Json& style)
{
    // Source of the fallback for fields whose stored value cannot be read.
    const LabelStyle d;
    // The defaults first, the record laid over them: a key the record lacks keeps its default,
    // one it holds is read by the field's rule.
    Json given = default_label_style();
    // A null held by the record replaces the default as well; what it then means is up to the
    // field's rule, such as the default for a flag but 0 for an opacity.
    if (style.is_object()) {
        for (auto it = style.begin(); it != style.end(); ++it)
            given[it.key()] = it.value();
    }
    // Starting from a copy carries unknown keys through. The rules read from given and write to
    // out, so they see the values as stored.
    Json out = given;
    // Returns references into given, which must therefore stay unchanged from here on.
    const auto get = [&given](const char* key) -> const Json& { return member(given, key); };

    const QString family =
        get("font_family").is_string() ? json_to_qstring(get("font_family")).trimmed() : QString();
    out["font_family"] = to_json(family.isEmpty() ? d.font_family : family);
    // Blank and unreadable sizes both give the default; other values are limited to 5 .. 48.
    int size = style_int(get("default_size"), 5, 48, d.default_size, d.default_size);
    const StyleNumber given_size = read_style_number(get("default_size"));
    // A size whose whole part is 0 means the default, not the lower limit. 0.7 would be clamped to
    // 5 above and becomes 9 here, while -3 stays at 5.
    if (const double* v = std::get_if<double>(&given_size); v != nullptr && std::trunc(*v) == 0.0)
        size = d.default_size;
    out["default_size"] = size;
    // Null keeps the default; any other value counts by its truthiness, so a flag need not be
    // stored as a boolean.
    const auto flag = [&get](const char* key, bool fallback) {
        const Json& v = get(key);
        return v.is_null() ? fallback : truthy(v);
    };
    out["use_item_size"] = flag("use_item_size", d.use_item_size);
    out["bold"] = flag("bold", d.bold);
    out["text_color"] = to_json(style_colour(get("text_color"), d.text_color));
    out["background_enabled"] = flag("background_enabled", d.background_enabled);
    out["background_color"] = to_json(style_colour(get("background_color"), d.background_color));
    // Blank and unreadable differ here: null or "" gives 0, "abc" gives the default 220. The
    // border opacity, border width and padding follow the same pattern.
    out["background_opacity"] = style_int(get("background_opacity"), 0, 255, 0, d.background_opacity);
    out["border_enabled"] = flag("border_enabled", d.border_enabled);
    out["border_color"] = to_json(style_colour(get("border_color"), d.border_color));
    out["border_opacity"] = style_int(get("border_opacity"), 0, 255, 0, d.border_opacity);
    out["border_width"] = style_real(get("border_width"), 0.0, 8.0, 0.0, d.border_width);
    out["padding"] = style_int(get("padding"), 0, 20, 0, d.padding);
    return out;
}

LabelStyle label_style_from_json(const Json& style)
{
    // Normalising first guarantees that all thirteen keys exist with the expected types. The reads
    // below depend on it: operator[] on a const object needs the key to be present, and get throws
    // on a wrong type.
    const Json n = normalize_label_style(style);
    LabelStyle s;
    s.font_family = json_to_qstring(n["font_family"]);
    s.default_size = n["default_size"].get<int>();
    s.use_item_size = n["use_item_size"].get<bool>();
    s.bold = n["bold"].get<bool>();
    s.text_color = json_to_qstring(n["text_color"]);
    s.background_enabled = n["background_enabled"].get<bool>();
    s.background_color = json_to_qstring(n["background_color"]);
    s.background_opacity = n["background_opacity"].get<int>();
    s.border_enabled = n["border_enabled"].get<bool>();
    s.border_color = json_to_qstring(n["border_color"]);
    s.border_opacity = n["border_opacity"].get<int>();
    s.border_width = n["border_width"].get<double>();
    s.padding = n["padding"].get<int>();
    return s;
}

// The key names must match those in normalize_label_style and label_style_from_json, and this
// output is also the default record. A new field has to be added in all three functions and in
// LabelStyle.
Json label_style_to_json(const LabelStyle& s)
{
    Json out = Json::object();
    out["font_family"] = to_json(s.font_family);
    out["default_size"] = s.default_size;
    out["use_item_size"] = s.use_item_size;
    out["bold"] = s.bold;
    out["text_color"] = to_json(s.text_color);
    out["background_enabled"] = s.background_enabled;
    out["background_color"] = to_json(s.background_color);
    out["background_opacity"] = s.background_opacity;
    out["border_enabled"] = s.border_enabled;
    out["border_color"] = to_json(s.border_color);
    out["border_opacity"] = s.border_opacity;
    out["border_width"] = s.border_width;
    out["padding"] = s.padding;
    return out;
}

int label_point_size(const LabelStyle& style, std::optional<int> given_size)
{
    int size = style.use_item_size ? given_size.value_or(style.default_size) : style.default_size;
    // A given size of 0 or less counts as unset: with a default of 11, a given 0 yields 11.
    if (size <= 0)
        size = style.default_size > 0 ? style.default_size : 9;
    return size;
}

// ---- Policy -------------------------------------------------------------------------------------

bool should_build_label(const LabelPolicy& policy, const LabelSubject& subject)
{
    // Tested first, so a selected or edited measurement keeps its label even when labels are
    // suppressed or off, or its item is hidden.
    if (subject.selected_or_edited)
        return true;
    if (policy.suppress_labels || subject.item_hidden)
        return false;
    if (policy.mode == QLatin1String(MODE_OFF))
        return false;
    // Decided before the heavy-page test, so the chosen tools keep their labels on a crowded page
    // too.
    if (policy.mode == QLatin1String(MODE_TOOLS))
        return policy.tools.count(subject.tool_key) > 0;
    const bool in_focus = policy.focus_items.count(subject.item_index) > 0;
    // On a heavy page the "all" mode narrows to the focus set; with an empty set, only selected or
    // edited measurements are labelled.
    if (policy.heavy_page)
        return in_focus;
    if (policy.mode == QLatin1String(MODE_FOCUS))
        return in_focus;
    return true;
}

// ---- Texts and anchors --------------------------------------------------------------------------

QString displayable_label_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Counts lines, not breaks, so it starts at 1. The eighth break would open a ninth line; the
    // ellipsis takes its place at the end of line eight and the rest is dropped.
    int lines = 1;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            if (++lines > kMaxLabelLines) {
                out += QChar(0x2026);
                break;
            }
            out += c;
        } else if (c.category() == QChar::Other_Control) {
            // One blank replaces one control character, so a tab becomes a single space and "\r\n"
            // becomes a space followed by the break.
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

QString fixed2(double value)
{
    return QString::number(finite_or_zero(value), 'f', 2);
}

std::optional<Point> half_length_point(const PointList& points)
{
    if (points.empty())
        return std::nullopt;
    const double total = polyline_length(points);
    // The negated comparison also catches a NaN length, which a plain total <= 0.0 would let
    // through.
    if (!(total > 0.0) || !std::isfinite(total))
        return points.front();
    const double half = total / 2.0;
    double walked = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point& a = points[i - 1];
        const Point& b = points[i];
        const double seg = std::hypot(b.x - a.x, b.y - a.y);
        // Skipping repeated points avoids dividing by zero below.
        if (seg <= 0.0)
            continue;
        // For (0,0), (4,0), (4,6) the length is 10 and half is 5. The first segment reaches only
        // 4; in the second, t = (5 - 4) / 6, which gives the point (4, 1).
        if (walked + seg >= half) {
            const double t = (half - walked) / seg;
            return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
        walked += seg;
    }
    // Reached only if the segments walked here add up to less than half of what polyline_length
    // returned, for instance when a coordinate is NaN.
    return points.back();
}

std::optional<Point> centroid_point(const PointList& points)
{
    if (points.empty())
        return std::nullopt;
    return polygon_centroid(points);
}

std::optional<Point> measurement_label_anchor(const Measurement& measurement, const Item* item)
{
    const PointList& pts = measurement.points;
    if (pts.empty())
        return std::nullopt;
    if (pts.size() == 1)
        return Point{pts[0].x + kPointLabelDx, pts[0].y + kPointLabelDy};
    const QString typ = item != nullptr && !item->typ.isEmpty() ? item->typ : measurement.typ;
    if (typ == QLatin1String("Wall") || typ == QLatin1String("Linear")) {
        // Handled before half_length_point, which would return the first point for a zero length
        // instead of the last.
        if (!(polyline_length(pts) > 0.0))
            return pts.back();
        return half_length_point(pts);
    }
    if (pts.size() >= 3) {
        const Point c = polygon_centroid(pts);
        // A centroid that is not finite cannot place a label, so the last point is used.
        if (std::isfinite(c.x) && std::isfinite(c.y))
            return c;
    }
    return pts.back();
}

bool item_name_looks_like_opening(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.startsWith(QLatin1String("opening")))
        return true;
    // "A12", "a 3" and "A-1" match; "Area" does not, because a letter follows the "a".
    if (lower.size() >= 2 && lower[0] == QLatin1Char('a')) {
        const QChar next = lower[1];
        return next.isDigit() || next == QLatin1Char(' ') || next == QLatin1Char('-');
    }
    return false;
}

bool code_looks_like_opening(const QString& code)
{
    const QString t = code.trimmed();
    return t.startsWith(QLatin1String("42")) || t.startsWith(QLatin1String("43")) ||
           t.startsWith(QLatin1String("52"));
}

// The pitch only decides whether the suffix appears; the plan value is converted to display units
// but not multiplied by a pitch factor.
QString pitch_projection_suffix(const Item& item, double plan_value, const QString& unit_system)
{
    const double pitch = std::isfinite(item.pitch_deg) ? std::clamp(item.pitch_deg, 0.0, 89.999) : 0.0;
    // A negative or non-finite pitch has become 0 by now and counts as flat, like anything up to
    // 0.0001 degrees.
    if (pitch <= 0.0001 || !(plan_value > 0.0) || !std::isfinite(plan_value))
        return {};
    const bool line = item.typ == QLatin1String("Linear");
    if (!line && item.typ != QLatin1String("Area") && item.typ != QLatin1String("Roof"))
        return {};
    const double shown = convert_value_for_display(line ? QStringLiteral("Linear") : QStringLiteral("Area"),
                                                   plan_value, unit_system);
    return QStringLiteral(" (proj ") + fixed2(shown) + QLatin1Char(' ') + item.unit + QLatin1Char(')');
}

QString wall_gross_net_label_suffix(const WallAreas& areas, const QString& unit_system)
{
    const double gross = std::max(0.0, finite_or_zero(areas.gross_m2));
    // Gross must be made non-negative first, because std::clamp requires its upper limit not to be
    // below the lower one. Capping at gross keeps the net from going negative: gross 10 with
    // openings 12 deducts 10 and leaves 0.
    const double deduction = std::clamp(finite_or_zero(areas.linked_opening_m2), 0.0, gross);
    const double net = gross - deduction;
    const double t = finite_or_zero(areas.footprint_thickness_m);
    QStringList parts;
    parts << QStringLiteral("Gross ") + format_area_text(gross, unit_system);
    parts << QStringLiteral("Net ") + format_area_text(net, unit_system);
    if (deduction > 0.0)
        parts << QStringLiteral("Openings -") + format_area_text(deduction, unit_system);
    // Volumes are added only for a known thickness: gross 20, openings 4 and thickness 0.2 give
    // net 16, then volumes of 4 and 3.2.
    if (t > 0.0) {
        parts << QStringLiteral("Gross ") + format_volume_text(gross * t, unit_system);
        parts << QStringLiteral("Net ") + format_volume_text(net * t, unit_system);
    }
    return QStringLiteral(" - ") + parts.join(QStringLiteral(" / "));
}

bool wall_has_manual_area(const Measurement& measurement)
{
    // A note is enough on its own, even with no manual gross area.
    return !measurement.manual_wall_net_note.isEmpty() || measurement.manual_wall_gross_area > 0.0;
}

QString finish_snapshot_label_suffix(const Measurement& measurement, const Item& item, double gross_m2,
                                     double net_m2, const QString& unit_system)
{
    const QString tail = QStringLiteral(" - FINISH SNAPSHOT");
    // With any other basis the label carries only the marker, without areas.
    if (item.finish_area_basis != QLatin1String("net_snapshot"))
        return tail;
    double gross = measurement.manual_wall_gross_area > 0.0 ? measurement.manual_wall_gross_area
                                                            : finite_or_zero(gross_m2);
    // The manual gross area skipped the finite check above, and infinity passes its > 0 test, so
    // the check is repeated here.
    gross = std::max(0.0, finite_or_zero(gross));
    double net = snapshot_net_area(measurement, net_m2 > 0.0 ? net_m2 : gross);
    net = std::max(0.0, finite_or_zero(net));
    QString text = QStringLiteral(" - Gross ") + format_area_text(gross, unit_system) +
                   QStringLiteral(" / Net ") + format_area_text(net, unit_system);
    // Openings are simply gross less net. The net is not capped at gross, and the part is left out
    // when the net is equal or larger.
    if (gross - net > 0.0)
        text += QStringLiteral(" / Openings -") + format_area_text(gross - net, unit_system);
    return text + tail;
}

QString fallback_measurement_label_text(const Measurement& measurement, const Item& item,
                                        const LabelTextContext& context)
{
    const QString typ = unit_measurement_type(item.unit, item.typ);
    const double shown =
        convert_value_for_display(typ, finite_or_zero(context.effective_value), context.unit_system);
    const QString name = measurement_label_name(measurement.display_name, item.name, item.typ);
    // Trimming removes the trailing blank left by an empty unit.
    return (name + QStringLiteral(" - ") + fixed2(shown) + QLatin1Char(' ') + item.unit).trimmed();
}

QString count_label_text(const Item& item, double value)
{
    const QString code = !item.evs_class.isEmpty() ? item.evs_class : item.evs_code;
    // An item that looks like an opening by name or by code shows its bare name, so value does not
    // appear in its label.
    QString text = item_name_looks_like_opening(item.name) || code_looks_like_opening(code)
                       ? item.name
                       : count_measurement_label(item, value);
    for (const Json& sub : item.subcomponents) {
        if (!sub.is_object())
            continue;
        const QString name = json_string(sub, "name");
        const QString cls = json_string(sub, "evs_class");
        if (name.contains(QLatin1String("pale"), Qt::CaseInsensitive) ||
            cls.startsWith(QLatin1String("52"))) {
            text += QStringLiteral(" (reveal)");
            // One matching sub-component is enough; stopping here keeps the suffix from being
            // added twice.
            break;
        }
    }
    return text;
}

} // namespace kelvoran::measurement_labels
