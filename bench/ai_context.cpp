// AI help's context on the synthetic project (20,000 measurements over 400 items, PDFs of about
// 2 MB), with a selected item of 25 sub-components:
//
//  - build_ai_context from the window (target under 5 ms): the counts, the selected item's summary
//    and the capability map, without a pass over the measurements;
//  - the preview text and the request body made from it, as one "Ask AI" makes them (target under
//    5 ms).
//
//   bench/ai_context

#include "bench_support.h"
#include "synthetic_project.h"

#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/services/ai_help.h"
#include "kelvoran/ui/ai/ai_help_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// A time exactly on the target counts as over, since the test is strict: 5.000 against 5 prints
// OVER. The mark is only text, and a slow run still ends with exit code 0.
void report(const char* what, double ms, double target)
{
    std::printf("%-62s %9.3f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

// The index varies the entries so that the context has mixed input: for i from 0 to 24, every
// third one (nine in all) uses the custom formula and the rest use the area. The codes run from
// 2230000100 to 2230000124.
Json sublayer(int i)
{
    Json sub = Json::object({{"name", "Kiht " + std::to_string(i + 1)},
                             {"unit", "m2"},
                             {"evs_code", "2230000" + std::to_string(100 + i)},
                             {"calculation_method", i % 3 == 0 ? "custom_formula" : "area"},
                             {"custom_formula", "A * 1.05 + L * 0.2"},
                             {"footprint_mode", "both_sides"}});
    // Six of the 25 (i = 1, 5, 9, 13, 17, 21) carry parameters. They name "Kiht 1", which is the
    // entry made for i = 0, so that one must stay in the list under this name.
    if (i % 4 == 1)
        sub["parameters"] = Json::object({{"percent", 12.5}, {"source_sublayer_name", "Kiht 1"}});
    return sub;
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so it is in place before QApplication starts and is destroyed after the
    // window and the application.
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("ai_context");
    KelvoranQt win;
    // Replaced before the project is built, so that a save through this hook cannot add its time
    // to the runs.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    // 2u << 20 is 2,097,152 bytes.
    bench::build_project(win, 20000, 400, 2u << 20);
    for (int i = 0; i < 25; ++i)
        win.takeoff_section().items[0].subcomponents.push_back(sublayer(i));
    win.lists_section().project_info["project_name"] = "Sünteetiline projekt";
    item_tree_controller::rebuild_items_list_sorted(win);
    int selected = -1;
    // The item filled above is found again by its size, not assumed to be still at index 0 after
    // the sorted rebuild. With no match, selected stays -1.
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i)
        if (win.takeoff_section().items[i].subcomponents.size() > 20)
            selected = static_cast<int>(i);
    item_tree_controller::set_current_measurement_item_index(win, selected);

    Json context;
    std::vector<double> builds;
    for (int run = 0; run < 50; ++run)
        builds.push_back(bench::timed([&] { context = build_ai_context(win); }));
    // The reads below need a selected item, and timings without one would not measure the intended
    // case.
    if (!context["selected_item"].is_object()) {
        std::printf("no item selected\n");
        return 1;
    }
    std::printf("items %zu, measurements %zu, PDFs %lld; selected \"%s\" with %d of %d sub-components\n",
                win.takeoff_section().items.size(), win.takeoff_section().measurements.size(),
                static_cast<long long>(win.pdf_section()._pdf_state.order.size()),
                context["selected_item"]["name"].get<std::string>().c_str(),
                static_cast<int>(context["selected_item"]["sublayers"].size()),
                context["selected_item"]["sublayer_count"].get<int>());
    report("build_ai_context (median of 50)", bench::median(builds), 5);

    std::vector<double> bodies;
    qsizetype preview_chars = 0;
    qsizetype body_bytes = 0;
    for (int run = 0; run < 50; ++run)
        bodies.push_back(bench::timed([&] {
            preview_chars = services::context_json_text(context).size();
            body_bytes = services::ai_request_body("gpt-5-mini", "What next?", context, true).size();
        }));
    std::printf("preview %lld characters, request body %lld bytes\n", static_cast<long long>(preview_chars),
                static_cast<long long>(body_bytes));
    report("preview text and request body (median of 50)", bench::median(bodies), 5);
    return 0;
}
