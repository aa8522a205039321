#pragma once
// The earthwork record. Its stored form is in models.h.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/record_values.h"

#include <QString>
#include <vector>

namespace kelvoran {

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

} // namespace kelvoran
