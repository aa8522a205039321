#pragma once
// Reading construction build-ups out of the text of a drawing's construction tables. Layer names
// carry their thickness as a number followed by "mm"; the quantity engine, the wall thickness of an
// item and the templates read from a table all take it from there.

#include <QString>

#include <optional>

namespace kelvoran {

// The number of the first "<digits>[.<digits>] mm" in the text (blanks allowed before "mm", any
// case), in millimetres; nothing without one. A decimal comma is not read: "12,5 mm" gives 5.
std::optional<double> extract_thickness_from_name(const QString& name);

} // namespace kelvoran
