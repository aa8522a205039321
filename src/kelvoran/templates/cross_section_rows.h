#pragma once
// The ready-made rows of a trench or road cross-section: what a pipe trench, a cable trench and a
// road or yard build-up are made of, as sub-component rows without codes, sized in metres.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <vector>

namespace kelvoran {

// "road": seven rows from the formation cut and fill up to the prepared subgrade; "cable": five rows
// of a cable trench; any other kind: five rows of a pipe trench. Each call makes new rows.
std::vector<Json> _cross_section_template_rows(const QString& kind);

} // namespace kelvoran
