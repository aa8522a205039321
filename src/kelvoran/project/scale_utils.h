#pragma once
// Drawing scales. A PDF's scale is stored as scene units per real metre in both unit systems (0 or a
// missing entry means "not set"); scene units are 150 per inch of paper. This module holds the
// arithmetic and the texts around it: the preset ratios of the scale menu, the readers of typed
// metric and imperial scales with their messages, applying a ratio, the two-point scale and the
// scale label. Nothing here needs a window.

#include "kelvoran/project/pdf_geometry.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelvoran {

inline constexpr double METRES_PER_INCH = 0.0254;
inline constexpr double METRES_PER_FOOT = 0.3048;
// Two scale points closer than this (in scene units) cannot define a scale.
inline constexpr double MIN_SCALE_POINT_DISTANCE = 1.0;

// --- Scale menu ------------------------------------------------------------------------------

// One entry of the scale menu's preset part: a ratio with its label, or a separator.
struct ScaleMenuEntry
{
    QString label;
    double ratio = 0.0;
    bool separator = false;
};

// The ten metric ratios 20 ... 1000 in menu order.
const std::vector<double>& metric_scale_ratios();
// "1:" and the ratio in shortest form: "1:100".
QString metric_scale_label(double ratio);
// The engineering label of an imperial ratio: "1\" = 40'-0\"" for 480.
QString imperial_engineering_scale_label(double ratio);
// The preset entries for a unit system: the metric ratios, or the eleven imperial architectural
// scales, a separator and the five engineering scales. Any system but "imperial" is metric.
std::vector<ScaleMenuEntry> scale_preset_entries(const QString& unit_system);

// --- Reading typed scales --------------------------------------------------------------------

// A number inside an imperial scale could not be read; message() is meant for the user.
class ScaleTextError : public std::runtime_error
{
public:
    explicit ScaleTextError(const QString& message);
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// The outcome of reading a scale entry: a drawing ratio (real length per paper length), or the
// message to show in the "Scale" warning.
struct ScaleRatioResult
{
    std::optional<double> ratio;
    QString error;

    bool ok() const { return ratio.has_value(); }
};

// "1:500", "500", " 1 : 500 ": the ratio right / left (left is 1 without a colon).
ScaleRatioResult parse_metric_scale_ratio(const QString& text);

// A decimal number or a fraction "a/b"; empty text gives 0. Throws ScaleTextError.
double parse_imperial_number(const QString& text);
// The paper side of an imperial scale in inches ("1/8\"", "1-1/2\""); empty means one inch.
// Throws ScaleTextError.
double parse_imperial_inches_text(const QString& text);
// The real side of an imperial scale in inches ("1'-0\"", "40'", "1'-6\""); a bare number counts
// as feet. Throws ScaleTextError.
double parse_imperial_real_inches_text(const QString& text);
// A whole imperial scale: "1/8\"=1'-0\"", "1\"=40'", "1/8 inch = 1 foot", "1:96" or feet per inch
// ("40").
ScaleRatioResult parse_imperial_scale_ratio(const QString& text);

// --- Applying a scale ------------------------------------------------------------------------

// Scene units per metre for a drawing ratio: (zoom x 72) / (ratio x 0.0254). Not checked.
double scale_from_ratio(double ratio, double render_zoom = kSceneZoom);

// The outcome of applying a ratio to the current PDF.
struct ScaleApplyResult
{
    enum class Status {
        Applied,
        // Not a number: nothing happens and nothing is said.
        Ignored,
        // message is the text of the "Scale" warning; the old scale stays.
        Refused,
    };

    Status status = Status::Ignored;
    double scale = 0.0;
    // The status line on success, the warning text on refusal.
    QString message;
};

// Checks a ratio and computes the scale and the status text ("Scale set by ratio 1:100 -> 59.055
// px/m"). A ratio that is not a positive finite number, or that gives no positive finite scale, is
// refused: storing it would leave a PDF silently without scale.
ScaleApplyResult apply_scale_ratio(double ratio, const QString& unit_system, double render_zoom = kSceneZoom);

// The scale as the user sees it: scene units per metre or per foot.
double displayed_scale(double scale, const QString& unit_system);
// "59.055 px/m", "18.750 px/ft" (three decimals), or "Not set" for a scale that is not above 0.
QString scale_label_text(double scale, const QString& unit_system);

// --- Two-point scale -------------------------------------------------------------------------

struct TwoPointScaleResult
{
    std::optional<double> scale;
    // The status line on success, the warning text otherwise.
    QString message;

    bool ok() const { return scale.has_value(); }
};

// The refusal for two points that lie too close together to measure, or nothing when they will do.
std::optional<QString> check_scale_points(const Point& first, const Point& second);

// Scene distance between the points divided by the real distance in metres, with the status line
// "Scale set: 120.0px = 2.00 m -> 60.000 px/m". Refused: points closer than one scene unit, and a
// distance that is missing, not finite or not above 0 ("Scale must be a positive number.").
TwoPointScaleResult two_point_scale(const Point& first, const Point& second, std::optional<double> metres,
                                    const QString& unit_system);

// The fractional-inch choices of the imperial distance dialog: "0", "1/16" ... "15/16" with their
// values 0 ... 0.9375.
const std::vector<std::pair<QString, double>>& imperial_fraction_choices();
// Metres from feet, inches and a fraction of an inch; nothing when the total is not above 0 (the
// dialog then warns "Scale distance must be greater than zero.").
std::optional<double> imperial_distance_metres(double feet, double inches, double fraction);

} // namespace kelvoran
