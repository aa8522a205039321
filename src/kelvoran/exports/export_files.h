#pragma once
// What every file export of the budget and the take-off shares: the file names in the exports
// folder and the worksheet titles a workbook may carry.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kelvoran {

// The project part of an export file name: the project name, or "project" when it is empty; every
// run of characters a Windows file name cannot hold (< > : " / \ | ? * and control characters)
// becomes one "_".
QString export_project_part(const QString& project_name);

// The local time as the export names carry it: "20260314_091502".
QString export_time_stamp(const QDateTime& when);

// prefix + project part + "_" [+ scope part + "_"] + time stamp + extension ("exported_Site A_B_
// 20260314_091502.xlsx"). The project part, then the scope part, is cut (never inside a character)
// so that the name stays within 255 bytes of UTF-8, the limit of the usual file systems.
QString export_file_name(const QString& prefix, const QString& project_name, const QString& scope,
                         const QString& time_stamp, const QString& extension);

// A valid worksheet title not yet among the used ones, which it joins: [ ] : * ? / \ become "_",
// blanks around are trimmed, an empty title is "Sheet", at most 31 characters; a taken title gets
// "-2", "-3", ... in its last characters. Titles are compared ignoring letter case, as spreadsheet
// programs and the workbook writer do, so "a" beside "A" becomes "a-2".
QString _safe_sheet_title(const QString& base, QStringList& used_titles);

} // namespace kelvoran
