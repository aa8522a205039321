// How long the item order and the "Used Items" tree take on a large take-off, on the real window
// offscreen: 2,000 items of every category, 50 display groups, 200 hidden items and 50,000
// measurements over 50 pages of which 10 % are openings. It prints, beside the yardsticks:
//  - the core sort with nothing moving and with one item moving (renamed across its category);
//  - the whole rebuild of the tree (sort, description, widgets, selection and scroll kept);
//  - the undo push of an edited item (one item changed between pushes);
//  - a new item from "Save" in the item form to the tree shown with the item active;
// each the best, median and worst of several runs, then the same at 25,000 measurements and
// the growth from 25,000 to 50,000, which should stay within 2x.
//
//   bench/item_tree [measurements]

#include "kelvoran/ui/items/item_tree.h"
#include "bench_support.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_controller.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using bench::Clock;
using bench::ms_since;

struct Figure
{
    double best = 0.0;
    double median = 0.0;
    double worst = 0.0;
};

Figure figure_of(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return {runs.front(), runs[runs.size() / 2], runs.back()};
}

Figure time_runs(int runs, const std::function<void(int)>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run(i);
        ms.push_back(ms_since(start));
    }
    return figure_of(std::move(ms));
}

constexpr int kItems = 2000;
constexpr int kGroups = 50;
constexpr int kHidden = 200;
constexpr int kPages = 50;
const QString kPdf = QStringLiteral("embedded://Plan.pdf#0123456789ab");

// Item i of the twelve categories in turn.
Item bench_item(int i)
{
    Item item;
    item.unit = QStringLiteral("m²");
    item.evs_code = QString::number(100 + i);
    const QString n = QString::number(i);
    switch (i % 12) {
    case 0:
        item.typ = QStringLiteral("Linear"), item.name = QStringLiteral("Skirting ") + n;
        break;
    case 1:
        item.typ = QStringLiteral("Area"), item.name = QStringLiteral("Floor ") + n;
        break;
    case 2:
        item.typ = QStringLiteral("Area"), item.name = QStringLiteral("Room ") + n;
        break;
    case 3:
        item.typ = QStringLiteral("Facade"), item.name = QStringLiteral("Cladding ") + n;
        break;
    case 4:
        item.typ = QStringLiteral("Wall"), item.name = QStringLiteral("Block wall ") + n;
        break;
    case 5:
        item.typ = QStringLiteral("Wall"), item.name = QStringLiteral("Plaster ") + n;
        item.wall_draw_mode = QStringLiteral("finish_layer");
        break;
    case 6:
        item.typ = QStringLiteral("Count"), item.name = QStringLiteral("Window ") + n;
        item.opening_default_width = 0.9;
        item.opening_spec_qty = 12;
        break;
    case 7:
        item.typ = QStringLiteral("Roof"), item.name = QStringLiteral("Roof ") + n;
        break;
    case 8:
        item.typ = QStringLiteral("Volume"), item.name = QStringLiteral("Concrete ") + n;
        break;
    case 9:
        item.typ = QStringLiteral("Count"), item.name = QStringLiteral("Site costs ") + n;
        item.tool_kind = QStringLiteral("fixed_quantity");
        break;
    case 10:
        item.typ = QStringLiteral("Count"), item.name = QStringLiteral("Socket ") + n;
        break;
    default:
        item.typ = QStringLiteral("Cutout"), item.name = QStringLiteral("Shaft ") + n;
        break;
    }
    if (i % 7 == 0)
        item.subcomponents = {Json::object({{"name", "Layer"}, {"qty", 1.0}, {"unit", "m2"}})};
    return item;
}

void build_takeoff(KelvoranQt& win, int measurement_count)
{
    win.pdf_section()._pdf_state.order = {kPdf};
    win.pdf_section()._pdf_state.set_scale(kPdf, 48.0);
    win.pdf_section().current_pdf = kPdf;
    std::vector<int> openings;
    std::vector<int> others;
    for (int i = 0; i < kItems; ++i) {
        win.takeoff_section().items.push_back(bench_item(i));
        // Every tenth item keeps no measurement (drawn in italics).
        if (i % 12 == 6)
            openings.push_back(i);
        else if (i % 10 != 3)
            others.push_back(i);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(0.0, 5000.0);
    for (int i = 0; i < measurement_count; ++i) {
        Measurement m;
        m.id = i + 1;
        m.pdf_path = kPdf;
        // Over the 50 pages of the plan set; the page shown holds a fiftieth of them.
        m.page_index = i % kPages;
        const bool opening = i % 10 == 0;
        m.item_idx = opening ? openings[static_cast<std::size_t>(i / 10) % openings.size()]
                             : others[static_cast<std::size_t>(i) % others.size()];
        m.typ = opening ? QStringLiteral("Count")
                        : win.takeoff_section().items[static_cast<std::size_t>(m.item_idx)].typ;
        const int points = opening ? 1 : 8;
        for (int p = 0; p < points; ++p)
            m.points.push_back({position(random), position(random)});
        m.value = opening ? 1.0 : position(random);
        if (opening) {
            m.opening_kind = QStringLiteral("window");
            m.opening_width = 0.9;
            m.opening_height = 1.2;
        }
        win.takeoff_section().measurements.push_back(std::move(m));
    }
    win.takeoff_section()._next_measurement_id = measurement_count + 1;
    for (int g = 0; g < kGroups; ++g) {
        const QString name = QStringLiteral("Group %1").arg(g);
        win.takeoff_section()._measurement_item_group_order.append(name);
        for (int k = 0; k < 6; ++k)
            win.takeoff_section()._measurement_item_groups[to_utf8(item_group_key(
                win.takeoff_section().items[static_cast<std::size_t>(g * 37 + k)]))] = to_utf8(name);
    }
    for (int h = 0; h < kHidden; ++h)
        win.takeoff_section()._hidden_item_ids.insert(
            win.takeoff_section().items[static_cast<std::size_t>(h * 9 + 4)].uid());
    item_tree_controller::rebuild_items_list_sorted(win);
}

struct Figures
{
    Figure sort_still;
    Figure sort_one_moving;
    Figure rebuild;
    Figure push_edit;
    Figure new_item;
};

void line(const char* what, const Figure& f, double target)
{
    std::printf("  %-40s best %7.2f, median %7.2f, worst %7.2f ms  (target < %.0f ms)  %s\n", what, f.best,
                f.median, f.worst, target, f.median < target ? "ok" : "SLOW");
}

Figures run_at(int measurement_count)
{
    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    // No box may wait for an answer (a finish-layer item asks how it is added).
    win.prompts.choose = [](QWidget*, const ChoiceBox&) { return -1; };
    win.show();
    QApplication::processEvents();
    build_takeoff(win, measurement_count);
    QApplication::processEvents();
    Figures out;

    out.sort_still = time_runs(30, [&win](int) { rebuild_items_sorted(win); });
    // A rename that moves one item from the front of its category to its back and again.
    {
        const std::uint64_t moving = win.takeoff_section().items[1].uid();
        const QString name = win.takeoff_section().items[1].name;
        std::vector<double> ms;
        for (int run = 0; run < 30; ++run) {
            for (Item& item : win.takeoff_section().items) {
                if (item.uid() == moving)
                    item.name = (run % 2 == 0 ? QStringLiteral("zz ") : QStringLiteral("aa ")) + name;
            }
            const auto start = Clock::now();
            const ItemOrderResult order = rebuild_items_sorted(win);
            ms.push_back(ms_since(start));
            if (!order.reordered) {
                std::printf("the renamed item did not move\n");
                std::exit(1);
            }
        }
        out.sort_one_moving = figure_of(std::move(ms));
    }

    // The tree as a user has it: a row current and a few selected, the list scrolled.
    {
        const QSignalBlocker quiet(win.items_list);
        win.items_list->setCurrentItem(item_tree_controller::tree_item_for_measurement_index(win, 900));
    }
    for (int i = 0; i < 5; ++i)
        if (QTreeWidgetItem* row = item_tree_controller::tree_item_for_measurement_index(win, 1000 + i))
            row->setSelected(true);
    out.rebuild = time_runs(15, [&win](int) {
        item_tree_controller::rebuild_items_list_sorted(win);
        QApplication::processEvents();
    });

    out.push_edit = time_runs(30, [&win](int run) {
        win.takeoff_section().items[static_cast<std::size_t>(run * 13 % kItems)].height += 0.1;
        state_controller::push_undo(win, QString::fromLatin1(item_dialog_controller::EDIT_ITEM_UNDO_NOTE));
    });

    // "Save" pressed in a filled item form; the clock stops once the tree shows the new item.
    Clock::time_point saved;
    int made = 0;
    win.prompts.run_dialog = [&saved, &made](QDialog& dialog) {
        auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
        if (form == nullptr)
            return int(QDialog::Rejected);
        form->ed_name->setText(QStringLiteral("Bench floor %1").arg(++made));
        saved = Clock::now();
        form->btn_save->click();
        return form->result();
    };
    std::vector<double> new_item_ms;
    for (int i = 0; i < 10; ++i) {
        if (!item_dialog_controller::open_item_setup_new(win, QStringLiteral("Area"))) {
            std::printf("the item form did not make an item\n");
            std::exit(1);
        }
        QApplication::processEvents();
        new_item_ms.push_back(ms_since(saved));
        const QTreeWidgetItem* current = win.items_list->currentItem();
        if (current == nullptr || !current->text(0).startsWith(QStringLiteral("Bench floor"))) {
            std::printf("the new item is not the tree's current row\n");
            std::exit(1);
        }
    }
    out.new_item = figure_of(std::move(new_item_ms));
    win.session_section()._has_unsaved_changes = false;
    return out;
}

void print(int measurement_count, const Figures& f)
{
    std::printf("%d items (all categories), %d groups, %d hidden, %d measurements (10 %% openings):\n",
                kItems, kGroups, kHidden, measurement_count);
    line("core sort, nothing moving", f.sort_still, 5);
    line("core sort, one item moving", f.sort_one_moving, 5);
    line("_rebuild_items_list_sorted", f.rebuild, 50);
    line("undo push of an edited item", f.push_edit, 50);
    line("new item, \"Save\" to the tree shown", f.new_item, 100);
}

// From the best runs: on a busy machine the median carries the other work's noise.
void growth(const char* what, const Figure& small, const Figure& large)
{
    const double ratio = small.best > 0.0 ? large.best / small.best : 0.0;
    std::printf("  %-40s x%.2f  %s\n", what, ratio, ratio <= 2.0 ? "ok" : "GROWS");
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("item_tree");
    const int large = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 50000;

    const Figures at_large = run_at(large);
    print(large, at_large);
    const Figures at_half = run_at(large / 2);
    print(large / 2, at_half);
    std::printf("growth from %d to %d measurements, best runs (at most x2):\n", large / 2, large);
    growth("core sort, nothing moving", at_half.sort_still, at_large.sort_still);
    growth("core sort, one item moving", at_half.sort_one_moving, at_large.sort_one_moving);
    growth("_rebuild_items_list_sorted", at_half.rebuild, at_large.rebuild);
    growth("undo push of an edited item", at_half.push_edit, at_large.push_edit);
    growth("new item, \"Save\" to the tree shown", at_half.new_item, at_large.new_item);
    return 0;
}
