#pragma once
// Row heights fitted to the cells, as QTableView::resizeRowsToContents gives them, for tables of
// many thousands of rows: Qt measures every cell of every row (and grows faster than the rows),
// while the rows of a budget come in a handful of shapes: one or two fonts, a line or a few.

class QTableWidget;

namespace kelvoran::ui {

// Sets each shown row to the height resizeRowsToContents would give it. The rows whose cells show
// the same fonts and line counts, column by column, get the height Qt gives the first of them;
// rows with breaks of their own, glyphs from a fallback font, an icon, a check box or a header
// label of their own are measured one by one. Hidden rows are left as Qt leaves them.
void size_rows_to_contents(QTableWidget& table);

} // namespace kelvoran::ui
