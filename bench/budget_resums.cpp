// How long the in-place re-sums of the budget table take on a large budget: 5,000 rows in the
// table's text form, a code tree of groups (2, 21, 210 ...) over ten-digit leaves, a few manual
// rows among them and the project total last. Prints the prefix re-sum of all group rows with the
// project total, the parent re-sum of one code after a cell edit, and the total alone, beside the
// yardstick of 10 ms for the whole-table re-sum.
//
// Run from the build folder: bench/budget_resums [rows] [runs]

#include "kelvoran/budget/budget_resums.h"
#include "bench_support.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/project_state.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace kelvoran;

namespace {

QStringList cells(const QString& code, const QString& name, const QString& quantity, double material,
                  double labor)
{
    const bool leaf = !quantity.isEmpty();
    return {code,
            name,
            quantity,
            leaf ? QStringLiteral("m2") : QString(),
            leaf ? QStringLiteral("12,50") : QString(),
            leaf ? QStringLiteral("4,00") : QString(),
            leaf ? budget_money_text(material) : QString(),
            leaf ? budget_money_text(labor) : QString(),
            leaf ? budget_money_text(material + labor) : QString(),
            QString(),
            QString(),
            QString()};
}

// Groups at 1, 2, 3 and 4 digits of the code, leaves of ten digits under the four-digit groups.
BudgetTableRows build_rows(int count, ProjectState& state)
{
    BudgetTableRows rows;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> money(1.0, 5000.0);
    int leaf = 0;
    for (int a = 1; static_cast<int>(rows.size()) < count - 1; ++a) {
        const QString g1 = QString::number(a % 10);
        rows.push_back(cells(g1, QStringLiteral("Group ") + g1, {}, 0, 0));
        for (int b = 0; b < 10 && static_cast<int>(rows.size()) < count - 1; ++b) {
            const QString g2 = g1 + QString::number(b);
            rows.push_back(cells(g2, QStringLiteral("Group ") + g2, {}, 0, 0));
            for (int c = 0; c < 5 && static_cast<int>(rows.size()) < count - 1; ++c) {
                const QString g4 = g2 + QString::number(c) + QStringLiteral("0");
                rows.push_back(cells(g4, QStringLiteral("Group ") + g4, {}, 0, 0));
                for (int d = 0; d < 8 && static_cast<int>(rows.size()) < count - 1; ++d) {
                    const QString code = g4 + QStringLiteral("%1").arg(++leaf, 6, 10, QLatin1Char('0'));
                    rows.push_back(cells(code, QStringLiteral("Leaf %1").arg(leaf), QStringLiteral("2,0"),
                                         money(random), money(random)));
                }
            }
        }
    }
    rows.push_back({QString(), QStringLiteral("Project total"), QString(), QString(), QString(), QString(),
                    QString(), QString(), QString(), QString()});
    // Every 50th leaf is a manual row.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::optional<int> entry;
        if (r % 50 == 7 && !rows[r][2].isEmpty()) {
            entry = manual_marker(static_cast<int>(state._manual_budget_rows.size()));
            state._manual_budget_rows.edit().push_back(Json{{"code", to_utf8(rows[r][0])}, {"unit", "m2"}});
        }
        append_budget_row_map_entry(state, entry, entry ? std::vector<int>{*entry} : std::vector<int>{},
                                    rows[r][0]);
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::print_header("budget_resums");
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 30;

    auto state = std::make_unique<ProjectState>();
    const BudgetTableRows rows = build_rows(count, *state);
    const QString edited = rows[rows.size() / 2][0];

    std::vector<double> prefix_ms;
    std::vector<double> parents_ms;
    std::vector<double> total_ms;
    QString shown;
    for (int i = 0; i < runs; ++i) {
        BudgetTableRows work = rows;
        prefix_ms.push_back(bench::timed([&] { _recompute_parents_by_prefix(work, *state); }));
        parents_ms.push_back(
            bench::timed([&] { _recompute_budget_parents(work, edited, state->_budget_code_to_row); }));
        total_ms.push_back(bench::timed([&] { _recompute_budget_total_row(work, *state); }));
        shown = work.back()[8];
    }
    std::printf("budget table: %zu rows, %zu manual rows; %d runs\n", rows.size(),
                state->_manual_budget_rows.size(), runs);
    std::printf("prefix re-sum of all group rows and the total: median %.2f ms (yardstick 10 ms)\n",
                bench::median(prefix_ms));
    std::printf("parent re-sum of one code: median %.2f ms\n", bench::median(parents_ms));
    std::printf("project total alone: median %.2f ms\n", bench::median(total_ms));
    std::printf("project total: %s\n", shown.toUtf8().constData());
    return 0;
}
