#pragma once
// The active standard, units, custom standard and code counters.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/code_format.h"

#include <QString>

namespace kelvoran {

// The active standard, units, the custom standard and the code state (the code trees themselves
// belong to the window). The empty standard is the General profile.
struct StandardSection
{
    QString classification;
    QString unit_system = QStringLiteral("metric");
    QString currency = QStringLiteral("EUR");
    JsonList custom_standard_rows;
    Json custom_standards = Json::object();
    QString custom_standard_name = QStringLiteral("Custom");
    // unit_system, currency and name of the current custom standard.
    Json custom_profile = Json::object({{"unit_system", "metric"}, {"currency", "EUR"}, {"name", "Custom"}});
    bool standard_use_codes = true;
    Json evs_code_counters = Json::object();
    QString sublayer_code_format = QString::fromLatin1(CODE_FORMAT_DEFAULT);
    // Sub-component code counters.
    Json sub_evs_code_counters = Json::object();
};

} // namespace kelvoran
