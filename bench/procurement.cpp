// Procurement comparison figures, offscreen in the real Procurement tab: one rebuild of the
// comparison of a package of 2,000 rows (1,700 leaves under the groups of their codes) against 20
// offers after one price typed, the same from an empty table (another package chosen), its
// computation alone, the same at 4,000 rows, and "Use prices in budget" for the package without the
// project file write. The two sizes are measured in rounds taken in turn, their growth from the
// best round of each: from one run to the next, the load of the machine moved the growth of medians
// taken one size after the other between 1.3 and 2.5.

#include "bench_support.h"

#include "kelvoran/procurement/comparison_settings.h"
#include "kelvoran/procurement/comparison_table.h"
#include "kelvoran/procurement/offer_budget.h"
#include "kelvoran/procurement/offer_lines.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/ui/procurement/procurement_comparison.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QTableWidget>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

void report(const char* what, double ms, double target)
{
    std::printf("%-62s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

// Leaves spread over three-digit groups, so that with their parents there are about as many rows
// again as groups.
Json make_package(int leaves, int groups, int offers)
{
    Json package = Json::object();
    package["id"] = "bench";
    package["name"] = "Bench package";
    package["rows"] = Json::array();
    for (int i = 0; i < leaves; ++i) {
        const int group = 100 + i % groups;
        const QString code = QStringLiteral("%1%2").arg(group).arg(i / groups + 1, 7, 10, QLatin1Char('0'));
        const QString description = QStringLiteral("Work item %1").arg(i);
        Json row = Json::object();
        row["key"] = to_utf8(procurement::_row_key(code, description, QStringLiteral("m2")));
        row["code"] = to_utf8(code);
        row["description"] = to_utf8(description);
        row["qty"] = 10.0 + i % 17;
        row["unit"] = "m2";
        row["row_type"] = "leaf";
        package["rows"].push_back(row);
    }
    package["offers"] = Json::array();
    for (int k = 0; k < offers; ++k) {
        Json offer = Json::object();
        offer["id"] = QStringLiteral("offer%1").arg(k).toStdString();
        offer["supplier"] = QStringLiteral("Supplier %1").arg(k).toStdString();
        offer["lines"] = Json::object();
        for (const Json& row : package["rows"]) {
            Json line = Json::object();
            line["code"] = row["code"];
            line["description"] = row["description"];
            line["qty"] = row["qty"];
            line["unit"] = row["unit"];
            line["material_unit"] = 5.0 + k;
            line["labor_unit"] = 2.0;
            line["total"] = nullptr;
            offer["lines"][row["key"].get<std::string>()] = line;
        }
        package["offers"].push_back(offer);
    }
    return package;
}

// Everything the comparison decides, and the rows it writes back, as one hash: a faster build must
// give the very same grid.
QByteArray comparison_digest(const Json& source, const CodeSystemState* codes)
{
    Json package = source;
    const procurement::ComparisonModel model = procurement::build_comparison(package, codes);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto text = [&](const QString& value) {
        hash.addData(value.toUtf8());
        hash.addData(QByteArrayView("\x1f", 1));
    };
    const auto number = [&](long long value) { text(QString::number(value)); };
    for (const auto& header : model.headers) {
        text(header.text);
        text(header.background);
        text(header.foreground);
        text(header.tool_tip);
        number(header.bold);
    }
    for (const auto& row : model.cells) {
        for (const auto& cell : row) {
            text(cell.text);
            text(cell.background);
            text(cell.foreground);
            text(cell.tool_tip);
            number(cell.bold * 4 + cell.editable * 2 + cell.centred);
        }
        text(QStringLiteral("|"));
    }
    for (const auto& span : model.section_spans) {
        number(span.column);
        number(span.count);
    }
    for (int width : model.widths)
        number(width);
    for (const auto& meta : model.meta) {
        number(static_cast<int>(meta.type));
        number(static_cast<long long>(meta.row_index));
    }
    text(model.offer_ids.join(QLatin1Char(',')));
    number(model.stats_column);
    number(model.budget_percent_column);
    number(model.budget_offer_column);
    number(model.stats_visible);
    text(model.summary);
    text(model.comparison_summary);
    hash.addData(QByteArray::fromStdString(package.dump()));
    hash.addData(QByteArray::fromStdString(procurement::procurement_budget_signature_bytes(&package)));
    return hash.result().toHex().left(32);
}

// What main's build of the comparison gives for the two packages measured below.
constexpr const char* kDigest2000 = "27f36821824d7790a4b6c9df525eaa9d";
constexpr const char* kDigest4000 = "8b20bd509f5290d29d71894169a42428";

bool check_digest(const char* what, const QByteArray& digest, const char* expected)
{
    const bool same = digest == QByteArray(expected);
    std::printf("comparison digest %s: %s %s\n", what, digest.constData(),
                same ? "(as before)" : "DIFFERS from before");
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("procurement");
    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    if (tab == nullptr) {
        std::printf("no Procurement tab\n");
        return 1;
    }
    // Both packages are measured in turn, a round of each after the other, so that the growth from
    // 2,000 to 4,000 rows compares runs taken under the same load; the growth is that of the best
    // rounds, the single figures are medians.
    const Json package2 = make_package(1700, 300, 20);
    const Json package4 = make_package(3400, 600, 20);
    bool unchanged = check_digest("2,000 rows", comparison_digest(package2, &win), kDigest2000);
    unchanged = check_digest("4,000 rows", comparison_digest(package4, &win), kDigest4000) && unchanged;
    struct Figures
    {
        std::vector<double> computes, walks, refreshes, fresh_fills;
        int rows = 0;
        double best(const std::vector<double>& values) const
        {
            return *std::min_element(values.begin(), values.end());
        }
    };
    const auto show = [&](const Json& source) {
        win.lists_section().procurement_packages.clear();
        win.lists_section().procurement_packages.push_back(source);
        procurement_controller::refresh_procurement_view(win);
    };
    const auto round = [&](const Json& source, Figures& figures, int run) {
        show(source);
        figures.rows = tab->procurement_table->rowCount() - 2;
        Json copy = win.lists_section().procurement_packages.front();
        figures.computes.push_back(bench::timed([&] { procurement::build_comparison(copy, &win); }));
        // The floor under the computation's growth: every offer line read once and valued,
        // nothing else, on a copy made just before as the computation's is.
        Json walked = win.lists_section().procurement_packages.front();
        double checksum = 0.0;
        figures.walks.push_back(bench::timed([&] {
            for (const Json& offer : walked["offers"])
                for (const auto& [key, line] : offer["lines"].items()) {
                    const auto value = procurement::line_total_of(procurement::offer_line_fields(line), 1.0);
                    checksum += value.value_or(0.0) + static_cast<double>(key.size());
                }
        }));
        if (checksum == 0.0)
            std::printf("no offer lines read\n");
        // One price typed: the first offer's total of a leaf.
        Json& package = win.lists_section().procurement_packages.front();
        const Json* leaf = nullptr;
        for (const Json& row : package["rows"]) {
            if (!procurement::_is_group_row(row) && !procurement::_is_total_row(row)) {
                leaf = &row;
                break;
            }
        }
        procurement::_set_offer_line_total(package["offers"][0], *leaf, 100.0 + run);
        figures.refreshes.push_back(
            bench::timed([&] { procurement_controller::refresh_procurement_detail(win); }));
        procurement_comparison::refresh_comparison(win, *tab, nullptr);
        figures.fresh_fills.push_back(
            bench::timed([&] { procurement_controller::refresh_procurement_detail(win); }));
    };
    Figures figures2, figures4;
    constexpr int kRounds = 7;
    for (int run = 0; run < kRounds; ++run) {
        round(package2, figures2, run);
        round(package4, figures4, run);
    }
    show(package2);
    const double compute2 = bench::median(figures2.computes);
    const double refresh2 = bench::median(figures2.refreshes);
    const double fresh2 = bench::median(figures2.fresh_fills);
    const int rows2 = figures2.rows;
    std::printf("package rows %d (leaves 1700), 20 offers, %d columns\n", rows2,
                tab->procurement_table->columnCount());
    report("rebuild after one price typed, 2,000 rows x 20 offers (median of 7)", refresh2, 150);
    report("rebuild from an empty table (another package chosen)", fresh2, 150);
    report("its computation (rows, groups, values, stats, budget)", compute2, 20);
    {
        // Where the computation goes: naming the groups, and the rows put in order.
        procurement::JsonRows leaves;
        for (const Json& row : win.lists_section().procurement_packages.front()["rows"])
            if (!procurement::_is_group_row(row))
                leaves.push_back(row);
        procurement::GroupNames names;
        const double naming =
            bench::best_ms(3, [&] { names = procurement::group_names_for_rows(&win, leaves); });
        const double ordering = bench::best_ms(3, [&] {
            procurement::_hierarchical_procurement_rows(procurement::_with_group_rows(leaves, names));
        });
        Json copy = win.lists_section().procurement_packages.front();
        const double signature =
            bench::best_ms(3, [&] { procurement::_procurement_budget_signature(&copy); });
        std::printf("  of which group names %.2f ms, group rows and order %.2f ms; apply signature %.2f ms\n",
                    naming, ordering, signature);
        // The apply button's colour holds the package against the signature stored at the last
        // apply: all of it when nothing changed since, up to the difference after a price typed.
        procurement::mark_budget_applied(copy);
        const double current = bench::best_ms(3, [&] { procurement::apply_button_look(&copy); });
        Json& typed = copy["offers"][0];
        for (const Json& row : copy["rows"])
            if (!procurement::_is_group_row(row)) {
                procurement::_set_offer_line_total(typed, row, 123.0);
                break;
            }
        const double stale = bench::best_ms(3, [&] { procurement::apply_button_look(&copy); });
        std::printf("  apply button colour: up to date %.2f ms, after one price typed %.2f ms\n", current,
                    stale);
    }

    std::vector<double> applies;
    for (int run = 0; run < 5; ++run) {
        BudgetSection budget;
        Json package = win.lists_section().procurement_packages.front();
        applies.push_back(bench::timed([&] {
            const auto result = procurement::sync_package_offer_to_budget(budget, package, {});
            procurement::mark_budget_applied(package);
            if (result.applied != 1700)
                std::printf("applied %d\n", result.applied);
        }));
    }
    report("Use prices in budget, 2,000 rows, without the file write", bench::median(applies), 100);

    std::printf("package rows %d (leaves 3400)\n", figures4.rows);
    report("rebuild after one price typed, 4,000 rows x 20 offers", bench::median(figures4.refreshes),
           2.2 * refresh2);
    report("rebuild from an empty table, 4,000 rows", bench::median(figures4.fresh_fills), 2.2 * fresh2);
    const double walk2 = figures2.best(figures2.walks);
    const double walk4 = figures4.best(figures4.walks);
    std::printf("ratio 4,000 / 2,000 rows, best of %d rounds each, taken in turn: rebuild %.2f, from empty "
                "%.2f, computation %.2f (target at most 2.2)\n",
                kRounds, figures4.best(figures4.refreshes) / figures2.best(figures2.refreshes),
                figures4.best(figures4.fresh_fills) / figures2.best(figures2.fresh_fills),
                figures4.best(figures4.computes) / figures2.best(figures2.computes));
    std::printf("reading the offer lines alone: %.2f ms and %.2f ms, ratio %.2f\n", walk2, walk4,
                walk4 / walk2);
    if (!unchanged) {
        std::printf("the comparison is not the same as before\n");
        return 1;
    }
    return 0;
}
