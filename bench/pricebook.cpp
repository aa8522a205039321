// The price lookup and the Unit Prices tab on large books: 5,000 material and 5,000 labour rules.
//
//  - the key index of both lists built (target under 20 ms), then 10,000 sub-components priced
//    through it (target under 20 ms); a lookup normalises only the name it is given;
//  - the sub-component totals of a synthetic project of 10,000 measurements (target under 50 ms);
//  - offscreen, in the real window: both tables rebuilt (under 150 ms), one cell edit collected and
//    written (under 50 ms: the figure of the GUI thread, the write itself running on a worker, and
//    beside it the time until the edit is on disk), one search keystroke (under 20 ms).
//
//   bench/pricebook [rules per list] [measurements]

#include "bench_support.h"
#include "kelvoran/prices/engine_quantities.h"
#include "kelvoran/prices/price_collections.h"
#include "kelvoran/prices/price_lookup.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "synthetic_project.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// The best of a few runs, in milliseconds.
double best_ms(int runs, const std::function<void()>& step)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

struct Runs
{
    double best = 0.0;
    double median = 0.0;
};

// The best and the median of runs, in milliseconds; after_each runs outside the clock.
Runs runs_ms(int runs, const std::function<void()>& step, const std::function<void()>& after_each = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (after_each)
            after_each();
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

void report_runs(const char* what, const Runs& r, double target)
{
    std::printf("%-58s %9.2f ms   (best %.2f ms; target < %.0f ms)%s\n", what, r.median, r.best, target,
                r.median < target ? "" : "   OVER");
}

void report(const char* what, double ms, double target)
{
    std::printf("%-58s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

QString material_name(int i)
{
    // Every fifth name is not ASCII, so the lookup's Unicode path is measured too.
    return i % 5 == 0 ? QStringLiteral("Dämmung %1 – 100 mm; Straße").arg(i)
                      : QStringLiteral("Gypsum board %1 mm / GKB").arg(i);
}

PriceRules material_rules(int count)
{
    PriceRules rules;
    for (int i = 0; i < count; ++i)
        rules.push_back(Json{{"match", to_utf8(material_name(i))},
                             {"unit", "m2"},
                             {"price", 10.0 + i % 50},
                             {"category", to_utf8(QStringLiteral("Group %1").arg(i % 40))},
                             {"code", to_utf8(QStringLiteral("%1").arg(100 + i % 900))},
                             {"labor_match", i % 3 == 0 ? to_utf8(QStringLiteral("work %1").arg(i)) : ""},
                             {"custom_formula", ""}});
    return rules;
}

PriceRules labor_rules(int count)
{
    PriceRules rules;
    for (int i = 0; i < count; ++i)
        rules.push_back(Json{{"match", to_utf8(QStringLiteral("Work %1").arg(i))},
                             {"price", 5.0 + i % 20},
                             {"category", to_utf8(QStringLiteral("Group %1").arg(i % 40))},
                             {"material_match", i % 2 == 0 ? to_utf8(material_name(i + 1).toLower()) : ""}});
    return rules;
}

} // namespace

int main(int argc, char** argv)
{
    const int rules_per_list = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int measurements = argc > 2 ? std::atoi(argv[2]) : 10000;
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("pricebook");

    const PriceRules materials = material_rules(rules_per_list);
    const PriceRules labor = labor_rules(rules_per_list);
    std::printf("price book: %d material and %d labour rules\n", rules_per_list, rules_per_list);

    report("key index of both lists built", best_ms(5, [&] { PriceLookup built(materials, labor); }), 20);

    std::vector<QString> names;
    for (int i = 0; i < 10000; ++i) {
        // Hits written another way (case, blanks, dashes), and misses.
        QString name = material_name((i * 7) % (rules_per_list * 2));
        if (i % 2 == 0)
            name = name.toUpper().replace(QStringLiteral(" – "), QStringLiteral("  -  "));
        names.push_back(name);
    }
    const PriceLookup lookup(materials, labor);
    double priced = 0.0;
    report("10,000 sub-components priced",
           best_ms(5,
                   [&] {
                       double sum = 0.0;
                       for (const QString& name : names) {
                           const SubcomponentPrices p = lookup.price_for(name);
                           sum += p.material + p.labor;
                       }
                       priced = sum;
                   }),
           20);

    {
        // A take-off as drawings hold one: rooms side by side on ten pages, each with the wall
        // along its upper edge, 48 scene units per metre.
        ProjectState state;
        bench::build_project(state, 0, 300, 64 * 1024);
        for (int i = 0; i < measurements; ++i) {
            const int item_idx = i % static_cast<int>(state.items.size());
            Measurement m;
            m.id = i + 1;
            m.item_idx = item_idx;
            m.pdf_path = state._pdf_state.order.front();
            m.page_index = i % 4;
            m.typ = state.items[static_cast<std::size_t>(item_idx)].typ;
            const double x = (i / 4 % 50) * 300.0;
            const double y = (i / 200) * 260.0;
            if (m.typ == QLatin1String("Wall"))
                m.points = {{x, y}, {x + 240.0, y}};
            else
                m.points = {{x + 10, y + 10}, {x + 230, y + 10}, {x + 230, y + 200}, {x + 10, y + 200}};
            state.measurements.push_back(std::move(m));
        }
        for (std::size_t i = 0; i < state.items.size(); ++i) {
            Item& item = state.items[i];
            item.thickness = 0.2;
            item.height = 2.7;
            item.subcomponents = {Json{{"name", to_utf8(material_name(static_cast<int>(i)))},
                                       {"unit", "m2"},
                                       {"calculation_method", "area"}},
                                  Json{{"name", "Primer"}, {"unit", "m2"}, {"calculation_method", "area"}},
                                  Json{{"name", to_utf8(material_name(static_cast<int>(i) + 1))},
                                       {"unit", "m"},
                                       {"calculation_method", "length"}}};
        }
        QuantityCache cache;
        const QuantityCalculator calculator;
        const QuantityEngine engine(state, cache);
        const QuantitySource source = engine_quantity_source(engine, calculator);
        std::size_t groups = 0;
        const PriceLookup project_prices(materials, labor);
        report(
            "_collect_subcomponent_totals, 10,000 measurements",
            best_ms(
                3, [&] { groups = collect_subcomponent_totals(state.items, source, project_prices).size(); }),
            50);
        std::printf("   (%zu groups over %zu items)\n", groups, state.items.size());
    }

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.price_section().material_price_rules = materials;
    win.price_section().labor_price_rules = labor;
    report("both tables rebuilt (offscreen)",
           best_ms(3, [&] { pricebook_controller::refresh_pricebook_tab(win); }), 150);
    QTableWidget* table = win._price_ui->_pricebook_tables.at(QStringLiteral("materials"));
    int edits = 0;
    const auto edit_price = [&] {
        ++edits;
        table->item(17 + edits % 50, 4)->setText(QString::number(20 + edits) + QStringLiteral(",5"));
    };
    const auto written = [&] { pricebook_controller::finish_book_writes(win); };
    // After a rebuild the rows do not know yet which of them are rules: the first edit collects the
    // whole table; every later one collects its own row. The book is written off the GUI thread.
    report("first cell edit after a rebuild (whole table collected)", best_ms(1, edit_price), 50);
    written();
    report_runs("one cell edit collected (GUI thread; write queued)", runs_ms(15, edit_price, written), 50);
    report_runs("one cell edit collected and written to disk",
                runs_ms(15,
                        [&] {
                            edit_price();
                            written();
                        }),
                50);
    std::printf("   for comparison: collecting the whole table %.2f ms, writing the book on the GUI thread "
                "%.2f ms\n",
                best_ms(3,
                        [&] {
                            pricebook_controller::pricebook_collect_rules(table,
                                                                          win.standard_section().currency);
                        }),
                best_ms(3, [&] { pricebook_controller::write_active_book(win); }));
    QLineEdit* search = win._price_ui->_pricebook_filters.at(0).search;
    const QStringList keys = {QStringLiteral("g"), QStringLiteral("gy"), QStringLiteral("gyp"),
                              QStringLiteral("gyps")};
    int at = 0;
    report("one search keystroke (both tables filtered)",
           best_ms(4, [&] { search->setText(keys[at++ % keys.size()]); }), 20);
    std::printf("(checksum %.1f)\n", priced);
    return 0;
}
