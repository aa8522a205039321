#pragma once
// The dense take-off of plan_graphics_generator.h in the real window: a four-page drawing at a
// scale of 50, the take-off on it and its first page shown with every measurement drawn, as after
// the window's first turns. The plan benchmarks start from here.

#include "plan_graphics_generator.h"

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/window/main_window.h"

#include <QString>

#include <vector>

namespace bench {

// The PDF key of the drawing.
inline QString show_plan_graphics_takeoff(kelvoran::ui::KelvoranQt& win, const PlanGraphicsShape& shape)
{
    std::vector<PdfPageSpec> pages(4, PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 600 780 l S"});
    const QString key =
        add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf(pages), QStringLiteral("Dense.pdf")).key;
    win.pdf_section()._pdf_state.set_scale(key, 50.0);
    fill_plan_graphics_takeoff(win, key, shape);
    kelvoran::ui::pdf_view::load_pdf_page(win, key, 0);
    kelvoran::ui::measurement_graphics::finish_page_rebuild(win);
    return key;
}

} // namespace bench
