// Budget version comparison on two versions of 5,000 rows each (600 group codes, a tenth of the
// leaves repriced, 100 rows only in A and 100 only in B):
//
//  - the comparison in the core: pairs, order, parent and project totals, the "Changed rows" filter
//    with ancestors (target under 50 ms);
//  - the window's refresh of the comparison with the table filled offscreen (target under 300 ms);
//  - one search keystroke on the filled table (target under 30 ms);
//  - the comparison workbook of the 5,000 rows written to disk (target under 2 s);
//  - on the synthetic take-off of 10,000 measurements and its 40 phases, the first phase's budget
//    built, priced and shown (target under 150 ms), and the last phase's, which carries its cents
//    from every phase before it, priced at once as a quote or an export of it is: the first time
//    after a change (under 500 ms) and again (150 ms);
//  - the last phase as the tab shows it, priced on a worker: the longest gap between two turns of
//    the event loop from the request until its figures are in the table, the first time after a
//    change and again (target under 100 ms), beside the whole time; the run fails when the tab
//    shows other figures than those priced at once;
//  - the Phase budget tab shown on the last phase while the project budget is out of date (an edit
//    since its last build): the same gap and whole time until the budget is built and the phase's
//    figures are in the table (target under 100 ms), the figures checked as above;
//  - on the same take-off, the Project sublayers lines collected and shown (target under 500 ms).
//
//   bench/budget_versions

#include "bench_support.h"
#include "quantity_project.h"

#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_versions.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_versions_view.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/budget/phase_budget_worker.h"
#include "kelvoran/ui/budget/subcomponent_budget_view.h"
#include "kelvoran/ui/widgets/qtable_sheet.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

void report(const char* what, double ms, double target)
{
    std::printf("%-62s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

// Every cell of a table, row by row.
QString table_text(const QTableWidget& table)
{
    QStringList rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) != nullptr ? table.item(r, c)->text() : QString());
        rows << cells.join(u'|');
    }
    return rows.join(u'\n');
}

struct LoopGap
{
    double longest_ms = 0.0;
    double whole_ms = 0.0;
};

// A step begun from the event loop and waited for until done() holds: the longest time the loop did
// not turn meanwhile (what a user feels as the window holding), and the whole time of the step.
LoopGap loop_gap_of(const std::function<void()>& step, const std::function<bool()>& done)
{
    LoopGap gap;
    auto last_turn = bench::Clock::now();
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        gap.longest_ms = std::max(gap.longest_ms, bench::ms_since(last_turn));
        last_turn = bench::Clock::now();
    });
    bool begun = false;
    auto start = bench::Clock::now();
    QTimer::singleShot(0, [&] {
        start = bench::Clock::now();
        step();
        begun = true;
    });
    turns.start();
    while (!begun || !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    gap.whole_ms = bench::ms_since(start);
    turns.stop();
    gap.longest_ms = std::max(gap.longest_ms, bench::ms_since(last_turn));
    return gap;
}

Json row(const QString& code, const QString& description, Json qty, const QString& unit, Json price,
         Json total)
{
    Json r = Json::object();
    r["Code"] = to_utf8(code);
    r["Description"] = to_utf8(description);
    r["Quantity"] = std::move(qty);
    r["Unit"] = to_utf8(unit);
    r["Material unit"] = std::move(price);
    r["Labor unit"] = 0.0;
    r["Total"] = std::move(total);
    r["key"] = to_utf8(budget_version_primary_key(r));
    return r;
}

// 60 top groups of 2 digits and 540 groups of 4 digits under them; 4,400 leaves below those, 100
// of them only on one side.
Json make_version(bool side_a)
{
    JsonList rows;
    int leaf = 0;
    for (int top = 10; top < 70; ++top) {
        rows.push_back(row(QString::number(top), QStringLiteral("Group %1").arg(top), "", "", "", ""));
        for (int sub = 0; sub < 9; ++sub) {
            const QString code = QString::number(top * 100 + sub);
            rows.push_back(row(code, QStringLiteral("Subgroup %1").arg(code), "", "", "", ""));
            const int leaves = (leaf / 9) % 2 == 0 ? 8 : 9;
            for (int k = 0; k < leaves && leaf < 4500; ++k, ++leaf) {
                const bool only_a = leaf % 45 == 7;
                const bool only_b = leaf % 45 == 29;
                if ((only_a && !side_a) || (only_b && side_a))
                    continue;
                const double qty = 1.0 + (leaf % 17);
                const double price = 10.0 + (leaf % 13) + (side_a && leaf % 10 == 3 ? 1.5 : 0.0);
                rows.push_back(row(code + QStringLiteral("%1").arg(leaf, 6, 10, QLatin1Char('0')),
                                   QStringLiteral("Wall layer %1").arg(leaf), qty, QStringLiteral("m2"),
                                   price, qty * price));
            }
        }
    }
    rows.push_back(row("", QStringLiteral("Project total"), "", "", "", ""));
    Json v = make_saved_budget_version(side_a ? QStringLiteral("A") : QStringLiteral("B"), std::move(rows),
                                       QDateTime::currentDateTime());
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("budget_versions");

    const Json a = make_version(true);
    const Json b = make_version(false);
    std::printf("rows: A %zu, B %zu\n", a["rows"].size(), b["rows"].size());

    VersionComparison comparison;
    std::vector<double> compares;
    for (int i = 0; i < 7; ++i)
        compares.push_back(
            bench::timed([&] { comparison = compare_budget_versions(a, b, QStringLiteral("changed")); }));
    std::printf("pairs %d, changed rows shown %zu, totals A %.2f B %.2f\n", comparison.pair_count,
                comparison.lines.size(), comparison.total_a, comparison.total_b);
    report("comparison with filter and ancestors (median of 7)", bench::median(compares), 50);

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.budget_section().budget_versions = {a, b};
    budget_controller::refresh_budget_version_controls(win, json_string(a, "id"), json_string(b, "id"));
    std::vector<double> refreshes;
    for (int i = 0; i < 5; ++i)
        refreshes.push_back(bench::timed([&] { budget_controller::refresh_budget_version_compare(win); }));
    std::printf("table rows %d\n", win.table_budget_versions->rowCount());
    report("refresh, all rows, table filled offscreen (median of 5)", bench::median(refreshes), 300);

    std::vector<double> keys;
    const QStringList typed = {QStringLiteral("w"), QStringLiteral("wa"), QStringLiteral("wall 12"),
                               QStringLiteral("wall 123"), QString()};
    for (const QString& text : typed)
        keys.push_back(bench::timed(
            [&] { budget_controller::_apply_budget_table_search(win.table_budget_versions, text); }));
    report("search keystroke (median of 5)", bench::median(keys), 30);

    const QString path = home.dir.filePath(QStringLiteral("comparison.xlsx"));
    const double workbook_ms = bench::timed([&] {
        WorkbookWriter writer(path);
        const int sheet = writer.add_sheet(QStringLiteral("Budget comparison"));
        write_qtable_to_sheet(*win.table_budget_versions, writer, sheet);
        budget_controller::_apply_budget_version_excel_formulas(win.table_budget_versions, writer, sheet);
        writer.close();
    });
    report("comparison workbook of all rows written", workbook_ms, 2000);

    KelvoranQt take_off;
    take_off._run_guarded_autosave = [](KelvoranQt&) {};
    bench::build(take_off, 10000, true);
    take_off.standard_section().classification = QStringLiteral("EVS");
    bench::price_every_sub_component(take_off);
    budget_controller::refresh_budget_views(take_off);
    std::printf("phases %zu, project budget rows %zu\n", take_off.phase_section().phases.size(),
                take_off.budget_section()._last_budget_evs_rows.size());
    if (!take_off.phase_section().phases.empty()) {
        take_off._phase_budget_active_id = take_off.phase_section().phases.front().id;
        std::vector<double> phase_runs;
        for (int i = 0; i < 5; ++i)
            phase_runs.push_back(
                bench::timed([&] { budget_controller::refresh_phase_budget_view(take_off, true); }));
        std::printf("phase budget rows %d\n", take_off.table_phase_budget->rowCount());
        report("one phase's budget, 10,000 measurements (median of 5)", bench::median(phase_runs), 150);
        // The last phase carries its cents from every phase before it: the first time after a
        // change it prices them all, then the carry is remembered. Priced at once, as a quote or an
        // export of the phase does (and the tab on a small take-off).
        take_off._phase_budget_active_id = take_off.phase_section().phases.back().id;
        const std::size_t on_worker_above = budget_controller::phase_pricing_on_worker_above;
        budget_controller::phase_pricing_on_worker_above = static_cast<std::size_t>(-1);
        std::vector<double> first_runs, again_runs;
        for (int i = 0; i < 5; ++i) {
            budget_controller::note_budget_inputs_changed(take_off);
            budget_controller::current_budget(take_off);
            first_runs.push_back(
                bench::timed([&] { budget_controller::refresh_phase_budget_view(take_off, true); }));
            again_runs.push_back(
                bench::timed([&] { budget_controller::refresh_phase_budget_view(take_off, true); }));
        }
        const QString at_once = table_text(*take_off.table_phase_budget);
        budget_controller::phase_pricing_on_worker_above = on_worker_above;
        std::printf("listed phases %zu\n", take_off.phase_section().phases.size());
        report("the last phase's budget after a change, every phase before it priced (median of 5)",
               bench::median(first_runs), 500);
        report("the last phase's budget again (median of 5)", bench::median(again_runs), 150);
        std::vector<double> share_runs;
        for (int i = 0; i < 5; ++i)
            share_runs.push_back(bench::timed([&] {
                budget_controller::listed_phase_shares(take_off, take_off.phase_section().phases.back().id);
            }));
        std::printf("  of it the 40 phases' shares %.1f ms (median of 5)\n", bench::median(share_runs));
        // The tab's own show, started from the event loop: the phases are priced on a worker and the
        // table filled when they are done.
        std::vector<double> gaps, wholes, again_gaps, again_wholes;
        const auto shown = [&take_off] { return !budget_controller::phase_budget_pricing_running(take_off); };
        bool same = true;
        for (int i = 0; i < 5; ++i) {
            budget_controller::note_budget_inputs_changed(take_off);
            budget_controller::current_budget(take_off);
            take_off.table_phase_budget->setRowCount(0);
            const LoopGap first =
                loop_gap_of([&] { budget_controller::refresh_phase_budget_view(take_off, true); }, shown);
            same = same && table_text(*take_off.table_phase_budget) == at_once;
            const LoopGap again =
                loop_gap_of([&] { budget_controller::refresh_phase_budget_view(take_off, true); }, shown);
            same = same && table_text(*take_off.table_phase_budget) == at_once;
            gaps.push_back(first.longest_ms);
            wholes.push_back(first.whole_ms);
            again_gaps.push_back(again.longest_ms);
            again_wholes.push_back(again.whole_ms);
        }
        if (!same) {
            std::printf("FAILED: the tab shows other figures than the phase priced at once\n");
            return 1;
        }
        std::printf("the tab's figures are those priced at once\n");
        std::printf(
            "last phase first shown after a change: until its figures are shown %.1f ms (median of 5)\n",
            bench::median(wholes));
        report("  longest event-loop gap meanwhile (median of 5)", bench::median(gaps), 100);
        std::printf("last phase shown again: until its figures are shown %.1f ms (median of 5)\n",
                    bench::median(again_wholes));
        report("  longest event-loop gap meanwhile (median of 5)", bench::median(again_gaps), 100);

        // The sub-tab shown as the user shows it, after an edit left the project budget out of date.
        int phase_tab = -1;
        for (int i = 0; i < take_off.budget_tabs->count(); ++i) {
            if (take_off.budget_tabs->tabText(i) == QLatin1String("Phase budget"))
                phase_tab = i;
        }
        const auto figures_in = [&take_off] {
            return !budget_controller::phase_budget_pricing_running(take_off) &&
                   !budget_controller::budget_refresh_running(take_off) &&
                   budget_controller::budget_rows_current(take_off) &&
                   !take_off.session_section()._phase_budget_dirty;
        };
        std::vector<double> stale_gaps, stale_wholes;
        for (int i = 0; i < 5 && phase_tab >= 0; ++i) {
            take_off.budget_tabs->setCurrentIndex(0);
            QCoreApplication::processEvents();
            budget_controller::note_budget_inputs_changed(take_off);
            take_off.session_section()._phase_budget_dirty = true;
            take_off.table_phase_budget->setRowCount(0);
            const LoopGap stale =
                loop_gap_of([&] { take_off.budget_tabs->setCurrentIndex(phase_tab); }, figures_in);
            same = same && table_text(*take_off.table_phase_budget) == at_once;
            stale_gaps.push_back(stale.longest_ms);
            stale_wholes.push_back(stale.whole_ms);
        }
        if (!same || stale_gaps.empty()) {
            std::printf(
                "FAILED: the tab shown out of date shows other figures than the phase priced at once\n");
            return 1;
        }
        std::printf("tab shown with the budget out of date: until the last phase's figures are shown %.1f ms "
                    "(median of 5)\n",
                    bench::median(stale_wholes));
        report("  longest event-loop gap meanwhile (median of 5)", bench::median(stale_gaps), 100);
        take_off.budget_tabs->setCurrentIndex(0);
        QCoreApplication::processEvents();
    }
    std::vector<double> sublayer_runs;
    for (int i = 0; i < 5; ++i)
        sublayer_runs.push_back(
            bench::timed([&] { budget_controller::refresh_project_sublayers_view(take_off); }));
    std::printf("project sublayer lines %d\n", take_off.table_project_sublayers->rowCount());
    report("Project sublayers, 10,000 measurements (median of 5)", bench::median(sublayer_runs), 500);
    return 0;
}
