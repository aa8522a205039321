#pragma once
// Reading the project budget table the way a user reads it: a cell's text, the row of a
// description, and "Refresh budget" pressed with the status it leaves checked.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/ui/window/main_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace kelvoran::testing {

inline QString budget_cell_at(const ui::KelvoranQt& win, int row, int column)
{
    const QTableWidgetItem* item = win.table_budget->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// The first row of that description, or -1.
inline int budget_row_named(const ui::KelvoranQt& win, const QString& description)
{
    for (int r = 0; r < win.table_budget->rowCount(); ++r) {
        if (budget_cell_at(win, r, BUDGET_DESCRIPTION_COL) == description)
            return r;
    }
    return -1;
}

// The rebuild runs at once: the status says so when it is done.
inline void press_budget_refresh(ui::KelvoranQt& win, const QStringList& boxes = {})
{
    win.lbl_status->clear();
    win.btn_refresh_budget->click();
    EXPECT_EQ(win.lbl_status->text(), QStringLiteral("Budget refreshed.")) << boxes.join(u'\n').toStdString();
}

} // namespace kelvoran::testing
