#pragma once
// Phases and the phase batch.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/phase_record.h"

#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// Phases; the phase controller works on these very objects.
struct PhaseSection
{
    std::vector<Phase> phases;
    std::set<int> _hidden_phases;
    int _next_phase_id = 1;
    // Phase id to its apartment package.
    std::map<int, Json> _apartment_packages;
    QStringList _phase_batch_names;
    std::optional<QString> _phase_batch_active_name;
    int _phase_batch_opacity = 35;
};

} // namespace kelvoran
