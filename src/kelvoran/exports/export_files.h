#pragma once
// What every file export of the budget and the take-off shares: the file names in the exports
// folder and the worksheet titles a workbook may carry.

#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/phase_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <unordered_map>
#include <utility>
#include <vector>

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

// Whether an export has anything to write: a row that is no total row and has a code or a
// description that is not blank.
bool _has_exportable_budget_rows(const std::vector<BudgetRow>& rows);

// Phases grouped by their trimmed name, in the order each name first occurs; phases whose name is
// blank belong to no group.
std::vector<std::pair<QString, std::vector<Phase>>> _ordered_phase_groups(const std::vector<Phase>& phases);

// Per measurement, the sum of its positive shares in the given phases, at most 1 (a share that is
// no number counts 0).
std::unordered_map<int, double> _combined_phase_measurement_ratios(const PhaseRatios& ratios,
                                                                   const std::vector<int>& phase_ids);

// The runs of two or more consecutive sheet rows, below the header, whose column A holds the same
// non-empty text (compared exactly), as (first, last) 0-based sheet rows. None for a sheet of
// fewer than 3 rows.
std::vector<std::pair<int, int>> code_block_runs(const std::vector<QStringList>& sheet_rows);

// Merges columns A and B of every code block of a written sheet, so the code and description of
// the block's first row stand once for the whole block. sheet_rows are the texts as written, the
// header first.
void _merge_evs_blocks(WorkbookWriter& writer, int sheet, const std::vector<QStringList>& sheet_rows);

} // namespace kelvoran
