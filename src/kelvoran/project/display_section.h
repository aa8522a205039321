#pragma once
// How measurements are labelled and pages rendered.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"

#include <QString>
#include <map>
#include <set>
#include <utility>

namespace kelvoran {

// Measurement labels and the rendering quality the project file keeps, with the quality chosen per
// page ((PDF key, page index) to dpi).
struct DisplaySection
{
    QString _measurement_label_mode = QStringLiteral("all");
    std::set<QString> _measurement_label_tools;
    Json _measurement_label_style = Json::object();
    int _render_dpi = 220;
    std::map<std::pair<QString, int>, int> _render_dpi_map;
};

} // namespace kelvoran
