#pragma once
// The take-off template library's shared helpers that other subsystems call before the library
// itself is here.

#include "kelvoran/base/json_io.h"

#include <QString>

namespace kelvoran {

// A sub-component (layer) name as stored: the value as text without surrounding blanks; "" for no
// value (null). Numbers and other values give their JSON text.
QString clean_layer_name(const Json& name);

} // namespace kelvoran
