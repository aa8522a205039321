#pragma once
// The data role under which a numeric table cell may hold its figure unrounded. A sheet written
// from the table then holds that figure, with as many decimals shown as the cell's text shows, so a
// formula over it gives the total the table shows. A figure whose rounding is not the cell's text
// (the text was typed over since) is not used.

#include <Qt>

namespace kelvoran {

inline constexpr int kSheetNumberRole = Qt::UserRole + 40;

} // namespace kelvoran
