#pragma once
// LibreOffice run headless on a written workbook, with a profile of its own that recalculates every
// formula of an Excel file when loading it, so a test sees what a spreadsheet user would.

#include <QString>

namespace kelvoran::testing {

// The soffice (or libreoffice) program; empty when neither is installed, and the test then skips.
QString find_soffice();

// Converts file into out_dir in the format ("xlsx", or "csv:" with its filter options), the profile
// kept under profile_dir. The converted file's path; empty with error set when nothing came out.
QString convert_recalculated(const QString& soffice, const QString& profile_dir, const QString& file,
                             const QString& format, const QString& out_dir, QString* error);

} // namespace kelvoran::testing
