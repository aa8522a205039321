// How long the window stops answering while it autosaves a large project. The real window runs
// offscreen with the synthetic project (20,000 measurements, 500 items, 100 MB of PDFs by default)
// and autosaves ten times (the 1st and the 10th are read back); a zero-interval timer marks every
// turn of the event loop, and the longest gap between two turns is the stall a user would feel.
//
// Two runs, the same ten autosaves each:
//  - "all on the GUI thread": the guarded autosave run to the end inside the timer's callback, as
//    the window did before its writes moved to the worker (run_guarded_autosave);
//  - "write on the worker": what the window's autosave timer runs now.
// Target: the longest gap under 50 ms with the write on the worker.
//
// Then the same gap while the pages of a dense sheet (a PDF of the project, 2.5 MB of line work per
// page) are switched, each switch rendering its page anew and waiting for the raster
// (target under 50 ms; the pages without measurements show the renders alone), and while
// the project is opened from its file (read on a worker, then the views brought in step one a turn:
// target under 50 ms), the same file's pages imported up to the page chooser (read on a worker), and
// an Auto Vector sample's colour profile drawn over a quarter of the dense sheet (target under
// 100 ms each, beside the same step on the GUI thread as before).
//
// Last, "Save PDF..." of a 500-row quote in each layout, its "Print..." and its preview scrolled
// down its pages (target: the longest gap under 100 ms),
// and "Check Prices" over 10,000 sub-components and 50,000 price rules, once with the budget up to
// date and once right after an edit (the budget then built first; target under 100 ms).
//
// "email" runs the Email tab alone, on a project of 10,000 measurements over 3,000 items on 100
// pages (as bench/bid_request has it), each item with a sub-component: the tab first shown until its
// summary tree is filled, a change of source
// (the phase summary, then the project's again), "Pick items…", and a change of source after an
// edit, the budget rebuilt first (target for each: the longest gap under 100 ms).
//
// "budget" runs an edit of the take-off followed by the automatic budget refresh, with the Budget
// tab shown, on bench/budget's take-off of 10,000 and 50,000 measurements (500 items with three
// sub-components each, a price for every name among 5,000 rules, 100 typed prices and 300 manual
// rows): once as the refresh ran before, the whole build on the GUI thread in the timer's callback,
// and once as the timer runs it now, the build on a worker over a copy (target for the longest gap:
// under 30 ms at 10,000, under 100 ms at 50,000).
//
//   bench/gui_stall [--long] [measurements] [items] [pdf megabytes] [switches [dpi] | open]
//   bench/gui_stall quote       (the quote's rows alone, on the empty window)
//   bench/gui_stall prices      (the price check alone, on the empty window)
//   bench/gui_stall email [measurements] [items]
//   bench/gui_stall budget [measurements ...]
//
// The open prints the read (the file read and restored) and the time from its end until the
// first page is painted with all its measurements (target under 1.5 s), and the longest turn of
// each view brought in step (a view the page's notice reaches marked "(page)"); with
// GUI_STALL_TRACE set, also each turn over 15 ms with its steady-clock times (CLOCK_MONOTONIC,
// as `perf record -k mono` stamps its samples). The default run switches
// pages once each way at 72 dpi; --long switches twelve times at 300 dpi, as the figures
// were first taken. With "switches", only the page switches and the paint run (for profiling
// them), twelve times at 300 dpi or the dpi given; with "open", only the open (and its setup). The window is shown empty and the project
// built into it after its start-up work, as the program opens one; the setup prints what it took.

#include "bench_support.h"
#include "screen_shots.h"
#include "kelvoran/auto/auto_vector.h"
#include "kelvoran/exports/page_exchange.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/sharp_render.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/autosave_runner.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/quotes/quote_rows.h"
#include "kelvoran/ui/auto/auto_vector_controller.h"
#include "kelvoran/ui/auto/auto_vector_state.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/exports/page_exchange_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/prices/price_check_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/quotes/quote_print.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "price_check_takeoff.h"
#include "quantity_project.h"
#include "quote_budget.h"
#include "synthetic_project.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using Clock = std::chrono::steady_clock;

struct Stalls
{
    double longest_ms = 0.0;
    double total_ms = 0.0;
    int autosaves_written = 0;
};

// Runs ten autosaves, each started from the event loop by start(win), the next one once done(win)
// holds, and records the longest gap between two turns of the loop meanwhile.
Stalls ten_autosaves(QApplication& app, KelvoranQt& win, const std::function<void()>& start,
                     const std::function<bool()>& done)
{
    Stalls stalls;
    Clock::time_point last_turn = Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        stalls.longest_ms =
            std::max(stalls.longest_ms, std::chrono::duration<double, std::milli>(now - last_turn).count());
        last_turn = now;
    });
    AutosaveEnv& env = project_controller::autosave_env(win);
    const int written_before = env._autosave_validation_counter;
    const Clock::time_point begin = Clock::now();
    ticker.start();
    for (int i = 0; i < 10; ++i) {
        // A small edit between autosaves, as the user would make.
        Measurement& m = win.takeoff_section().measurements[static_cast<std::size_t>(i)];
        m.value += 1.0;
        bool started = false;
        QTimer::singleShot(0, &win, [&] {
            start();
            started = true;
        });
        while (!started || !done())
            app.processEvents(QEventLoop::AllEvents, 5);
        // A few quiet turns between autosaves.
        const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(20);
        while (Clock::now() < settle)
            app.processEvents(QEventLoop::AllEvents, 5);
    }
    ticker.stop();
    stalls.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    stalls.autosaves_written = env._autosave_validation_counter - written_before;
    return stalls;
}

// The longest gap between two turns of the event loop while each step, started from the loop, runs
// until done() holds, with a few quiet turns after each.
Stalls gaps_over(QApplication& app, int steps, const std::function<void(int)>& start,
                 const std::function<bool()>& done)
{
    Stalls stalls;
    Clock::time_point last_turn = Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        stalls.longest_ms =
            std::max(stalls.longest_ms, std::chrono::duration<double, std::milli>(now - last_turn).count());
        last_turn = now;
    });
    const Clock::time_point begin = Clock::now();
    ticker.start();
    for (int i = 0; i < steps; ++i) {
        bool started = false;
        QTimer::singleShot(0, &app, [&, i] {
            start(i);
            started = true;
        });
        while (!started || !done())
            app.processEvents(QEventLoop::AllEvents, 5);
        const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(20);
        while (Clock::now() < settle)
            app.processEvents(QEventLoop::AllEvents, 5);
    }
    ticker.stop();
    stalls.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    return stalls;
}

// Marks the paints of the plan's viewport that come once the page switched to has all its
// measurements drawn: the first of them is the page as the user first sees it whole.
class PaintWatch : public QObject
{
public:
    std::function<bool()> ready;
    bool painted = false;
    // When the first of them came.
    Clock::time_point painted_at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted && ready && ready()) {
            painted = true;
            painted_at = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }
};

// "Save PDF..." of a 500-row quote in each layout, started from the event loop as the preview's
// button starts it; the whole time is from the click until the file is there. Target: the longest
// gap under 100 ms.
void quote_pdf_saves(QApplication& app, KelvoranQt& win, const QString& folder)
{
    win.lists_section().quote_state["rows"] = quotes::make_quote_rows(bench::quote_budget(500));
    quote_controller::refresh_quote_ui(win);
    const QString path = folder + QStringLiteral("/stall_quote.pdf");
    win.prompts.save_file_name = [&path](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    Json& settings = win.lists_section().quote_state["settings"];
    for (const char* layout : {"flow", "blocks"}) {
        if (std::string_view(layout) == "blocks")
            settings["quote_blocks"] =
                Json::parse(R"([{"type": "title", "x": 48, "y": 40}, {"type": "table", "x": 48, "y": 120}])");
        else
            settings.erase("quote_blocks");
        QFile::remove(path);
        bool saved = false;
        const Stalls save = gaps_over(
            app, 1, [&](int) { saved = !quote_controller::save_quote_pdf(win, &win).isEmpty(); },
            [&] { return saved || QFile::exists(path); });
        std::printf(
            "quote Save PDF (%-6s): longest event-loop gap %.1f ms, %.0f ms in all for 500 rows%s; target "
            "under 100 ms: %s\n",
            layout, save.longest_ms, save.total_ms, saved ? "" : " (NOT saved)",
            save.longest_ms < 100.0 ? "met" : "not met");
    }
    settings.erase("quote_blocks");
    QFile::remove(path);
}

// "Print..." of the same 500-row quote (the printer writing a PDF file, as a print to file does),
// and the "Quote preview" shown and scrolled down its pages, each shown until its image is drawn.
// Target for each: the longest gap under 100 ms.
void quote_print_and_preview(QApplication& app, KelvoranQt& win, const QString& folder)
{
    win.lists_section().quote_state["rows"] = quotes::make_quote_rows(bench::quote_budget(500));
    quote_controller::refresh_quote_ui(win);
    win.lists_section().quote_state["settings"].erase("quote_blocks");
    const QString path = folder + QStringLiteral("/stall_print.pdf");
    const auto prompts = win.prompts;
    win.prompts.run_dialog = [&path](QDialog& dialog) {
        auto* choose = qobject_cast<QPrintDialog*>(&dialog);
        if (choose == nullptr)
            return int(QDialog::Rejected);
        choose->printer()->setOutputFormat(QPrinter::PdfFormat);
        choose->printer()->setOutputFileName(path);
        return int(QDialog::Accepted);
    };
    // As "Print..." did before: the pages painted on the printer in the button's callback.
    const Stalls print_before = gaps_over(
        app, 1,
        [&](int) {
            std::unique_ptr<QPrinter> printer = _make_quote_printer(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            _print_quote_document(*printer, quote_controller::_settings(win),
                                  quote_controller::_included_rows(win),
                                  win.lists_section().quote_state["logo"]);
        },
        [] { return true; });
    std::printf("quote Print (flow), on the GUI thread as before: longest event-loop gap %.1f ms\n",
                print_before.longest_ms);
    QFile::remove(path);
    bool printed = false;
    bool returned = false;
    const Stalls print = gaps_over(
        app, 1,
        [&](int) {
            printed = quote_controller::print_quote(win, &win);
            returned = true;
        },
        [&] { return returned; });
    std::printf(
        "quote Print (flow)    : longest event-loop gap %.1f ms, %.0f ms in all for 500 rows%s; target "
        "under 100 ms: %s\n",
        print.longest_ms, print.total_ms, printed ? "" : " (NOT printed)",
        print.longest_ms < 100.0 ? "met" : "not met");
    QFile::remove(path);

    // As the preview drew a page before, when it came into view: rendered in the paint, at the
    // view's width (956 pixels for the dialog's 980).
    {
        const QString pages_file = folder + QStringLiteral("/stall_preview.pdf");
        write_quote_pdf(pages_file, quote_controller::_settings(win), quote_controller::_included_rows(win),
                        win.lists_section().quote_state["logo"]);
        QFile file(pages_file);
        if (file.open(QIODevice::ReadOnly)) {
            const PdfDocument document = PdfDocument::open(file.readAll());
            const int count = std::min(document.page_count(), 20);
            const Stalls drawn = gaps_over(
                app, count,
                [&](int i) {
                    const PdfRect box = document.page_bounds(i);
                    (void)document.render(i, 956.0 / std::max(1.0, box.width()));
                },
                [] { return true; });
            std::printf(
                "quote Preview (flow), each page rendered in the paint as before: longest event-loop gap "
                "%.1f ms over %d pages\n",
                drawn.longest_ms, count);
        }
        QFile::remove(pages_file);
    }
    // The preview: the pages painted on the worker, then the dialog shown and scrolled a page at a
    // time, each step until the page in view has its image.
    int pages_shown = 0;
    Stalls scroll;
    win.prompts.run_dialog = [&](QDialog& dialog) {
        auto* pages = dialog.findChild<QWidget*>(QStringLiteral("quote_preview"));
        auto* area = dialog.findChild<QScrollArea*>();
        if (pages == nullptr || area == nullptr)
            return int(QDialog::Rejected);
        dialog.show();
        pages_shown = pages->property("page_count").toInt();
        const int steps = std::min(pages_shown, 20);
        scroll = gaps_over(
            app, steps,
            [area, pages, steps](int i) {
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() * i /
                                                    std::max(1, steps - 1));
                // Painted now, as the scroll's paint would be: it asks for the pages it lacks.
                pages->repaint();
            },
            [pages] {
                const int ready = pages->property("pages_ready").toInt();
                return ready > 0 && pages->property("renders_running").toInt() == 0;
            });
        return int(QDialog::Rejected);
    };
    returned = false;
    const Stalls preview = gaps_over(
        app, 1,
        [&](int) {
            quote_controller::preview_quote(win);
            returned = true;
        },
        [&] { return returned; });
    std::printf(
        "quote Preview (flow)  : longest event-loop gap %.1f ms, %.0f ms in all for 500 rows (%d pages), "
        "of it scrolling %d pages %.1f ms longest, %.0f ms in all; target under 100 ms: %s\n",
        preview.longest_ms, preview.total_ms, pages_shown, std::min(pages_shown, 20), scroll.longest_ms,
        scroll.total_ms, preview.longest_ms < 100.0 ? "met" : "not met");
    win.prompts = prompts;
}

// "Check Prices" over 10,000 sub-components on 1,000 measured items (every other one without a
// price) and 50,000 rules (half materials, half labour) shown in the Unit Prices tab, started
// from the event loop as the File menu starts it; the whole time is from the click until the
// "Missing prices" dialog comes up. The project built here replaces the window's.
void check_prices_runs(QApplication& app, KelvoranQt& win)
{
    constexpr int kRules = 50000;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    bench::build_price_check_takeoff(win, kRules);
    win.price_section().material_price_rules.clear();
    win.price_section().labor_price_rules.clear();
    for (int i = 0; i < kRules; ++i)
        (i % 2 == 1 ? win.price_section().labor_price_rules : win.price_section().material_price_rules)
            .push_back(Json{{"category", "Group"},
                            {"match", to_utf8(bench::price_list_name(i))},
                            {"unit", "m2"},
                            {"price", 5.0 + i % 97 + 0.25}});
    pricebook_controller::refresh_pricebook_tab(win);
    win._refresh_budget_views(true);
    app.processEvents();
    const auto prompts = win.prompts;
    bool shown = false;
    win.prompts.run_dialog = [&shown](QDialog&) {
        shown = true;
        return int(QDialog::Rejected);
    };
    win.prompts.information = [&shown](QWidget*, const QString&, const QString&) { shown = true; };
    for (const bool after_edit : {false, true}) {
        // An edit of a price, as the Unit Prices tab makes one: the budget is out of date then.
        if (after_edit) {
            win.price_section().material_price_rules.front()["price"] = 7.5;
            pricebook_controller::drop_price_lookup(win);
            budget_controller::note_budget_inputs_changed(win);
        }
        shown = false;
        bool returned = false;
        const Stalls check = gaps_over(
            app, 1,
            [&](int) {
                price_check_controller::action_check_prices(win);
                returned = true;
            },
            [&] { return returned; });
        std::printf("Check Prices (%-13s): longest event-loop gap %.1f ms, %.0f ms in all for 10,000 "
                    "sub-components and 50,000 rules%s; target under 100 ms: %s\n",
                    after_edit ? "after an edit" : "budget current", check.longest_ms, check.total_ms,
                    shown ? "" : " (NO result shown)", check.longest_ms < 100.0 ? "met" : "not met");
    }
    win.prompts = prompts;
}

int leaf_rows(const QTreeWidgetItem* item)
{
    if (item->childCount() == 0)
        return 1;
    int count = 0;
    for (int i = 0; i < item->childCount(); ++i)
        count += leaf_rows(item->child(i));
    return count;
}

// The Email tab's summary tree, from the tab's first show on; each step ends once the tree is filled
// again.
int email_tab_steps(QApplication& app, KelvoranQt& win, int measurements, int items)
{
    bench::build_paged_project(win, measurements, items);
    // The take-off came in behind the window's back: its budget must know it changed.
    budget_controller::note_budget_inputs_changed(win);
    app.processEvents();
    EmailSendDialog* composer = win.email_widget;
    if (composer == nullptr) {
        std::printf("the composer could not be built\n");
        return 1;
    }
    QTreeWidget* tree = composer->summary_tree;
    const auto filled = [composer] {
        return !composer->summary_tree_building() && !composer->subcomponent_list_building();
    };
    const auto lines = [tree] {
        int count = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            count += leaf_rows(tree->topLevelItem(i));
        return count;
    };
    const auto report = [](const char* step, const Stalls& stalls, int shown) {
        std::printf(
            "%-46s longest event-loop gap %.1f ms, %.0f ms in all, %d lines; target under 100 ms: %s\n", step,
            stalls.longest_ms, stalls.total_ms, shown, stalls.longest_ms < 100.0 ? "met" : "not met");
    };
    std::printf("project: %d measurements, %d items on 100 pages, each item with a sub-component\n",
                measurements, items);
    // The budget is built before, as once the Budget tab was seen: the tab's own work is measured.
    const double budget_ms = bench::timed([&] { budget_controller::current_budget(win); });
    std::printf("the budget built before the tab (not in the rows below): %.0f ms\n", budget_ms);

    const Stalls shown = gaps_over(
        app, 1, [&](int) { win.tabs->setCurrentWidget(win.tab_email); }, filled);
    report("Email tab first shown:", shown, lines());
    // Its two parts alone: the summary tree and the sub-component list, each made on a worker.
    const Stalls tree_alone = gaps_over(
        app, 1, [&](int) { composer->_populate_summary_tree(); }, filled);
    report("  the summary tree alone:", tree_alone, lines());
    // The tree as the tab made it before, all on the GUI thread: the take-off's code tree built once
    // more for it, then placed and filled ("Pick items…" fills it at once from the same rows).
    const Stalls former = gaps_over(
        app, 1,
        [&](int) {
            BudgetLeafScope scope;
            scope.include_openings = true;
            scope.totals_by_item = quantity_controller::_aggregate_totals_by_item(win).entries();
            if (budget_controller::_collect_evs_summary_rows(win, scope).rows.empty())
                std::printf("the take-off gave no rows\n");
            composer->_open_budget_picker();
        },
        filled);
    report("  the same tree on the GUI thread, as before:", former, lines());
    const Stalls subs = gaps_over(
        app, 1, [&](int) { composer->_populate_subcomponent_list(); }, filled);
    report("  the sub-component list alone:", subs, composer->subcomponent_list->count());
    const auto change_source = [composer](int) {
        composer->cbo_summary_scope->setCurrentIndex(1);
        composer->cbo_summary_scope->setCurrentIndex(0);
    };
    const Stalls source = gaps_over(app, 1, change_source, filled);
    report("change of source (phase, then project):", source, lines());
    const Stalls picked = gaps_over(
        app, 1, [&](int) { composer->_open_budget_picker(); }, filled);
    report("\"Pick items…\":", picked, lines());
    // An edit of the take-off: the next reader rebuilds the budget on the GUI thread first.
    win.takeoff_section().measurements.front().value += 1.0;
    budget_controller::note_budget_inputs_changed(win);
    const Stalls edited = gaps_over(app, 1, change_source, filled);
    report("change of source after an edit:", edited, lines());
    return 0;
}

// The take-off of bench/budget's refresh figures: its 500 items with three sub-components each,
// every item and sub-component classed under the standard with a name of its own, a price for
// every name among 5,000 rules, typed prices on 100 items and 300 manual rows.
void build_budget_project(KelvoranQt& win, int measurements)
{
    win.takeoff_section().measurements.clear();
    win.takeoff_section().items.clear();
    win.takeoff_section().earthworks.clear();
    win.phase_section().phases.clear();
    win.budget_section()._manual_budget_rows.edit().clear();
    win.budget_section()._budget_overrides.edit().clear();
    bench::build(win, measurements, true);
    win.standard_section().classification = QStringLiteral("EVS");
    quantity_controller::quantity_cache(win).touch();
    recompute_measurements_values(win, quantity_controller::quantity_cache(win));
    QStringList classes;
    for (const auto& entry : win._code_lookup) {
        if (entry.first.size() == 3)
            classes.append(entry.first);
    }
    if (classes.isEmpty())
        classes.append(QStringLiteral("100"));
    const auto class_at = [&classes](std::size_t i) {
        return classes[static_cast<qsizetype>(i % static_cast<std::size_t>(classes.size()))];
    };
    QStringList names;
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        Item& item = win.takeoff_section().items[i];
        item.evs_class = class_at(i);
        for (std::size_t j = 0; j < item.subcomponents.size(); ++j) {
            Json& row = item.subcomponents[j];
            row["evs_class"] = to_utf8(class_at(i * 3 + j + 1));
            row["name"] = to_utf8(json_string(row, "name") + QStringLiteral(" %1").arg(i));
        }
        names.append(item.name);
        for (const Json& row : item.subcomponents)
            names.append(json_string(row, "name"));
    }
    names.removeDuplicates();
    win.price_section().material_price_rules.clear();
    win.price_section().labor_price_rules.clear();
    for (int i = 0; win.price_section().material_price_rules.size() < 5000; ++i) {
        const QString name = i < names.size() ? names[i] : QStringLiteral("Filler rule %1").arg(i);
        win.price_section().material_price_rules.push_back(
            Json{{"match", to_utf8(name)}, {"price", 3.5 + (i % 13)}});
        if (i % 2 == 0)
            win.price_section().labor_price_rules.push_back(
                Json{{"match", to_utf8(name)}, {"price", 1.25 + (i % 7)}});
    }
    pricebook_controller::drop_price_lookup(win);
    for (std::size_t i = 0;
         i < win.takeoff_section().items.size() && win.budget_section()._budget_overrides.size() < 100;
         i += 5)
        win.budget_section()._budget_overrides.edit()[static_cast<int>(i)] =
            Json::object({{"material_unit", 21.5}, {"manual_price", true}, {"price_origin", "Typed"}});
    for (int m = 0; m < 300; ++m) {
        const QString code = classes[(m * 7) % classes.size()] + QStringLiteral("-%1").arg(m / 50 + 1);
        const QString name = m % 3 == 0 ? names[m % names.size()] : QStringLiteral("Manual row %1").arg(m);
        win.budget_section()._manual_budget_rows.edit().push_back(
            Json{{"code", to_utf8(code)},
                 {"name", to_utf8(name)},
                 {"quantity", 2.0 + m % 5},
                 {"unit", "m2"},
                 {"material_unit", m % 3 == 0 ? 0.0 : 9.5},
                 {"labor_unit", 2.0}});
    }
    budget_controller::note_budget_inputs_changed(win);
}

// An edit of one measurement, as the take-off makes one, then the automatic refresh the
// edit waits for; the whole time runs from the edit until the table shows the new rows.
int budget_refresh_steps(QApplication& app, KelvoranQt& win, const std::vector<int>& sizes)
{
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.tabs->setCurrentWidget(win.tab_budget);
    app.processEvents();
    budget_controller::set_auto_budget_refresh_mode(win, QStringLiteral("auto"), false);
    for (const int measurements : sizes) {
        build_budget_project(win, measurements);
        const double first_ms = bench::timed([&] { win._refresh_budget_views(true); });
        app.processEvents();
        std::printf("budget: %d measurements, 500 items with three sub-components each, %d shown rows (first "
                    "build %.0f ms, not in the rows "
                    "below)\n",
                    measurements, win.table_budget->rowCount(), first_ms);
        int edits = 0;
        const auto edit = [&] {
            // A vertex moved by 10 cm, and the value the take-off keeps for it.
            Measurement& moved =
                win.takeoff_section().measurements[static_cast<std::size_t>((edits++ * 7919) % measurements)];
            if (!moved.points.empty())
                moved.points.front().x += 5.0;
            moved.value += 0.1;
            quantity_controller::quantity_cache(win).touch();
            budget_controller::note_budget_inputs_changed(win);
        };
        const auto current = [&win] {
            return budget_controller::budget_rows_current(win) &&
                   !budget_controller::budget_refresh_running(win);
        };
        constexpr int kEdits = 3;
        const Stalls before = gaps_over(
            app, kEdits,
            [&](int) {
                edit();
                win._refresh_budget_views();
            },
            current);
        const Stalls after = gaps_over(
            app, kEdits,
            [&](int) {
                edit();
                summary_controller::_schedule_budget_refresh(win, 0);
            },
            current);
        const double target = measurements <= 10000 ? 30.0 : 100.0;
        std::printf("  edit, then the refresh on the GUI thread (before): longest event-loop gap %.1f ms, "
                    "%.0f ms a step\n",
                    before.longest_ms, before.total_ms / kEdits);
        std::printf("  edit, then the refresh on the worker:              longest event-loop gap %.1f ms, "
                    "%.0f ms a step; target under %.0f ms: %s\n",
                    after.longest_ms, after.total_ms / kEdits, target,
                    after.longest_ms < target ? "met" : "not met");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    bench::ScreenShots::choose_platform();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::print_header("gui_stall");
    QStringList args = QApplication::arguments().mid(1);
    const bool long_run = args.removeAll(QStringLiteral("--long")) > 0;
    const auto number_arg = [&args](int index, long long fallback) {
        return args.size() > index ? args[index].toLongLong() : fallback;
    };
    // The sizes of the default run come first: "open" or "switches" alone would be read as no
    // measurements at all.
    const QStringList modes{QStringLiteral("email"), QStringLiteral("budget"), QStringLiteral("quote"),
                            QStringLiteral("prices")};
    if (!args.isEmpty() && !modes.contains(args[0])) {
        for (qsizetype i = 0; i < std::min<qsizetype>(args.size(), 3); ++i) {
            bool number = false;
            if (args[i].toLongLong(&number) <= 0 || !number) {
                std::fprintf(stderr,
                             "gui_stall: \"%s\" is not a size; run bench/gui_stall [--long] [measurements] "
                             "[items] [pdf megabytes] [switches [dpi] | open], or one of email, budget, "
                             "quote, prices\n",
                             qPrintable(args[i]));
                return 2;
            }
        }
    }
    const int measurements = static_cast<int>(number_arg(0, 20000));
    const int items = static_cast<int>(number_arg(1, 500));
    const std::size_t pdf_mb = static_cast<std::size_t>(number_arg(2, 100));
    const bool switches_only = args.size() > 3 && args[3] == QStringLiteral("switches");
    const bool open_only = args.size() > 3 && args[3] == QStringLiteral("open");
    // The default run switches pages at 72 dpi, the long run at 300 dpi, as the figures were first
    // taken: a page of these sheets takes tens of seconds to render at 300 dpi on a loaded machine.
    const int switch_dpi = switches_only && args.size() > 4 ? std::max(72, args[4].toInt())
                                                            : (long_run || switches_only ? 300 : 72);

    KelvoranQt win;
    const bench::ScreenShots shots(win);
    if (args.value(0) == QStringLiteral("email")) {
        win.show();
        app.processEvents();
        return email_tab_steps(app, win, static_cast<int>(number_arg(1, 10000)),
                               static_cast<int>(number_arg(2, 500)));
    }
    if (args.value(0) == QStringLiteral("budget")) {
        win.show();
        app.processEvents();
        std::vector<int> sizes;
        for (qsizetype i = 1; i < args.size(); ++i)
            sizes.push_back(args[i].toInt());
        if (sizes.empty())
            sizes = {10000, 50000};
        return budget_refresh_steps(app, win, sizes);
    }
    // "quote": the quote's rows alone, on the empty window.
    if (args.value(0) == QStringLiteral("quote")) {
        win.show();
        app.processEvents();
        quote_pdf_saves(app, win, home.path());
        quote_print_and_preview(app, win, home.path());
        return 0;
    }
    // "prices": the price check alone, on the empty window.
    if (args.value(0) == QStringLiteral("prices")) {
        win.show();
        app.processEvents();
        check_prices_runs(app, win);
        return 0;
    }
    // The window starts empty, as the program does, and runs its start-up work (a forced budget
    // refresh among it) before the project comes in: run over the 20,000 measurements, that refresh
    // alone took a minute of the setup on a loaded machine, and no figure here needs it.
    win.show();
    app.processEvents();
    // The setup takes seconds: say what it is doing meanwhile.
    std::printf("building the project (%d measurements, %d items, %d MB of PDF bytes)...\n", measurements,
                items, static_cast<int>(pdf_mb));
    const double build_ms =
        bench::timed([&] { bench::build_project(win, measurements, items, pdf_mb << 20); });
    const double show_ms = bench::timed([&] { app.processEvents(); });
    std::printf("project: %d measurements, %d items, %zu PDFs, %d MB of PDF bytes (built in %.1f s, then "
                "the window's events in %.1f s)\n",
                measurements, items, static_cast<std::size_t>(win.pdf_section()._pdf_state.order.size()),
                static_cast<int>(pdf_mb), build_ms / 1000.0, show_ms / 1000.0);
    // The first snapshot encodes every PDF once and keeps the text; both runs start warm.
    (void)collect_project_snapshot(win);
    AutosaveEnv& env = project_controller::autosave_env(win);
    AutosaveRunner& runner = project_controller::autosave_runner(win);

    if (!switches_only && !open_only) {
        const Stalls before = ten_autosaves(
            app, win, [&] { run_guarded_autosave(win, env); }, [] { return true; });
        std::printf("all on the GUI thread: longest event-loop gap %.1f ms over ten autosaves (%d written, "
                    "%.0f ms in all)\n",
                    before.longest_ms, before.autosaves_written, before.total_ms);
        const Stalls after = ten_autosaves(
            app, win,
            [&] {
                win.autosave_project();
                win._autosave_timer->stop();
                QMetaObject::invokeMethod(win._autosave_timer, "timeout", Qt::DirectConnection);
            },
            [&] { return !runner.writing(); });
        std::printf("write on the worker:   longest event-loop gap %.1f ms over ten autosaves (%d written, "
                    "%.0f ms in all); target under 50 ms: %s\n",
                    after.longest_ms, after.autosaves_written, after.total_ms,
                    after.longest_ms < 50.0 ? "met" : "not met");
        if (before.autosaves_written != 10 || after.autosaves_written != 10)
            return 1;
    }

    const QString sheet = win.pdf_section()._pdf_state.order.front();
    PdfGraphicsView* plan = win.measure_view;
    bool opened = false;
    if (!switches_only) {
        // The project opened from its file, as from the Open dialog: the read (the file read and
        // restored into the project), then the window brought in step with it until the first
        // page is painted with all its measurements.
        const QString project_path = home.path() + QStringLiteral("/stall_project.morv");
        save_project_file(project_path, collect_project_snapshot(win));
        // The window painted as the user sees it before an open. The setup's paint is left pending
        // when "open" runs nothing before it, and landed in the read's first turn: the window's
        // first paint, slowed for 35 to 400 ms by the read on the worker beside it (the raster
        // engine's helper threads waited on the process's memory map while the read filled it).
        const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < settled)
            app.processEvents(QEventLoop::AllEvents, 5);
        Clock::time_point open_start;
        std::optional<Clock::time_point> read_end;
        std::optional<Clock::time_point> shown;
        const auto earlier_observer = win._change_notices.observer;
        // Each view's refresh, from its call to the next one's (the last one's to the open's return).
        std::vector<std::pair<QString, Clock::time_point>> refreshes;
        std::optional<Clock::time_point> open_returned;
        QString turn_label;
        // The page's drawing begun for the project opened: the graphics before it are the old ones.
        bool page_drawing = false;
        win._change_notices.observer = [&](const QString& name, Change changes) {
            if (!read_end && any_of(changes, Change::ProjectReplaced))
                read_end = Clock::now();
            if (read_end && name == QStringLiteral("measurement_graphics"))
                page_drawing = true;
            if (any_of(changes, Change::ProjectReplaced) && !open_returned)
                refreshes.emplace_back(name, Clock::now());
            // The notices the views announce on their way (the page shown) name the turns they take.
            if (read_end && !open_returned)
                turn_label = any_of(changes, Change::ProjectReplaced) ? name : name + QStringLiteral(" (page)");
            if (earlier_observer)
                earlier_observer(name, changes);
        };
        bool returned = false;
        PaintWatch watch;
        // The page may be painted whole before the open returns, while the views after it are
        // brought in step.
        watch.ready = [&] {
            return page_drawing && !measurement_graphics::page_rebuild_pending(win) &&
                   !win._graphics_by_mid.empty();
        };
        plan->viewport()->installEventFilter(&watch);
        // Where the longest gap lies: its start and end, beside the open's steps.
        std::pair<Clock::time_point, Clock::time_point> widest{};
        Clock::time_point last_tick = Clock::now();
        // The longest turn while each view was brought in step (its refresh and the rest of it in
        // later turns), by view in their order; "read" before the first, "after" once the open returned.
        std::vector<std::pair<QString, double>> turns_by_view;
        struct LongTurn
        {
            QString view;
            Clock::time_point from;
            Clock::time_point to;
        };
        std::vector<LongTurn> long_turns;
        QTimer where;
        where.setInterval(0);
        QObject::connect(&where, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            if (now - last_tick > widest.second - widest.first)
                widest = {last_tick, now};
            const QString view = open_returned ? QStringLiteral("after")
                                 : refreshes.empty() ? QStringLiteral("read")
                                                     : turn_label;
            if (turns_by_view.empty() || turns_by_view.back().first != view)
                turns_by_view.emplace_back(view, 0.0);
            turns_by_view.back().second = std::max(
                turns_by_view.back().second, std::chrono::duration<double, std::milli>(now - last_tick).count());
            if (now - last_tick > std::chrono::milliseconds(15))
                long_turns.push_back({view, last_tick, now});
            last_tick = now;
        });
        where.start();
        const Stalls open = gaps_over(
            app, 1,
            [&](int) {
                open_start = Clock::now();
                opened = project_controller::open_project_file(win, project_path).opened();
                open_returned = Clock::now();
                returned = true;
            },
            [&] {
                if (!shown && watch.painted)
                    shown = watch.painted_at;
                return returned && (shown || !opened);
            });
        where.stop();
        plan->viewport()->removeEventFilter(&watch);
        win._change_notices.observer = earlier_observer;
        const auto ms_between = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration<double, std::milli>(to - from).count();
        };
        const std::size_t on_page = static_cast<std::size_t>(std::count_if(
            win.takeoff_section().measurements.begin(), win.takeoff_section().measurements.end(),
            [&](const Measurement& m) {
                return win.pdf_section().current_pdf && m.pdf_path == *win.pdf_section().current_pdf &&
                       m.page_index == win.pdf_section().current_page;
            }));
        if (opened && read_end && shown) {
            const double to_page = ms_between(*read_end, *shown);
            std::printf("open:                  read %.0f ms; first page painted with its %zu measurements "
                        "%.0f ms after the read's end (target under 1500 ms: %s)\n",
                        ms_between(open_start, *read_end), on_page, to_page,
                        to_page < 1500.0 ? "met" : "not met");
        } else {
            std::printf(
                "open:                  the project did not open, or its first page was never painted\n");
        }
        std::printf("                       longest event-loop gap %.1f ms from the open until it returned "
                    "and the page was painted; target under 50 ms: %s\n",
                    open.longest_ms, open.longest_ms < 50.0 ? "met" : "not met");
        if (!refreshes.empty() && open_returned) {
            // Their sum is what one synchronous notice held the window for; now each is a turn of its own.
            double longest = 0.0;
            QString longest_name;
            for (std::size_t i = 0; i < refreshes.size(); ++i) {
                const Clock::time_point end =
                    i + 1 < refreshes.size() ? refreshes[i + 1].second : *open_returned;
                const double ms = ms_between(refreshes[i].second, end);
                if (ms > longest) {
                    longest = ms;
                    longest_name = refreshes[i].first;
                }
            }
            std::printf(
                "                       the views brought in step: %zu refreshes, %.1f ms from the first "
                "to the open's return (one gap when they ran at once), the longest %.1f ms (%s)\n",
                refreshes.size(), ms_between(refreshes.front().second, *open_returned), longest,
                longest_name.toUtf8().constData());
            std::printf(
                "                       the longest gap from %.0f to %.0f ms after the open began (the "
                "read ended at %.0f, the refreshes ran from %.0f, the open returned at %.0f, the page "
                "was painted at %.0f)\n",
                ms_between(open_start, widest.first), ms_between(open_start, widest.second),
                read_end ? ms_between(open_start, *read_end) : -1.0,
                ms_between(open_start, refreshes.front().second), ms_between(open_start, *open_returned),
                shown ? ms_between(open_start, *shown) : -1.0);
            std::printf("                       the longest turn by view (ms):");
            int column = 0;
            for (const auto& [view, ms] : turns_by_view) {
                std::printf("%s %s %.1f", column++ % 6 == 0 ? "\n                        " : ",",
                            view.toUtf8().constData(), ms);
            }
            std::printf("\n");
            if (std::getenv("GUI_STALL_TRACE") != nullptr) {
                for (const LongTurn& turn : long_turns)
                    std::printf("  turn %s %.6f %.6f %.1f\n", turn.view.toUtf8().constData(),
                                std::chrono::duration<double>(turn.from.time_since_epoch()).count(),
                                std::chrono::duration<double>(turn.to.time_since_epoch()).count(),
                                ms_between(turn.from, turn.to));
            }
        }
        if (!opened)
            return 1;
        if (open_only)
            return 0;

        // "Import Project Pages..." of the same file, the page chooser answered with Cancel: the file
        // read and its PDFs opened, once on the GUI thread as the import did before, once as it does
        // now. Target: the longest gap under 100 ms.
        const auto prompts = win.prompts;
        bool chooser = false;
        win.prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
            return project_path;
        };
        win.prompts.run_dialog = [&chooser](QDialog&) {
            chooser = true;
            return int(QDialog::Rejected);
        };
        const Stalls read_before = gaps_over(
            app, 1,
            [&](int) {
                const ProjectFileRead read = read_project_file(project_path);
                const EmbeddedDocs embedded = _embedded_docs_from_project_data(read.payload);
                chooser = read.ok && !embedded.docs.empty();
            },
            [] { return true; });
        const bool read_then = chooser;
        chooser = false;
        bool imported = false;
        const Stalls read_after = gaps_over(
            app, 1,
            [&](int) {
                page_exchange_controller::action_import_project_pages(win);
                imported = true;
            },
            [&] { return imported; });
        win.prompts = prompts;
        std::printf(
            "import pages: the read on the GUI thread (before) longest event-loop gap %.1f ms%s; on the "
            "worker %.1f ms, %.0f ms until the chooser%s; target under 100 ms: %s\n",
            read_before.longest_ms, read_then ? "" : " (NOT read)", read_after.longest_ms,
            read_after.total_ms, chooser ? "" : " (NO chooser)",
            read_after.longest_ms < 100.0 ? "met" : "not met");
    }

    // Page switches of the first PDF (four dense pages), there and back.
    win.display_section()._render_dpi = switch_dpi;
    pdf_view::sync_quality_combo(win);
    pdf_view::load_pdf_page(win, sheet, 0);
    while (pdf_view::page_render_pending(win))
        app.processEvents(QEventLoop::AllEvents, 5);
    const int pages = win.pdf_section()._pdf_state.document(sheet)->page_count();
    // The default run switches once each way; the long run (--long) as many times as it always did.
    const int kSwitches = long_run || switches_only ? 12 : 1;
    // Back and forth over pages first..last, one page a step.
    auto page_switches = [&](int first, int last) {
        pdf_view::load_pdf_page(win, sheet, first);
        while (pdf_view::page_render_pending(win))
            app.processEvents(QEventLoop::AllEvents, 5);
        return gaps_over(
            app, kSwitches,
            [&, first, last](int i) {
                // Every switch renders its page: nothing is taken from the raster cache.
                tile_renderer::workspace(win).rasters.clear();
                const int cycle = 2 * (last - first);
                const int position = (i + 1) % cycle;
                const int page = first + (position <= last - first ? position : cycle - position);
                if (page > win.pdf_section().current_page)
                    pdf_view::next_page(win);
                else
                    pdf_view::prev_page(win);
            },
            [&] {
                return !pdf_view::page_render_pending(win) &&
                       !measurement_graphics::page_rebuild_pending(win);
            });
    };
    // The synthetic measurements all lie on the first page: the second run leaves it out and so
    // measures the page renders alone.
    const std::size_t on_first_page = static_cast<std::size_t>(
        std::count_if(win.takeoff_section().measurements.begin(), win.takeoff_section().measurements.end(),
                      [&](const Measurement& m) { return m.pdf_path == sheet && m.page_index == 0; }));
    const Stalls switches = page_switches(0, pages - 1);
    std::printf(
        "page switches:         longest event-loop gap %.1f ms over %d switches of a %d-page sheet at "
        "%d dpi, %zu measurements drawn on its first page (%.0f ms in all, rasters included)\n",
        switches.longest_ms, kSwitches, pages, win.display_section()._render_dpi, on_first_page,
        switches.total_ms);
    const Stalls bare_switches = page_switches(1, pages - 1);
    std::printf("                       longest event-loop gap %.1f ms over %d switches of its pages without "
                "measurements (%.0f ms in all); target under 50 ms: %s\n",
                bare_switches.longest_ms, kSwitches, bare_switches.total_ms,
                bare_switches.longest_ms < 50.0 ? "met" : "not met");

    // The paint of the first page with its measurements (large translucent fills over the whole
    // sheet), as the window shows it, once every shape filled one by one and once from the picture
    // of them drawn on the worker.
    pdf_view::load_pdf_page(win, sheet, 0);
    while (pdf_view::page_render_pending(win))
        app.processEvents(QEventLoop::AllEvents, 5);
    CachedItemLayer* layer = plan->cached_layer();
    const auto timed_ms = [](const std::function<void()>& step) {
        const Clock::time_point start = Clock::now();
        step();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const auto repaint = [plan] { plan->viewport()->repaint(); };
    layer->set_enabled(false);
    const double live_paint_ms = timed_ms(repaint);
    layer->set_enabled(true);
    const double first_paint_ms = timed_ms(repaint);
    const double picture_ms = timed_ms([layer] { layer->wait_for_picture(); });
    const double blit_paint_ms = timed_ms(repaint);
    const int pictured = layer->last_paint_cached_items();
    const bool blitted = layer->last_paint_blitted();

    std::printf("paint of the first page: every shape filled one by one %.1f ms; with the picture: first "
                "paint %.1f ms (the picture drawn on the worker meanwhile, %.0f ms), later paints %.1f ms "
                "(%d shapes from the picture%s)\n",
                live_paint_ms, first_paint_ms, picture_ms, blit_paint_ms, pictured,
                blitted ? "" : ", NOT blitted");
    if (!switches_only) {
        // The colour profile of an Auto Vector sample over a quarter of the dense sheet, drawn once on
        // the GUI thread as it was before, once as the sample's mark draws it now.
        const std::vector<LegendKey> keys = auto_vector_controller::legend_keys(win);
        const std::optional<PdfRect> bounds =
            win.pdf_section()._pdf_state.document(sheet) != nullptr
                ? std::optional<PdfRect>(win.pdf_section()._pdf_state.document(sheet)->page_bounds(0))
                : std::nullopt;
        if (!keys.empty() && bounds) {
            const PdfRect quarter{bounds->x0, bounds->y0, bounds->x0 + bounds->width() / 2.0,
                                  bounds->y0 + bounds->height() / 2.0};
            for (const LegendKey& key : keys)
                win._auto_vector->legend_rects[key] = quarter;
            bool drawn_before = false;
            const Stalls profile_before = gaps_over(
                app, 1,
                [&](int) {
                    const double zoom =
                        profile_render_zoom(win._render_zoom > 0.0 ? win._render_zoom : 1.0, quarter);
                    const PdfRaster raster = render_without_antialiasing(
                        win.pdf_section()._pdf_state.document(sheet)->bytes(), 0, zoom, 0, quarter);
                    drawn_before = sample_profile_from_pixels(raster.image).has_value();
                },
                [] { return true; });
            bool returned_profile = false;
            bool drawn_after = false;
            const Stalls profile_after = gaps_over(
                app, 1,
                [&](int) {
                    for (const LegendKey& key : keys)
                        win._auto_vector->sample_profiles.erase(key);
                    drawn_after = auto_vector_controller::sample_profile(win).has_value();
                    returned_profile = true;
                },
                [&] { return returned_profile; });
            std::printf(
                "sample colour profile: on the GUI thread (before) longest event-loop gap %.1f ms%s; on "
                "the worker %.1f ms, %.0f ms in all%s; target under 100 ms: %s\n",
                profile_before.longest_ms, drawn_before ? "" : " (NO profile)", profile_after.longest_ms,
                profile_after.total_ms, drawn_after ? "" : " (NO profile)",
                profile_after.longest_ms < 100.0 ? "met" : "not met");
            for (const LegendKey& key : keys) {
                win._auto_vector->legend_rects.erase(key);
                win._auto_vector->sample_profiles.erase(key);
            }
        }
        quote_pdf_saves(app, win, home.path());
        quote_print_and_preview(app, win, home.path());
        check_prices_runs(app, win);
    }
    return opened || switches_only ? 0 : 1;
}
