#pragma once
// What the widget tests that write a project of their own start from: a window that writes no
// autosave and records its boxes, and a one-page drawing shown at a scale of 50 on it.

#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace kelvoran::testing {

// Each box the window shows is added to `boxes` as "title: text".
inline std::unique_ptr<ui::KelvoranQt> quiet_window(QStringList& boxes)
{
    auto made = std::make_unique<ui::KelvoranQt>();
    made->_run_guarded_autosave = [](ui::KelvoranQt&) {};
    record_boxes(made->prompts, [&boxes](QMessageBox::Icon, const QString& title, const QString& text) {
        boxes << title + QStringLiteral(": ") + text;
    });
    return made;
}

struct ScaledPage
{
    QString key;
    // Scene units per metre.
    double px_per_m = 0.0;

    // A measurement of an item on this page, its points in scene units.
    Measurement shape(int id, int item, const char* typ, PointList points) const
    {
        Measurement made;
        made.id = id;
        made.item_idx = item;
        made.pdf_path = key;
        made.typ = QString::fromLatin1(typ);
        made.points = std::move(points);
        return made;
    }
    // A rectangle given in metres from the page's corner.
    PointList rect(double x, double y, double w, double h) const
    {
        const double m = px_per_m;
        return PointList{
            {x * m, y * m}, {(x + w) * m, y * m}, {(x + w) * m, (y + h) * m}, {x * m, (y + h) * m}};
    }
};

// A page with one line, added as "plan.pdf", shown and set to 1:50.
inline ScaledPage add_scaled_page(ui::KelvoranQt& win)
{
    PdfPageSpec page;
    page.content = "72 720 m 288 720 l S";
    ScaledPage made;
    made.key =
        add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("plan.pdf")).key;
    ui::pdf_view::load_pdf_page(win, made.key, 0);
    ui::scale_controller::set_scale_ratio(win, 50.0);
    made.px_per_m = scale_for(win.pdf_section()._pdf_state, made.key);
    return made;
}

// The budget tests' one-row take-off on such a page: an item "Floor" under class 21 with one area of
// 2 m x 2 m, its value measured as the take-off leaves it (a budget build reads it, never sets it).
inline void add_floor_area(ui::KelvoranQt& win)
{
    const ScaledPage page = add_scaled_page(win);
    const double m = page.px_per_m;
    Item floor = item_of("Floor", "Area", "m²");
    floor.evs_code = QStringLiteral("21");
    win.takeoff_section().items = {floor};
    Measurement area;
    area.id = 1;
    area.item_idx = 0;
    area.pdf_path = page.key;
    area.typ = QStringLiteral("Area");
    area.points = {{1 * m, 1 * m}, {3 * m, 1 * m}, {3 * m, 3 * m}, {1 * m, 3 * m}};
    win.takeoff_section().measurements = {area};
    ui::quantity_controller::_recompute_measurements_values(win);
}

} // namespace kelvoran::testing
