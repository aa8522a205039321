/*
 * Turns earthworks into JSON records with points in metres and back, so that a pasted shape keeps
 * its real size on a page with another scale. It also decides whether a selection rectangle picks
 * an earthwork, reads a template payload into a kind and form values, and transforms or centres
 * the points of existing earthworks. A clipboard record with unusable points is refused whole,
 * whereas the template form keeps what was read before the first bad value. All functions work on
 * their arguments alone.
 */
#include "kelvoran/earthworks/earthwork_clipboard.h"

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/model_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran {

namespace {

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

QString lower_trimmed_text(const Json& payload, const char* key)
{
    return json_string(payload, key).trimmed().toLower();
}

bool contains_any(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QString::fromUtf8(word)))
            return true;
    }
    return false;
}

// A number of the template: missing or null counts as 0; anything else must read as a number.
std::optional<double> template_number(const Json& payload, const char* key, bool& failed)
{
    const Json* value = find_member(payload, key);
    if (value == nullptr || value->is_null())
        return 0.0;
    const std::optional<double> number = read_real(*value);
    if (!number || !std::isfinite(*number)) {
        // The flag is raised here but not reset, so one variable can serve a row of calls as long
        // as the caller tests it after each.
        failed = true;
        return std::nullopt;
    }
    return number;
}

// Either mark is enough: a truthy "edge_feature" or the basis text "earthwork_edge" in any case.
bool is_edge_row(const Json& row)
{
    if (!row.is_object())
        return false;
    return truthy(member(row, "edge_feature")) ||
           json_string(row, "basis").trimmed().toLower() == QLatin1String("earthwork_edge");
}

} // namespace

// Line kinds stay open however many points they have, and other kinds need three points before
// they enclose anything.
bool earthwork_outline_closed(const EarthworkMeasurement& e)
{
    const QString kind = earthwork_key(e.kind);
    return e.points.size() >= 3 && kind != QLatin1String("pipe") && kind != QLatin1String("cable") &&
           kind != QLatin1String("linear");
}

bool earthwork_matches_rect(const EarthworkMeasurement& e, const SelectRect& rect, bool crossing)
{
    // Needed before the all_of below, which is true for an empty list and would select an
    // earthwork without points.
    if (e.points.empty())
        return false;
    if (!crossing) {
        return std::all_of(e.points.begin(), e.points.end(),
                           [&rect](const Point& p) { return rect_contains_point(rect, p); });
    }
    if (earthwork_has_point_in_rect(e, rect))
        return true;
    const bool closed = earthwork_outline_closed(e);
    // A single point has no segment to test. The closed flag goes along because an outline also
    // has an edge from its last point to its first.
    if (e.points.size() >= 2 && polyline_intersects_rect(e.points, rect, closed))
        return true;
    // An open line has no interior, so the corner test below makes sense for closed outlines only.
    if (!closed)
        return false;
    // A rectangle drawn wholly inside the outline.
    const Point corners[] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom},
                             {rect.left, rect.bottom}};
    return std::any_of(std::begin(corners), std::end(corners),
                       [&e](const Point& corner) { return point_in_polygon(corner, e.points); });
}

bool earthwork_has_point_in_rect(const EarthworkMeasurement& e, const SelectRect& rect)
{
    return std::any_of(e.points.begin(), e.points.end(),
                       [&rect](const Point& p) { return rect_contains_point(rect, p); });
}

std::optional<Json> earthwork_clipboard_record(const EarthworkMeasurement& e, double units_per_metre)
{
    // The points are divided by this scale, so zero, negative, infinite and NaN values are turned
    // away first.
    if (!std::isfinite(units_per_metre) || units_per_metre <= 0.0)
        return std::nullopt;
    Json record = to_json(e);
    // The id and the page points belong to the source; the metre points replace the latter. At 50
    // units per metre x = 200 is stored as 4, and pasting at 100 units per metre gives 400.
    record.erase("id");
    record.erase("points");
    Json metres = Json::array();
    for (const Point& p : e.points)
        metres.push_back(Json::array({p.x / units_per_metre, p.y / units_per_metre}));
    record["points_m"] = std::move(metres);
    return record;
}

std::optional<EarthworkMeasurement> earthwork_from_clipboard_record(const Json& record, double units_per_metre,
                                                                    const QString& pdf_path, int page_index,
                                                                    int id)
{
    if (!record.is_object() || !std::isfinite(units_per_metre) || units_per_metre <= 0.0)
        return std::nullopt;
    const std::optional<PointList> metres = read_points(member(record, "points_m"));
    // An earthwork without points could be neither seen nor picked by a rectangle, so an empty
    // list is refused like an unreadable one.
    if (!metres || metres->empty())
        return std::nullopt;
    PointList points;
    points.reserve(metres->size());
    for (const Point& m : *metres) {
        // The product is checked as well as the input, since two finite numbers can overflow to
        // infinity when multiplied.
        const Point p{m.x * units_per_metre, m.y * units_per_metre};
        // One broken vertex would change the shape: the record is left out whole.
        if (!finite_point(m) || !finite_point(p))
            return std::nullopt;
        points.push_back(p);
    }
    Json stored = Json::object();
    for (const auto& [key, value] : record.items()) {
        // Copies only keys that are fields of the measurement; other keys in the record are
        // dropped.
        if (is_field_name<EarthworkMeasurement>(key))
            stored[key] = value;
    }
    // Set after the copy so that the caller's id, document and page win over values of the same
    // name in the record.
    stored["id"] = id;
    stored["pdf_path"] = to_json(pdf_path);
    stored["page_index"] = page_index;
    stored["points"] = points_to_json(points);
    // A field that makes the conversion throw a standard exception gives an empty result, so one
    // bad record need not end a paste of several.
    try {
        EarthworkMeasurement e = earthwork_from_json(stored);
        // The move has to come after points_to_json has read the list. The result then holds
        // exactly the points computed above.
        e.points = std::move(points);
        return e;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Looks for an explicit kind first, then derives one from the tool and words in the name. The
// result is one of the six drawable kinds, with "excavation" for whatever matches nothing.
QString earthwork_template_kind(const Json& payload)
{
    static const QStringList drawable{QStringLiteral("fill"),      QStringLiteral("pipe"),
                                      QStringLiteral("road"),      QStringLiteral("cable"),
                                      QStringLiteral("stripping"), QStringLiteral("excavation")};
    QString given = lower_trimmed_text(payload, "earthwork_kind");
    if (given.isEmpty())
        given = lower_trimmed_text(payload, "kind");
    // Once a kind is given, tool and name are not consulted: an unlisted kind becomes "excavation"
    // even if the name says "cable".
    if (!given.isEmpty())
        return drawable.contains(given) ? given : QStringLiteral("excavation");
    QString tool = lower_trimmed_text(payload, "type");
    if (tool.isEmpty())
        tool = lower_trimmed_text(payload, "tool");
    if (tool.isEmpty())
        tool = QStringLiteral("volume");
    const QString name = earthwork_template_name(payload).toLower();
    if (tool == QLatin1String("area"))
        return QStringLiteral("road");
    if (tool == QLatin1String("linear"))
        return contains_any(name, {"cable", "kaabel", "wire"}) ? QStringLiteral("cable") : QStringLiteral("pipe");
    if (tool == QLatin1String("volume")) {
        // Tested before the fill words, so a volume named "Strip and fill" becomes "stripping".
        if (contains_any(name, {"strip", "koor"}))
            return QStringLiteral("stripping");
        if (contains_any(name, {"fill", "täit", "taite"}))
            return QStringLiteral("fill");
    }
    return QStringLiteral("excavation");
}

QString earthwork_template_name(const Json& payload)
{
    const QString name = json_string(payload, "name").trimmed();
    return name.isEmpty() ? QStringLiteral("Earthwork") : name;
}

// Reads the fields in a fixed order and returns at the first one of a wrong type. Fields after
// that point keep the defaults of the form, so the order of the steps decides what a partly broken
// template still shows.
EarthworkTemplateForm earthwork_template_form(const Json& payload)
{
    EarthworkTemplateForm form;
    if (!payload.is_object())
        return form;
    const Json& name = member(payload, "name");
    if (!name.is_null() && !name.is_string())
        return form;
    form.name = json_string(payload, "name").trimmed();
    QString code;
    // The first key with non-blank text wins; later keys serve only when the earlier ones are
    // missing or blank.
    for (const char* key : {"standard_code", "evs_class", "evs_code"}) {
        code = json_string(payload, key).trimmed();
        if (!code.isEmpty())
            break;
    }
    form.code = code;
    const Json& mode_value = member(payload, "depth_mode");
    if (!mode_value.is_null() && !mode_value.is_string())
        return form;
    const QString mode = mode_value.is_null() ? QStringLiteral("manual") : json_string(payload, "depth_mode").trimmed().toLower();
    // Set only once the mode was null or a text, which lets the caller tell a refused mode from
    // one that was read.
    form.depth_mode_read = true;
    // An unknown mode text is not copied, so the form keeps its default mode, and the depth value
    // is then taken from "depth".
    if (mode == QLatin1String("manual") || mode == QLatin1String("bottom_level") ||
        mode == QLatin1String("below_planned"))
        form.depth_mode = mode;
    bool failed = false;
    form.existing_level = template_number(payload, "existing_level", failed);
    if (failed)
        return form;
    form.planned_level = template_number(payload, "planned_level", failed);
    if (failed)
        return form;
    // One form field takes its value from a key that depends on the mode: "bottom_level" mode
    // reads the key "bottom_level", "manual" reads "depth".
    const char* depth_key = mode == QLatin1String("bottom_level")    ? "bottom_level"
                            : mode == QLatin1String("below_planned") ? "below_planned"
                                                                     : "depth";
    form.depth_value = template_number(payload, depth_key, failed);
    if (failed)
        return form;
    form.bottom_offset = template_number(payload, "bottom_offset", failed);
    if (failed)
        return form;
    form.slope_angle = template_number(payload, "slope_angle", failed);
    if (failed)
        return form;
    const Json& net = member(payload, "net");
    if (net.is_null()) {
        form.net = false;
        return form;
    }
    // A value that cannot be read as a flag leaves the default of the form, unlike null, which
    // means false.
    if (const std::optional<bool> flag = read_bool(net))
        form.net = *flag;
    return form;
}

bool clear_template_edge_choices(Json& payload)
{
    if (!payload.is_object())
        return false;
    const auto found = payload.find("subcomponents");
    if (found == payload.end() || !found->is_array())
        return false;
    bool changed = false;
    for (Json& row : *found) {
        if (!is_edge_row(row))
            continue;
        // Written even if the row had no such list, whereas the two parameter maps are touched
        // only where they already exist as objects.
        row["segments"] = Json::array();
        for (const char* holder : {"params", "parameters"}) {
            auto map = row.find(holder);
            if (map != row.end() && map->is_object())
                (*map)["segments"] = Json::array();
        }
        // Reports that an edge row was found, even if its lists were already empty.
        changed = true;
    }
    return changed;
}

void transform_earthwork_points(EarthworkMeasurement& e, const PointMap& map)
{
    for (Point& p : e.points) {
        // Broken points are not passed to the map, and a result that is not finite leaves the
        // point where it was, so the number and order of points stay the same.
        if (!finite_point(p))
            continue;
        const Point q = map(p);
        if (finite_point(q))
            p = q;
    }
}

// Gives the centre of the bounding box, not the average of the points, so crowded vertices do not
// pull it: x values 0, 10, 10, 10 give 5, not 7.5.
std::optional<Point> earthwork_selection_centre(const std::vector<EarthworkMeasurement>& earthworks,
                                                const std::set<int>& ids)
{
    // Starting from opposite infinities lets the first finite point set all four bounds.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    bool any = false;
    for (const EarthworkMeasurement& e : earthworks) {
        if (ids.count(e.id) == 0)
            continue;
        for (const Point& p : e.points) {
            if (!finite_point(p))
                continue;
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
            any = true;
        }
    }
    // Without a finite point in the selection the bounds are still infinite, and adding them would
    // give NaN.
    if (!any)
        return std::nullopt;
    return Point{(min_x + max_x) / 2.0, (min_y + max_y) / 2.0};
}

} // namespace kelvoran
