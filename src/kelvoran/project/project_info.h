#pragma once
// The project's own free texts: its name and address, the client's and the project user's contacts,
// and the e-mail signature. They live in one string map (ProjectState::project_info); this module
// knows its keys and the two ways the map is rebuilt: from a project file, and from what the user
// typed in the project information dialog.
//
// The project name itself is read through project_name() of the project writer (project_io.h): the
// trimmed text of "project_name", empty when the map is not a map.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace kelvoran {

inline constexpr std::size_t PROJECT_INFO_KEY_COUNT = 14;
inline constexpr std::size_t PROJECT_CONTACT_KEY_COUNT = 9;

// Every key of the map, in the order a project file holds them.
const std::array<std::string_view, PROJECT_INFO_KEY_COUNT>& project_info_keys();
// The nine of them the project information dialog edits (the first nine, in the same order).
const std::array<std::string_view, PROJECT_CONTACT_KEY_COUNT>& project_contact_keys();

// The map as a project file restores it: from a saved map, exactly the fourteen keys in order, each
// as text (empty when missing); from anything else, only "project_name" taken from the file's
// top-level name. Values are read as the reader reads texts: strings as they are, numbers and
// booleans as their JSON text, anything else as empty.
Json project_info_from_file(const Json& saved_info, const Json& top_level_name = Json());

// What the project information dialog gives back: a copy of the map it was given (an empty one when
// it was not a map) with the nine contact fields set to the typed texts, trimmed (a field missing
// from `typed` counts as empty), and "email_signature" set to the signature text the map held
// (empty when it had none). Every other key, the signature image among them, passes unchanged.
Json project_info_with_contacts(const Json& given, const std::map<std::string, QString>& typed);

} // namespace kelvoran
