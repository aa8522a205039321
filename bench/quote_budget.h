/*
 * Builds deterministic budget rows in memory, so that runs with the same count work on equal data.
 */
#pragma once
// The budget the quote benchmarks start from: one group row in ten, each with its nine leaves below
// it.

#include "kelvoran/budget/budget_row.h"

#include <QString>

#include <vector>

namespace bench {

// A count of 0 gives an empty vector; a negative one would turn into a huge size in the reserve.
inline std::vector<kelvoran::BudgetRow> quote_budget(int count)
{
    using kelvoran::BUDGET_TOTAL_COL;
    using kelvoran::BudgetCell;
    using kelvoran::BudgetRow;
    std::vector<BudgetRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int group = 0; static_cast<int>(rows.size()) < count; ++group) {
        const QString code = QString::number(10 + group);
        double sum = 0.0;
        const std::size_t head = rows.size();
        rows.push_back({BudgetCell(code), BudgetCell(QStringLiteral("Group %1").arg(group)),
                        BudgetCell(QString()), BudgetCell(QString())});
        // The second test cuts the last group short: count 25 ends with group 2 holding four
        // leaves, whose sum is (1+2+3+4) * 12 = 120.
        for (int leaf = 0; leaf < 9 && static_cast<int>(rows.size()) < count; ++leaf) {
            const double qty = 1.0 + leaf;
            const double price = 10.0 + group % 7;
            sum += qty * price;
            rows.push_back({BudgetCell(code + QStringLiteral(".%1").arg(leaf)),
                            BudgetCell(QStringLiteral("Layer %1 of %2").arg(leaf).arg(group)),
                            BudgetCell(qty), BudgetCell(QStringLiteral("m2")), BudgetCell(price),
                            BudgetCell(0.0), BudgetCell(qty * price), BudgetCell(0.0),
                            BudgetCell(qty * price), BudgetCell(QString())});
        }
        // The head went in with four cells before its sum was known; it must be widened before the
        // total column can be indexed.
        rows[head].resize(9);
        rows[head][BUDGET_TOTAL_COL] = BudgetCell(sum);
    }
    return rows;
}

} // namespace bench
