#pragma once
// The editors of the project budget table's cells. The table opens a cell's editor as soon as the
// cell becomes current, on the first press of a double-click, so the second click lands in an
// editor that is already open and would pick one word of the old text there ("00" of "0,00"):
// typing "12" then gave "0,12". The double-click that opened the editor selects the whole text
// instead, as a double-click on a cell that was already current does; a double-click inside an
// editor that was open before still picks a word. On a code cell that double-click opens the code
// picker, as it does on a closed cell.

#include <functional>

class QTableWidget;

namespace kelvoran::ui::budget_controller {

// In one column a double-click means something else (the code picker): there the opening
// double-click closes the editor unchanged and then calls the handler with the cell's row and column.
struct OpeningDoubleClickColumn
{
    int column = -1;
    std::function<void(int row, int column)> handler;
};

void use_budget_cell_editors(QTableWidget& table, OpeningDoubleClickColumn elsewhere);

} // namespace kelvoran::ui::budget_controller
