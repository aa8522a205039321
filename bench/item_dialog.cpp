// How quickly the item form opens and reacts on a large standard, and how long the drawing order of
// a large take-off takes. Offscreen, with the real window as the form's host and a custom standard
// of about 20,000 codes in four levels (10 groups, 10 sub-groups each, 10 codes each, 19 sub-codes
// each). It prints, beside the yardsticks:
//  - the first open (build and show, normalising the tree) and later opens (the tree from the
//    window's cache), each the median of several;
//  - a group change (three lists refilled) and putting back a stored sub-code, the worst of many;
//  - the z values and clamped drawing sizes of 50,000 measurements of 20 points.
//
//   bench/item_dialog

#include "bench_support.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/window_item_host.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

// Groups pass an empty parent; the rows of the three lower levels name the code directly above
// them, and that link is what makes a tree of the flat list.
Json code_row(const QString& code, const QString& parent)
{
    return Json{{"code", to_json(code)},
                {"name", to_json(QStringLiteral("Name of ") + code)},
                {"parent", to_json(parent)},
                {"order", ""}};
}

JsonList synthetic_rows()
{
    JsonList rows;
    for (int g = 1; g <= 10; ++g) {
        const QString group = QString::number(g);
        rows.push_back(code_row(group, {}));
        for (int s = 0; s < 10; ++s) {
            const QString sub = group + QLatin1Char('.') + QString::number(s);
            rows.push_back(code_row(sub, group));
            for (int c = 0; c < 10; ++c) {
                const QString code = sub + QLatin1Char('.') + QString::number(c);
                rows.push_back(code_row(code, sub));
                for (int k = 1; k <= 19; ++k)
                    rows.push_back(code_row(code + QLatin1Char('.') + QString::number(k), code));
            }
        }
    }
    return rows;
}

// The verdict is for the reader: a figure equal to its target already prints SLOW, and the exit
// code does not depend on it.
void line(const char* what, double ms, double target)
{
    std::printf("%-52s %9.2f ms   (target < %.0f ms)  %s\n", what, ms, target, ms < target ? "ok" : "SLOW");
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the QApplication, so it is in place when Qt starts and is destroyed after
    // it.
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("item_dialog");

    KelvoranQt win;
    // An empty hook, so that a call through it adds no work to the timings.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    const JsonList rows = synthetic_rows();
    // The key "Bench" must be the name selected below, and the rows must be in place before that
    // selection.
    win.standard_section().custom_standards = Json{{"Bench", Json{{"name", "Bench"},
                                                                  {"unit_system", "metric"},
                                                                  {"currency", "EUR"},
                                                                  {"use_codes", false},
                                                                  {"rows", Json(rows)}}}};
    set_current_custom_standard(win, win, QStringLiteral("Bench"));
    standard_controller::set_active_code_system(win, QStringLiteral("CUSTOM"));
    std::printf("custom standard: %zu codes\n", rows.size());

    // The clock takes in building, showing and one round of events, since show() alone leaves
    // painting to the event loop. Hiding comes after the time is read. The dialog is handed to the
    // caller, so its destruction is not timed either.
    const auto open_once = [&win] {
        const auto start = Clock::now();
        auto dialog = make_item_setup_dialog(win, QStringLiteral("Wall"), QStringLiteral("Bench wall"),
                                             QStringLiteral("new"), {}, Json::object());
        dialog->show();
        QApplication::processEvents();
        const double ms = ms_since(start);
        dialog->hide();
        return std::make_pair(ms, std::move(dialog));
    };
    // This must stay the first dialog made on the window, or the figure would no longer include
    // normalising the tree.
    auto [first_ms, first] = open_once();
    first.reset();
    std::vector<double> later;
    // The returned pair is a temporary, so each dialog is gone before the next one is built.
    for (int i = 0; i < 9; ++i)
        later.push_back(open_once().first);
    line("first open (tree normalised)", first_ms, 150);
    line("later opens (tree from the cache), median of 9", median(later), 50);

    // open_once returns its dialog hidden, so it is shown again before the lists are driven.
    auto dialog = open_once().second;
    dialog->show();
    double worst_group = 0.0;
    for (int i = 0; i < 40; ++i) {
        const auto start = Clock::now();
        // Picks entries 1 to 10 in turn and leaves out entry 0. Two passes in a row differ (i = 9
        // picks 10, i = 10 picks 1), which matters because a combo box signals a change only when
        // its index really changes.
        dialog->cbo_evs_primary->setCurrentIndex(1 + i % 10);
        worst_group = std::max(worst_group, ms_since(start));
    }
    line("group change (three lists refilled), worst of 40", worst_group, 10);
    double worst_selection = 0.0;
    for (int i = 0; i < 40; ++i) {
        const QString sub_code =
            QStringLiteral("%1.%2.%3.%4").arg(1 + i % 10).arg(i % 10).arg((i * 3) % 10).arg(1 + i % 19);
        const auto start = Clock::now();
        dialog->_set_evs_selection({}, {}, sub_code);
        worst_selection = std::max(worst_selection, ms_since(start));
        // Checked outside the clock. Without it, a call that selected nothing would pass as a very
        // fast one.
        if (dialog->code_lists().sub_code != sub_code) {
            std::printf("stored sub-code %s did not reopen\n", qPrintable(sub_code));
            return 1;
        }
    }
    line("stored sub-code put back, worst of 40", worst_selection, 10);

    // 50,000 measurements of 20 points over a few items.
    std::vector<Item> items(4);
    const char* types[] = {"Area", "Wall", "Cutout", "Facade"};
    // Line widths run from 0.1 to 0.4 and label sizes are 3, 13, 23 and 33, so the size functions
    // see a spread of inputs.
    for (int i = 0; i < 4; ++i) {
        items[std::size_t(i)].typ = QString::fromLatin1(types[i]);
        items[std::size_t(i)].line_width = 0.1 * (i + 1);
        items[std::size_t(i)].label_size = 3 + 10 * i;
    }
    std::vector<Measurement> measurements(50000);
    for (std::size_t m = 0; m < measurements.size(); ++m) {
        // Cycles through 0 to 3, which keeps the unchecked index into items below in range.
        measurements[m].item_idx = int(m % 4);
        for (int p = 0; p < 20; ++p) {
            // Points lie 18 degrees apart on a circle, and the first is not repeated at the end.
            // The radius runs from 5 to 504 and starts over after 500 measurements.
            const double angle = p * 2.0 * M_PI / 20.0;
            const double radius = 5.0 + double(m % 500);
            measurements[m].points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
    }
    std::vector<double> runs;
    // Adding up the results and printing the sum keeps the compiler from dropping the calls being
    // timed. It runs on over the five passes.
    double checksum = 0.0;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (const Measurement& m : measurements) {
            const Item& item = items[std::size_t(m.item_idx)];
            checksum += item_visuals::measurement_layer_z(m, &item) + item_visuals::item_line_width(item) +
                        item_visuals::item_label_size(item) + item_visuals::item_count_size(item);
        }
        runs.push_back(ms_since(start));
    }
    line("z values and sizes of 50,000 measurements, median of 5", median(runs), 10);
    std::printf("(checksum %.1f)\n", checksum);
    return 0;
}
