#pragma once
// Per-user memories of codes and opening choices.
// One section of the project state (project_state.h).

#include "kelvoran/base/json_io.h"

namespace kelvoran {

// The defaults of the next opening placed: a 1.0 x 1.0 m exterior window counted in pieces.
Json default_opening_defaults();

// Per-user memories, loaded from their files, and the defaults of the next opening placed.
struct UserMemorySection
{
    Json _opening_code_map = Json::object();
    Json _standard_code_usage = Json::object();
    Json _opening_layer_overrides = Json::object();
    Json _opening_sublayer_presets = Json::object();
    Json _opening_defaults = default_opening_defaults();
};

} // namespace kelvoran
