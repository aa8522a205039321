#pragma once
// Worksheets made in memory for the tests of the budget workbook readers.

#include "kelvoran/base/workbook.h"

#include <QString>

#include <utility>
#include <vector>

namespace kelvoran::testing {

inline CellValue text_cell(const QString& t)
{
    CellValue v;
    v.kind = CellValue::Kind::Text;
    v.text = t;
    return v;
}

inline CellValue number_cell(double n)
{
    CellValue v;
    v.kind = CellValue::Kind::Number;
    v.number = n;
    return v;
}

// Rows given as (row, [(column, value)]), in order.
inline Sheet sheet_of(const std::vector<std::pair<int, std::vector<std::pair<int, CellValue>>>>& rows)
{
    Sheet sheet;
    for (const auto& [r, cells] : rows) {
        SheetRow row;
        row.row = r;
        for (const auto& [c, value] : cells)
            row.cells.push_back({c, value});
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

} // namespace kelvoran::testing
