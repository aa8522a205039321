#pragma once
// "Export Excel" on the Quote tab: the quote as a workbook at a path the user chooses.

#include <QString>

namespace kelvoran::ui {

class KelvoranQt;

namespace quote_controller {

// Asks for the path and writes the workbook there; the path written, empty when there was nothing
// to export, the user cancelled or writing failed (a warning then says why).
QString export_excel(KelvoranQt& win);

} // namespace quote_controller

} // namespace kelvoran::ui
