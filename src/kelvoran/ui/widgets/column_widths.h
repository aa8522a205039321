#pragma once
// Columns as wide as their contents, as QHeaderView::ResizeToContents makes them, for a table of
// thousands of rows that is edited a few rows at a time: Qt measures a thousand rows of every
// column again after any change of a cell or a row, even while the table is hidden.

class QTableView;

namespace kelvoran::ui {

// From now on the table's columns are fitted to their contents once the event loop comes round:
// every column after a change of all rows (a fill, a new header, a reset) as Qt would fit it, and
// after a change of some rows only those rows' cells, which widen a column they no longer fit.
// Nothing is measured while the table is hidden; it is fitted when it shows. The user may widen a
// column as well: a width given by hand or by code stays unless the contents need more.
void fit_columns_to_contents(QTableView& table);

} // namespace kelvoran::ui
