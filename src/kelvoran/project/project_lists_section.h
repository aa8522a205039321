#pragma once
// The project lists a project file stores as JSON records.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"

namespace kelvoran {

// The project information and the project's lists.
struct ProjectListsSection
{
    Json project_info = Json::object({{"project_name", ""}});
    Json quote_state = Json::object();
    JsonList project_email_log;
    JsonList procurement_packages;
    JsonList quantity_sets;
    JsonList reference_objects;
    JsonList review_notes;
};

} // namespace kelvoran
