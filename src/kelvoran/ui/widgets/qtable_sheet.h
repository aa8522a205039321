#pragma once
// A table on screen written as one live worksheet: the visible rows and columns as shown (texts,
// colours, bold and italic, alignment), numbers in the quantity, price and total columns, and
// formulas for the totals of priced rows, code groups and total rows. The n-th visible row lands on
// sheet row n + 1 and the n-th visible column on column n, which callers adding their own formulas
// rely on.

class QTableWidget;

namespace kelvoran {

class WorkbookWriter;
struct CellFormat;

// Throws what the writer throws; shows nothing itself.
void write_qtable_to_sheet(const QTableWidget& table, WorkbookWriter& writer, int sheet);

// The look write_qtable_to_sheet gives the cell's sheet cell (frame, fill, font colour, bold,
// alignment), for callers that write their own values into the written cells.
CellFormat table_cell_sheet_format(const QTableWidget& table, int row, int column);

} // namespace kelvoran
