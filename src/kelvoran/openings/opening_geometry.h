#pragma once
// Face area, outline and edge lengths of door and window openings from their shape and size, and
// the parameter map that an opening's sub-components compute their quantities from. Lengths in
// metres, areas in square metres; sizes that are no number or negative count as 0.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/measurement_record.h"

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace kelvoran {

inline constexpr QLatin1StringView RECTANGLE{"rectangle"};
inline constexpr QLatin1StringView ROUND{"round"};
inline constexpr QLatin1StringView HALF_ARCH_TOP{"half_arch_top"};
inline constexpr QLatin1StringView ARCH_TOP{"arch_top"};

// A finite number, or numeric text holding one; none otherwise (and for nullptr).
std::optional<double> opening_number(const Json* value);
// A calculation method as the role tables compare it: blanks removed, lower case.
QString opening_method_key(const QString& method);

// The canonical shape of a shape text ("Half Arch", "ARCHED-TOP", "circle" ...); unknown or empty
// text is a rectangle.
QString normalize_opening_shape(const QString& shape);
// The same for a stored value: text as written, any other value as its JSON text.
QString normalize_opening_shape(const Json& shape);

struct CircularSegment
{
    double area = 0.0;
    double arc_length = 0.0;
    double radius = 0.0;
};

// The circular segment over a chord of `width` that rises `rise` above it. A rise beyond half the
// width gives the larger segment of its circle, so the area keeps growing with the rise; either
// size at 0 gives an empty segment.
CircularSegment circular_segment(double width, double rise);

struct OpeningMetrics
{
    QString shape = QString(RECTANGLE);
    double width = 0.0;
    double height = 0.0;
    double straight_height = 0.0;
    double arch_height = 0.0;
    double diameter = 0.0;
    double area = 0.0;
    double reveal_length = 0.0;
    double perimeter = 0.0;
    double arc_length = 0.0;
    double lintel_length = 0.0;
    double sill_length = 0.0;

    // The twelve values under their own names, in this order; numbers as JSON reals.
    Json to_json() const;
};

// The size of an opening as entered. Straight height, arch height and diameter of 0 mean "not
// given": they then follow from the other sizes.
struct OpeningValues
{
    QString shape = QString(RECTANGLE);
    double width = 0.0;
    double height = 0.0;
    double straight_height = 0.0;
    double arch_height = 0.0;
    double diameter = 0.0;
};

OpeningMetrics opening_metrics_from_values(const OpeningValues& values);
OpeningMetrics opening_metrics_from_measurement(const Measurement& measurement);

// The parameters of an opening's sub-components: a copy of `base`, the twelve metric values written
// over it, then opening_shape, opening_area, opening_perimeter, pale_length and arch_length.
// From a measurement the metrics are those of its opening fields.
Json opening_formula_parameters(const Measurement& source, const Json& base = Json::object());
// From a map the metrics come from the map laid over `base`: `shape` (else `opening_shape`),
// `width`, `height`, `straight_height` (else `opening_straight_height`), `arch_height` (else
// `opening_arch_height`) and `diameter` (else `opening_diameter`); a value that reads as no size
// above 0 gives way to its alternative. Values may be numbers or numeric text.
Json opening_formula_parameters(const Json& source, const Json& base = Json::object());

} // namespace kelvoran
