#pragma once
// A take-off template mapped onto the fields of the item forms: one prefill for the item setup
// dialog, the opening dialog, new items from templates and templates applied to items.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvoran {

// The unit of an item type; nothing when there is no default.
using DefaultUnitForType = std::function<std::optional<QString>(const QString& type)>;

// The prefill of a template, every key present in its order (lengths in metres). display_tool is
// the template's display tool (its raw type when empty); keep_name leaves "name" out. A template
// that is not a map reads as an empty one.
Json template_prefill_from_payload(const Json& payload, const QString& display_tool = {},
                                   const DefaultUnitForType& default_unit_for_type = {},
                                   bool keep_name = false);

// The code of a template or prefill: standard_code, else evs_code, else evs_class, trimmed.
QString template_code(const Json& payload);

} // namespace kelvoran
