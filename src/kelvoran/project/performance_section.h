#pragma once
// The autosave and automatic budget refresh switches.
// One section of the project state (project_state.h).

#include <QString>

namespace kelvoran {

// The autosave and budget refresh switches the project file keeps.
struct PerformanceSection
{
    bool _autosave_enabled = true;
    bool _auto_budget_refresh_enabled = true;
    QString _auto_budget_refresh_mode = QStringLiteral("auto");
};

} // namespace kelvoran
