#pragma once
// LibreOffice run headless on a written workbook, with a profile of its own that recalculates every
// formula of an Excel file when loading it, so a test sees what a spreadsheet user would.

#include <QByteArray>
#include <QString>

namespace kelvoran::testing {

class TempHome;

// The soffice (or libreoffice) program; empty when neither is installed, and the test then skips.
QString find_soffice();

// Converts file into out_dir in the format ("xlsx", or "csv:" with its filter options), the profile
// kept under profile_dir. The converted file's path; empty with error set when nothing came out.
QString convert_recalculated(const QString& soffice, const QString& profile_dir, const QString& file,
                             const QString& format, const QString& out_dir, QString* error);

// The workbook's first sheet as LibreOffice computes it, fields split by ';' and quoted, the profile
// and the output under home; empty when the conversion failed (its reason in error).
QByteArray libreoffice_recalculated_csv(const TempHome& home, const QString& workbook, QString* error = nullptr);

} // namespace kelvoran::testing
