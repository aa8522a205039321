#pragma once
// Earthworks as the plan's selection commands see them: which earthworks a selection rectangle
// takes, the clipboard record that carries one earthwork in metres from one page to another, the
// kind and side-form values a template starts a new earthwork with, and the point transforms of
// move, rotation and mirror.

#include "kelvoran/base/json_io.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/project/earthwork_record.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// Pipes, cables and anything below three points are open lines; the rest closed outlines.
bool earthwork_outline_closed(const EarthworkMeasurement& e);

// A window takes an earthwork whose every point lies in the rectangle (edges included); a crossing
// also one whose outline meets an edge of it, and a closed outline that holds the rectangle.
bool earthwork_matches_rect(const EarthworkMeasurement& e, const SelectRect& rect, bool crossing);
// The copy rectangle's rule: at least one point inside.
bool earthwork_has_point_in_rect(const EarthworkMeasurement& e, const SelectRect& rect);

// One earthwork as the clipboard keeps it: every stored field but the id and the points, and the
// points in metres (scene units divided by the page's scale). None without a scale.
std::optional<Json> earthwork_clipboard_record(const EarthworkMeasurement& e, double units_per_metre);
// The earthwork a record gives on a page of that scale: the points in metres times the scale. None
// for a record without finite points, a page without a scale or a result that is not finite.
std::optional<EarthworkMeasurement> earthwork_from_clipboard_record(const Json& record,
                                                                    double units_per_metre,
                                                                    const QString& pdf_path, int page_index,
                                                                    int id);

// The kind a template draws: its earthwork kind when given (unknown ones give an excavation), else
// one read from its display tool and name.
QString earthwork_template_kind(const Json& payload);
// The template's trimmed name, "Earthwork" when empty.
QString earthwork_template_name(const Json& payload);

// The side form's values from a template, lengths in metres, in the order they are filled; the
// first field that cannot be read ends the list and leaves the rest unset.
struct EarthworkTemplateForm
{
    std::optional<QString> name;
    std::optional<QString> code;
    // Unset also when the template names no mode the form knows: the field stays as it was.
    std::optional<QString> depth_mode;
    bool depth_mode_read = false;
    std::optional<double> existing_level;
    std::optional<double> planned_level;
    std::optional<double> depth_value;
    std::optional<double> bottom_offset;
    std::optional<double> slope_angle;
    std::optional<bool> net;
};
EarthworkTemplateForm earthwork_template_form(const Json& payload);

// A template's rows for a new earthwork: edge rows (kerbs and other road edges) keep their names
// and prices but no edges, since edge numbers belong to the outline they were chosen on. Whether
// any row changed.
bool clear_template_edge_choices(Json& payload);

// Every point of the earthwork through the map; a result that is not finite leaves the point.
void transform_earthwork_points(EarthworkMeasurement& e, const PointMap& map);
// The middle of the bounding box of the finite points of those earthworks; none without one.
std::optional<Point> earthwork_selection_centre(const std::vector<EarthworkMeasurement>& earthworks,
                                                const std::set<int>& ids);

} // namespace kelvoran
