// How long the Planyard layout of a large budget takes to work out: 5,000 rows of a code tree of
// groups (1, 12, 123, 1234) over ten-digit leaves, with stored level edits on some groups, the top
// category row on and three percentages. It runs at every percent change, so the group codes and
// levels must come from one code index. Prints the median beside the yardstick of 100 ms (which
// also covers filling the table).
//
// Run from the build folder: bench/budget_periphery [rows] [runs]

#include "kelvoran/budget/planyard_view.h"
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kelvoran;

namespace {

BudgetRow budget_row(const QString& code, const QString& name, bool leaf, int n)
{
    BudgetRow row(BUDGET_COLUMN_COUNT, BudgetCell(QString()));
    row[BUDGET_CODE_COL] = BudgetCell(code);
    row[BUDGET_DESCRIPTION_COL] = BudgetCell(name);
    if (leaf) {
        row[BUDGET_QUANTITY_COL] = BudgetCell(QString::number(1 + n % 37) + QStringLiteral(",5"));
        row[BUDGET_UNIT_COL] = BudgetCell(QStringLiteral("m2"));
        row[BUDGET_MATERIAL_UNIT_COL] = BudgetCell(12.5);
        row[BUDGET_LABOR_UNIT_COL] = BudgetCell(QStringLiteral("4,25"));
    }
    return row;
}

std::vector<BudgetRow> build_rows(int count, Json& mapping)
{
    std::vector<BudgetRow> rows;
    int leaf = 0;
    for (int a = 1; static_cast<int>(rows.size()) < count; ++a) {
        const QString g1 = QString::number(a);
        rows.push_back(budget_row(g1, QStringLiteral("Group ") + g1, false, 0));
        for (int b = 0; b < 10 && static_cast<int>(rows.size()) < count; ++b) {
            const QString g2 = g1 + QString::number(b);
            rows.push_back(budget_row(g2, QStringLiteral("Group ") + g2, false, 0));
            if (b % 3 == 0)
                store_planyard_level(mapping, _planyard_row_key(rows.back()), QStringLiteral("4"), true);
            for (int c = 0; c < 10 && static_cast<int>(rows.size()) < count; ++c) {
                const QString g3 = g2 + QString::number(c);
                rows.push_back(budget_row(g3, QStringLiteral("Group ") + g3, false, 0));
                for (int d = 0; d < 8 && static_cast<int>(rows.size()) < count; ++d) {
                    ++leaf;
                    const QString code = g3 + QStringLiteral("%1").arg(leaf, 7, 10, QLatin1Char('0'));
                    rows.push_back(budget_row(code, QStringLiteral("Item %1").arg(leaf), true, leaf));
                }
            }
        }
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    bench::print_header("budget_periphery");

    Json mapping = Json::object();
    const std::vector<BudgetRow> rows = build_rows(count, mapping);
    const PlanyardRoot root{true, QStringLiteral("1"), QStringLiteral("House")};
    std::vector<double> plan_ms;
    std::size_t shown = 0;
    for (int i = 0; i < runs; ++i) {
        const PlanyardPercents percents{100.0 + i, 20.0, 90.0};
        plan_ms.push_back(bench::timed([&] { shown = plan_planyard_view(rows, mapping, root, percents).size(); }));
    }
    std::printf("budget: %zu rows, %zu stored levels; %d runs; %zu view rows\n", rows.size(), mapping.size(), runs,
                shown);
    std::printf("Planyard view rows worked out: median %.2f ms (yardstick 100 ms with the table fill)\n",
                bench::median(plan_ms));
    return 0;
}
