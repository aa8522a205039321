/*
 * Builds the JSON objects that supply starting values: zero counts per kind of record, mail server
 * settings and the defaults for an opening. Each call makes a new object, so a caller can change
 * its result without touching the one another caller got.
 */
#include "kelvoran/project/project_state.h"

namespace kelvoran {

Json initial_autosave_counts()
{
    Json counts = Json::object();
    // Listing the keys with an explicit 0 lets a comparison find a number under each of them from
    // the start.
    for (const char* key : {"items", "measurements", "earthworks", "phases", "pdfs", "email_log",
                            "procurement", "quantity_sets", "references"})
        counts[key] = 0;
    return counts;
}

Json default_smtp_settings()
{
    return Json::object({{"host", ""},
                         {"port", 465},
                         {"use_ssl", true},
                         {"username", ""},
                         {"password_enc", ""},
                         {"remember_pass", true}});
}

Json default_opening_defaults()
{
    return Json::object({{"name", "Opening"},
                         {"kind", "window"},
                         {"width", 1.0},
                         {"height", 1.0},
                         {"main_mode", "pcs"},
                         {"include_sill", true},
                         {"evs_class", "42"},
                         {"door_group", "exterior"}});
}

} // namespace kelvoran
