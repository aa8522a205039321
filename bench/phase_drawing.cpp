// Drawing the phases of a page in the real window offscreen: 50 phases on one page of a scaled
// drawing, one in five with an outline of 200 vertices, each with its name label. Prints the time
// of draw_all_phases (every phase graphic removed and drawn again), best of five.
//
// Yardstick: 50 phases drawn under 10 ms.

#include "bench_support.h"

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace kelvoran;
using kelvoran::ui::KelvoranQt;

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("phase_drawing");

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    std::vector<PdfPageSpec> pages(1, PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 600 780 l S"});
    const QString key =
        add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf(pages), QStringLiteral("Plan.pdf")).key;
    win.pdf_section()._pdf_state.set_scale(key, 50.0);
    // Ten columns of five rows over the sheet.
    for (int i = 0; i < 50; ++i) {
        Phase phase;
        phase.id = i + 1;
        phase.name = QStringLiteral("Apartment %1").arg(i + 1);
        phase.pdf_path = key;
        const double x0 = 20.0 + (i % 10) * 120.0;
        const double y0 = 20.0 + (i / 10) * 320.0;
        if (i % 5 == 2) {
            for (int v = 0; v < 200; ++v) {
                const double a = v * 2.0 * M_PI / 200.0;
                phase.points.push_back({x0 + 55.0 + 50.0 * std::cos(a), y0 + 150.0 + 140.0 * std::sin(a)});
            }
        } else {
            phase.points = {{x0, y0}, {x0 + 110, y0}, {x0 + 110, y0 + 300}, {x0, y0 + 300}};
        }
        phase.color = ui::phase_controller::phase_colors()[static_cast<std::size_t>(i % 5)];
        win.phase_section().phases.push_back(phase);
    }
    win.phase_section()._next_phase_id = 51;
    ui::pdf_view::load_pdf_page(win, key, 0);
    QApplication::processEvents();

    const double ms = bench::best_ms(5, [&win] { ui::phase_controller::draw_all_phases(win); });
    std::printf("phases drawn: %zu of 50\n", win._phase_graphics.size());
    std::printf("targets: 50 phases drawn %.2f ms (under 10)\n", ms);
    return 0;
}
