#pragma once
// The raw parts of a written .xlsx, for what the workbook reader does not read (styles, the
// recalculation flag, filters, drawings).

#include <QByteArray>
#include <QString>

namespace kelvoran::testing {

// A part of the archive as text, empty when it is not there.
QByteArray zip_part(const QString& file, const char* name);

} // namespace kelvoran::testing
