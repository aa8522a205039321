// How quickly the Takeoff Types tab follows the user on a large project: offscreen, on the real
// window, with 1,000 items, 200 earthworks, 500 templates and an edit target of 100 sub-components.
// It prints, beside the yardsticks:
//  - the tab refresh, as a keystroke in the search field runs it (median and worst of several);
//  - how many times one refresh reads the layout file;
//  - the fill of the sub-component table with the target's 100 rows;
//  - one cell edit of a template's row (read-back, sync into the template, library file write) and
//    of an item's row (read-back, sync, the item list refilled);
//  - then, on a project of 20,000 measurements, 500 items and 2,000 templates whose edit target is
//    a Wall item of 5,000 measurements with openings and 30 sub-components: one change in the
//    calculation editor (with its live estimate), the table fill (each row's budget issues and
//    estimate), a search keystroke and "Apply takeoff type" over a full undo history, once as it
//    stands and once with the wall's height changed at every run.
//
//   bench/construction_tab                 everything
//   bench/construction_tab estimate [STEP]  the large project alone; with STEP (fill, change, search
//                                          or apply) only that step, 100 times, for a profiler
//   bench/construction_tab apply_template   "Apply template to item" alone, 100 times, for a profiler

#include "bench_support.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_layout_file.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_row_tools.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/construction/construction_templates.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/prices/pricebook_picker.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;
namespace cc = kelvoran::ui::construction_controller;

namespace {

using bench::Clock;
using bench::ms_since;

// Milliseconds over the runs of one step.
struct Timing
{
    double median = 0.0;
    double worst = 0.0;
};

// Times step(run) for run = 0 to runs - 1; runs must be at least 1, as the sorted list is indexed
// without a check. Events left in the queue are handled after the clock has stopped, so a step
// that wants its repaint or posted work counted has to call processEvents itself.
Timing measure(int runs, const std::function<void(int)>& step)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        step(run);
        times.push_back(ms_since(start));
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    // With an even number of runs this takes the upper of the two middle times: of 8 sorted times,
    // the one at index 4.
    return {times[times.size() / 2], times.back()};
}

// The verdict rests on the median alone; the worst run is printed for information and cannot turn
// a line SLOW.
void line(const char* what, const Timing& timing, double target)
{
    std::printf("%-58s %8.2f ms (worst %8.2f)   (target < %.0f ms)  %s\n", what, timing.median, timing.worst,
                target, timing.median < target ? "ok" : "SLOW");
}

// The row depends on n alone, so every run of the benchmark works on the same data. Row 5, for
// example, is "Layer 5" in m2 with the custom method, class 155, footprint "all" and thickness 0,
// and only such custom rows (n % 6 == 5) carry a formula.
Json sublayer(int n)
{
    static const char* methods[] = {"area",          "length",        "area*thickness",
                                    "item quantity", "length / step", "custom"};
    Json row = Json::object({{"name", "Layer " + std::to_string(n)},
                             {"unit", n % 3 ? "m2" : "m"},
                             {"calculation_method", methods[n % 6]},
                             {"evs_class", std::to_string(150 + n % 30)},
                             {"footprint_mode", n % 4 ? "all" : "none"},
                             {"parameters", Json::object({{"thickness", 0.05 * (n % 5)}, {"step", 0.6}})}});
    if (n % 6 == 5)
        row["custom_formula"] = "area * 2";
    return row;
}

std::vector<Json> sublayers(int count)
{
    std::vector<Json> rows;
    for (int n = 0; n < count; ++n)
        rows.push_back(sublayer(n));
    return rows;
}

// Replaces items, earthworks and templates in memory and tells no view about it; main brings the
// tab to the front afterwards.
void fill_project(KelvoranQt& win)
{
    static const char* types[] = {"Wall", "Area", "Linear", "Count", "Roof", "Volume", "Facade"};
    win.takeoff_section().items.clear();
    // The padded number makes the names sort as text in the order of their indexes. Class and code
    // belong together: item 41 has class 151 and code 151-42.
    for (int i = 0; i < 1000; ++i) {
        Item item;
        item.name = QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'));
        item.typ = QString::fromLatin1(types[i % 7]);
        item.unit = QStringLiteral("m2");
        item.evs_class = QString::number(150 + i % 40);
        item.evs_code = item.evs_class + QStringLiteral("-") + QString::number(i + 1);
        // Item 0 is the edit target with 100 rows. The other 999 carry three each, so the project
        // is wide without every item being heavy.
        item.subcomponents = sublayers(i == 0 ? 100 : 3);
        win.takeoff_section().items.push_back(std::move(item));
    }
    win.takeoff_section().earthworks.clear();
    static const char* kinds[] = {"excavation", "fill", "pipe", "road", "planned_level"};
    for (int i = 0; i < 200; ++i) {
        EarthworkMeasurement earthwork;
        earthwork.id = i + 1;
        earthwork.kind = QString::fromLatin1(kinds[i % 5]);
        earthwork.name = QStringLiteral("Earthwork %1").arg(i);
        earthwork.subcomponents = sublayers(2);
        win.takeoff_section().earthworks.push_back(std::move(earthwork));
    }
    std::vector<Json> templates;
    static const char* tools[] = {"Wall", "Area", "Roof", "Linear", "Finish Layer", "Budget Quantity",
                                  "Room"};
    // As with the items, the first entry is the heavy one: template 0 has 100 rows, the others
    // four. Every tenth is marked as coming from "auto", 50 in all.
    for (int i = 0; i < 500; ++i) {
        Json row = Json::object({{"name", "Template " + std::to_string(i)},
                                 {"type", tools[i % 7]},
                                 {"standard_code", std::to_string(150 + i % 40)},
                                 {"subcomponents", json_array_of(sublayers(i == 0 ? 100 : 4))}});
        if (i % 10 == 0)
            row["source"] = "auto";
        templates.push_back(std::move(row));
    }
    win.price_section().construction_types = normalize_construction_types(templates);
}

// ---- The template and row tools ------------------------------------------------------------------

// A keystroke in the price book picker over 50,000 material rules.
void bench_picker_keystroke()
{
    PriceRules rules;
    rules.reserve(50000);
    // One rule in seven is a "screed" and the others are a "board", so the keys below include a
    // word that only a part of the rules contains.
    for (int i = 0; i < 50000; ++i) {
        rules.push_back(
            Json::object({{"code", std::to_string(100 + i % 900)},
                          {"category", "Category " + std::to_string(i % 40)},
                          {"match", "Material " + std::to_string(i) + (i % 7 ? " board" : " screed")},
                          {"unit", i % 3 ? "m2" : "m3"},
                          {"price", 1.0 + i % 50}}));
    }
    PricebookPicker picker(nullptr, rules, QStringLiteral("Add sublayer from pricebook"));
    picker.show();
    QApplication::processEvents();
    // The keys narrow the search step by step, jump to another word and end with an empty text,
    // which takes the filter away again.
    const char* keys[] = {"m", "ma", "mat", "mate", "material 1", "material 12", "screed", "s", ""};
    // The inner processEvents is part of the timed step: what the picker posts or repaints after
    // the text change counts as part of the keystroke.
    const Timing timing = measure(9, [&](int run) {
        picker.search->setText(QString::fromLatin1(keys[run % 9]));
        QApplication::processEvents();
    });
    line("picker keystroke over 50,000 rules", timing, 50.0);
}

// A keystroke in the "Add sublayers from template" dialog over 2,000 templates.
void bench_template_dialog_keystroke(KelvoranQt& win)
{
    // A copy of the project's templates, put back at the end, so the steps that follow do not run
    // on the 2,000 made here.
    const std::vector<Json> kept = win.price_section().construction_types;
    std::vector<Json> templates;
    static const char* tools[] = {"Wall", "Area", "Roof", "Linear", "Room"};
    for (int i = 0; i < 2000; ++i) {
        templates.push_back(Json::object({{"name", "Template " + std::to_string(i)},
                                          {"type", tools[i % 5]},
                                          {"standard_code", std::to_string(150 + i % 40)},
                                          {"subcomponents", json_array_of(sublayers(5))}}));
    }
    win.price_section().construction_types = normalize_construction_types(templates);
    {
        // The dialog is owned here, and the enclosing block destroys it before the templates it
        // was built over are replaced again.
        std::unique_ptr<QDialog> dialog(cc::make_template_sublayer_dialog(win));
        dialog->show();
        QApplication::processEvents();
        auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("template_search"));
        const char* keys[] = {"t", "te", "tem", "template 1", "template 19", "wall", "w", ""};
        const Timing timing = measure(8, [&](int run) {
            search->setText(QString::fromLatin1(keys[run % 8]));
            QApplication::processEvents();
        });
        line("template dialog keystroke over 2,000 templates", timing, 30.0);
    }
    win.price_section().construction_types = kept;
}

// "Move to top" of two rows of a 200-row table (item target).
void bench_move_to_top(KelvoranQt& win)
{
    // Item 1 gets the long table, which leaves item 0 with its own rows. The combo box is then set
    // by the item index stored as its data, not by its position in the list.
    win.takeoff_section().items[1].subcomponents = sublayers(200);
    win.construction_left_tabs->setCurrentIndex(0);
    win.construction_project_item_combo->setCurrentIndex(win.construction_project_item_combo->findData(1));
    QApplication::processEvents();
    QTableWidget* table = win.construction_sublayer_table;
    // Each run picks two rows far down the table: 150 and 190 at first, 157 and 183 in the eighth.
    // The two never meet within eight runs and stay inside the 200 rows, so there is always a real
    // move to make.
    const Timing timing = measure(8, [&](int run) {
        // Without this, rows still selected from the run before would be moved as well.
        table->clearSelection();
        for (int row : {150 + run, 190 - run})
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        cc::construction_move_sublayers_to_edge(win, QStringLiteral("top"));
    });
    line("\"Move to top\" on a 200-row table", timing, 100.0);
}

// "Apply template to item" on an item with 5,000 measurements, the review accepted.
void bench_apply_template(KelvoranQt& win, int runs = 6)
{
    // All earlier measurements go, so the 5,000 added here, all on item 2 and of its type, are the
    // only ones in the project.
    win.takeoff_section().measurements.clear();
    for (int i = 0; i < 5000; ++i) {
        Measurement m;
        m.item_idx = 2;
        m.typ = win.takeoff_section().items[2].typ;
        m.value = 1.0 + i % 10;
        m.points = {{0.0, 0.0}, {10.0 + i % 50, 0.0}, {10.0, 10.0}};
        win.takeoff_section().measurements.push_back(std::move(m));
    }
    // Every dialog is accepted at once through the prompt hook; a real one would wait for a user
    // and the benchmark would hang.
    win.prompts.run_dialog = [](QDialog& dialog) {
        dialog.accept();
        return int(QDialog::Accepted);
    };
    // The apply step's summary box would wait for a click.
    win.prompts.information = [](QWidget*, const QString&, const QString&) {};
    win.construction_left_tabs->setCurrentIndex(3);
    QApplication::processEvents();
    std::vector<double> times;
    // Does not use measure, because choosing the item and the template must stay outside the
    // clock; only the apply call itself is timed.
    for (int run = 0; run < runs; ++run) {
        const std::uint64_t uid = win.takeoff_section().items[2].uid();
        for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
            if (win.takeoff_section().items[i].uid() == uid)
                win.active_item_index = static_cast<int>(i);
        }
        // The template changes with every run, through source rows 1, 2, 3 and back to 1, so no
        // run applies the same template as the one just before it.
        cc::_select_table_source_row(win.construction_type_table, 1 + run % 3);
        times.push_back(bench::timed([&] { cc::construction_apply_to_selected_item(win); }));
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    line("\"Apply template to item\", 5,000 measurements", {times[times.size() / 2], times.back()}, 100.0);
}

// Serves both as the plan's key in the PDF state and as the pdf_path of every measurement in the
// large project; the two must be equal for a measurement to find the plan's scale.
const QString kPlan = QStringLiteral("embedded://Plan.pdf#aaaaaaaaaaaa");

// 500 items over 20,000 measurements; item 0 is the target wall with 5,000 of them and 1,000
// windows linked to its walls.
void fill_estimate_project(KelvoranQt& win)
{
    win.pdf_section()._pdf_state.order.append(kPlan);
    win.pdf_section()._pdf_state.set_display_name(kPlan, QStringLiteral("Plan.pdf"));
    win.pdf_section()._pdf_state.set_scale(kPlan, 100.0);
    static const char* types[] = {"Area", "Linear", "Count", "Wall", "Volume"};
    win.takeoff_section().items.clear();
    win.takeoff_section().measurements.clear();
    // Item 0's name starts with "Aaa" so that it sorts ahead of the "Item" names, and it has 30
    // rows where the others have three.
    for (int i = 0; i < 500; ++i) {
        Item item;
        item.name = i == 0 ? QStringLiteral("Aaa target wall")
                           : QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'));
        item.typ = i == 0 ? QStringLiteral("Wall") : QString::fromLatin1(types[i % 5]);
        item.unit = QStringLiteral("m2");
        item.height = 2.7;
        item.evs_class = QString::number(150 + i % 40);
        item.subcomponents = sublayers(i == 0 ? 30 : 3);
        win.takeoff_section().items.push_back(std::move(item));
    }
    // By its index this item would be a Linear one; it is turned into the Count item that holds
    // the windows.
    win.takeoff_section().items[1].typ = QStringLiteral("Count");
    win.takeoff_section().items[1].name = QStringLiteral("Aab windows");
    // Returns a reference into the measurement vector, good only until the next call, since
    // push_back may move the elements. That is why the walls are remembered by id and each opening
    // is finished before the next is added.
    const auto add = [&win](int item, const QString& typ, PointList points) -> Measurement& {
        Measurement m;
        m.id = win.takeoff_section()._next_measurement_id++;
        m.item_idx = item;
        m.pdf_path = kPlan;
        m.page_index = item % 4;
        m.typ = typ;
        m.points = std::move(points);
        win.takeoff_section().measurements.push_back(std::move(m));
        return win.takeoff_section().measurements.back();
    };
    std::vector<int> wall_ids;
    // Walls 18 long stand 20 apart, 100 to a row, with rows 40 apart: wall 101 runs from (20, 40)
    // to (38, 40).
    for (int n = 0; n < 5000; ++n) {
        const double x = 20.0 * (n % 100);
        const double y = 40.0 * (n / 100);
        wall_ids.push_back(add(0, QStringLiteral("Wall"), {{x, y}, {x + 18.0, y}}).id);
    }
    // Every fifth wall gets one window. Opening 21 is linked to wall 105, and its y of 40 * (21 /
    // 20) = 40 is the row of that wall. What ties them together is the wall's id.
    for (int n = 0; n < 1000; ++n) {
        Measurement& opening = add(1, QStringLiteral("Count"), {{20.0 * (n % 100) + 9.0, 40.0 * (n / 20)}});
        // add has put the opening on page 1 (item 1 % 4), but the walls of item 0 are on page 0,
        // so it is moved to their page.
        opening.page_index = 0;
        opening.opening_kind = QStringLiteral("window");
        opening.opening_width = 1.2;
        opening.opening_height = 1.5;
        opening.opening_link_mid = wall_ids[static_cast<std::size_t>(n * 5)];
    }
    // Fills up to 20,000 whatever the loops above have added: here 14,000 more, 28 or 29 for each
    // of items 2 to 499. Each has the four corners of a 20 by 20 square, whatever its type.
    for (int n = 0; win.takeoff_section().measurements.size() < 20000; ++n) {
        const int item = 2 + n % 498;
        const double x = 30.0 * (n % 200);
        const double y = 30.0 * (n / 200);
        add(item,
            win.takeoff_section().items[static_cast<std::size_t>(item)].typ == QLatin1String("Area")
                ? QStringLiteral("Area")
                : win.takeoff_section().items[static_cast<std::size_t>(item)].typ,
            {{x, y}, {x + 20.0, y}, {x + 20.0, y + 20.0}, {x, y + 20.0}});
    }
    std::vector<Json> templates;
    for (int i = 0; i < 2000; ++i) {
        templates.push_back(Json::object({{"name", "Template " + std::to_string(i)},
                                          {"type", i % 2 ? "Wall" : "Area"},
                                          {"standard_code", std::to_string(150 + i % 40)},
                                          {"subcomponents", json_array_of(sublayers(4))}}));
    }
    win.price_section().construction_types = normalize_construction_types(templates);
    item_tree_controller::rebuild_items_list_sorted(win);
}

// How many times each step of the large project runs, and which step alone (empty for all).
struct EstimateRuns
{
    int runs = 20;
    QString only;

    // The name must match exactly, case included. An unknown one matches no step, and then only
    // the project's summary line is printed.
    bool wants(const char* step) const { return only.isEmpty() || only == QLatin1String(step); }
};

void run_estimate_scenario(KelvoranQt& win, const EstimateRuns& plan)
{
    fill_estimate_project(win);
    // The project was written straight into its sections, so the views have to be told before the
    // tab is refreshed and its combo box searched.
    announce(win, Change::ItemsChanged | Change::MeasurementsChanged);
    win.construction_list_search->setText(QString());
    win.construction_left_tabs->setCurrentIndex(0);
    cc::refresh_construction_tab(win);
    // The target is found by its name rather than taken as index 0, so the scenario does not
    // depend on the order in which the sorted rebuild leaves the items.
    int target = -1;
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        if (win.takeoff_section().items[i].name == QLatin1String("Aaa target wall"))
            target = static_cast<int>(i);
    }
    win.construction_project_item_combo->setCurrentIndex(
        win.construction_project_item_combo->findData(target));
    QApplication::processEvents();
    std::printf("\nlive estimate: %zu measurements, %zu items, %zu templates; the target wall has %d rows\n",
                win.takeoff_section().measurements.size(), win.takeoff_section().items.size(),
                win.price_section().construction_types.size(), win.construction_sublayer_table->rowCount());

    const int runs = plan.runs;
    if (plan.wants("fill")) {
        const Timing fill = measure(runs, [&](int) { cc::_populate_sublayers(win); });
        line("table fill (30 rows, each with its estimate)", fill, 50.0);
    }

    if (plan.wants("change")) {
        // The editor needs a selected row to work on, and the events are run first so that loading
        // that row is not part of the first timing.
        win.construction_sublayer_table->selectRow(2);
        QApplication::processEvents();
        // A spin box signals only when its value really changes, so each run sets another
        // thickness: 0.05 up to 0.099 in steps of 0.001, then from 0.05 again at run 50.
        const Timing change = measure(
            runs, [&](int run) { win.construction_sub_thickness->setValue(0.05 + 0.001 * (run % 50)); });
        line("one editor change (payload, preview, estimate)", change, 10.0);
        // Prints the fifth line of the preview (section counts from 0), so the output shows a
        // result beside the time; it is empty if the preview is shorter.
        std::printf("%-58s %s\n", "preview",
                    qPrintable(win.construction_sub_preview->text().section('\n', 4, 4)));
    }

    if (plan.wants("search")) {
        const char* keys[] = {"a", "aa", "aaa", "aaa ", "aaa t", "aaa", "aa", ""};
        const Timing search = measure(runs, [&](int run) {
            win.construction_list_search->setText(QString::fromLatin1(keys[run % 8]));
        });
        line("search keystroke", search, 100.0);
    }

    if (plan.wants("apply")) {
        // Sets the target again, since the search step changes the list. It also leaves its last
        // key in the field: 20 runs end on keys[3], "aaa ", and so do 100.
        win.construction_project_item_combo->setCurrentIndex(
            win.construction_project_item_combo->findData(target));
        QApplication::processEvents();
        // The history as a long session leaves it: full, each step an edit of a few measurements.
        for (std::size_t step = 0; step < kUndoHistoryLimit; ++step) {
            // The stride of 397 shares no factor with 20,000, so the edits land on different
            // measurements spread over the whole project: step 51 changes number 20,247 % 20,000 =
            // 247. Between two pushes just one value differs.
            win.takeoff_section()
                .measurements[(step * 397) % win.takeoff_section().measurements.size()]
                .value += 0.5;
            state_controller::push_undo(win, QStringLiteral("Bench edit"));
        }
        // Nothing in the form changes between these runs, so this is the cost of applying the same
        // values again.
        const Timing apply = measure(runs, [&](int) { win.construction_btn_apply_takeoff->click(); });
        line("Apply takeoff type (wall of 5,000 measurements)", apply, 100.0);
        // Each run changes the item, so the estimate and the item list follow a real change.
        const Timing changed = measure(runs, [&](int run) {
            // Run 0 sets 2.8 because the items were made with 2.7; from there the two values
            // alternate, so each click applies a height other than the last. Setting the height is
            // timed together with the click.
            win.construction_builder_height->setValue(run % 2 ? 2.7 : 2.8);
            win.construction_btn_apply_takeoff->click();
        });
        line("Apply takeoff type, the wall's height changed", changed, 100.0);
        // Shows how many steps the history holds after the filling and all the applies, so the
        // times can be read against its real length.
        std::printf("%-58s %zu steps\n", "undo history", win.history_section()._undo_stack.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("construction_tab");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    // The library file is written from the same templates that are now in memory, so the two agree
    // before the template edits are timed.
    fill_project(win);
    write_construction_book(win.price_section().construction_config_path,
                            win.price_section().construction_types);
    win.tabs->setCurrentWidget(win.tab_constructions);
    QApplication::processEvents();

    // value() gives an empty string for a missing argument, so without arguments neither branch is
    // taken and everything runs.
    const QStringList args = QApplication::arguments();
    if (args.value(1) == QLatin1String("apply_template")) {
        bench_apply_template(win, 100);
        return 0;
    }
    if (args.value(1) == QLatin1String("estimate")) {
        EstimateRuns plan;
        plan.only = args.value(2);
        if (!plan.only.isEmpty())
            plan.runs = 100;
        run_estimate_scenario(win, plan);
        return 0;
    }

    std::printf(
        "construction tab: %zu items, %zu earthworks, %zu templates, a target of 100 sub-components\n\n",
        win.takeoff_section().items.size(), win.takeoff_section().earthworks.size(),
        win.price_section().construction_types.size());

    // The Project items page with the first item (100 rows) as the edit target.
    win.construction_left_tabs->setCurrentIndex(0);
    cc::_select_project_item_table_row(win, 0);
    win.construction_project_item_combo->setCurrentIndex(win.construction_project_item_combo->findData(0));
    QApplication::processEvents();

    const char* keys[] = {"i", "it", "ite", "item", "item 0", "item 00", "item", ""};
    // The counter only runs upwards, so the reads of this step are the difference. Eight reads in
    // eight runs give 1.0, and a ninth gives 1.125 and the verdict TOO MANY. Reads made while
    // measure handles pending events between runs are included.
    const long long reads_before = ui_layout_read_count();
    const Timing refresh = measure(
        8, [&](int run) { win.construction_list_search->setText(QString::fromLatin1(keys[run % 8])); });
    const double reads_per_refresh = static_cast<double>(ui_layout_read_count() - reads_before) / 8.0;
    line("refresh on a search keystroke (Project items page)", refresh, 100.0);
    std::printf("%-58s %8.1f      (target 1)  %s\n", "layout file reads per refresh", reads_per_refresh,
                reads_per_refresh <= 1.0 ? "ok" : "TOO MANY");

    // Sets the edit target directly, so that the fill below works on item 0 and its 100 rows
    // whatever the searches above have left selected.
    win._construction->_construction_edit_mode = QStringLiteral("item");
    win._construction->_construction_active_item_index = 0;
    const Timing fill = measure(8, [&](int) { cc::_populate_sublayers(win); });
    std::printf("%-58s %d rows\n", "sub-component table", win.construction_sublayer_table->rowCount());
    line("sub-component table fill (100 rows)", fill, 30.0);

    // Setting a new text on the cell makes the table report a change, as a user's edit does, so
    // the whole chain runs inside the call. The cell is fetched anew in each run, because a refill
    // may have replaced the items.
    const Timing item_edit = measure(8, [&](int run) {
        win.construction_sublayer_table->item(run % 100, SUB_COL_LAYER)
            ->setText(QStringLiteral("Edited %1").arg(run));
    });
    line("one cell edit, item (read-back, sync, list refill)", item_edit, 30.0);

    // The Templates page with the first template (100 rows) as the edit target.
    win.construction_list_search->setText(QString());
    win.construction_left_tabs->setCurrentIndex(3);
    QApplication::processEvents();
    // Reuses the item keys with the whole word exchanged: "item 0" becomes "template 0", while the
    // shorter "it" and "ite" stay as they are.
    const Timing template_refresh = measure(8, [&](int run) {
        win.construction_list_search->setText(QString::fromLatin1(keys[run % 8]).replace("item", "template"));
    });
    line("refresh on a search keystroke (Templates page)", template_refresh, 100.0);
    win.construction_list_search->setText(QString());
    // Mode and row have to be set before the table is filled: it still shows another target, and
    // the edits below must land in rows of template 0.
    win._construction->_construction_edit_mode = QStringLiteral("construction");
    win._construction->_construction_active_row = 0;
    cc::_populate_sublayers(win);
    const Timing template_edit = measure(8, [&](int run) {
        win.construction_sublayer_table->item(run % 100, SUB_COL_LAYER)
            ->setText(QStringLiteral("Edited %1").arg(run));
    });
    line("one cell edit, template (read-back, sync, library write)", template_edit, 30.0);

    std::printf("\n");
    bench_picker_keystroke();
    bench_template_dialog_keystroke(win);
    bench_move_to_top(win);
    bench_apply_template(win);
    // Comes last because it replaces the items, measurements and templates that the steps before
    // it work on.
    run_estimate_scenario(win, EstimateRuns{});
    return 0;
}
