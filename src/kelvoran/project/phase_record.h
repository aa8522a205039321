#pragma once
// The phase record. Its stored form is in models.h.

#include "kelvoran/project/record_values.h"

#include <QString>

namespace kelvoran {

// A named phase outline on one page.
struct Phase
{
    int id = 0;
    QString name;
    QString pdf_path;
    int page_index = 0;
    PointList points;
    Rgb color;
    int opacity = 35;

    friend bool operator==(const Phase&, const Phase&) = default;
};

} // namespace kelvoran
