// How long one preview update per pointer move takes on a busy plan: the rubber segments, the
// rubber line, the preview polygon and the live label, for a wall, a roof, areas of 4 and 200
// points and a finish-layer wall, over a drawing with 5,000 measurement graphics. Offscreen, on
// the real window, on the first floor sample plan when it is beside the repository (a plain scene
// of the same size otherwise). Prints the median and the worst of 2,000 moves beside the 2 ms
// yardstick for the median; the worst is the desktop scheduler's as much as ours.
//
//   bench/plan_tools [samples folder]

#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

using Clock = std::chrono::steady_clock;

Item item_of(const char* name, const char* typ, const char* unit)
{
    Item item;
    item.name = QString::fromLatin1(name);
    item.typ = QString::fromLatin1(typ);
    item.unit = QString::fromLatin1(unit);
    item.height = 2.5;
    item.footprint_thickness = 0.2;
    item.pitch_deg = 30.0;
    return item;
}

PointList ring(const QPointF& centre, double radius, int n)
{
    PointList points;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        points.push_back({centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a)});
    }
    return points;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("MORVALEN_APP_DIR", home.path().toUtf8());
    QApplication app(argc, argv);

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win.show();
    QString samples =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("MORVALEN_SAMPLES_DIR");
    if (samples.isEmpty())
        samples = QStringLiteral("../shared/samples/plans");
    const QString plan = QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
    if (QFile::exists(plan)) {
        const QString key = add_pdf(win._pdf_state, plan).key;
        pdf_view::load_pdf_page(win, key, 0);
        scale_controller::set_scale_ratio(win, 48.0);
        std::printf("drawing: %s\n", qPrintable(plan));
    } else {
        win.scene->setSceneRect(0, 0, 2448, 1584);
        std::printf("drawing: synthetic (no samples at %s)\n", qPrintable(samples));
    }
    const QRectF page = win.scene->sceneRect();
    // 5,000 drawn measurements: small outlines spread over the page.
    for (int i = 0; i < 5000; ++i) {
        const QPointF at(page.left() + std::fmod(i * 37.0, page.width()),
                         page.top() + std::fmod(i * 53.0, page.height()));
        QPolygonF outline;
        for (const Point& p : ring(at, 6.0, 8))
            outline << QPointF(p.x, p.y);
        win.scene->addPolygon(outline)->setZValue(10);
    }
    Item finish = item_of("Plaster", "Wall", "m2");
    finish.wall_draw_mode = QStringLiteral("finish_layer");
    win.items = {item_of("Brick", "Wall", "m2"), item_of("Roof", "Roof", "m2"),
                 item_of("Floor", "Area", "m2"), finish};
    win.prompts.choose = [](QWidget*, const ChoiceBox&) { return 1; };

    struct Case
    {
        const char* what;
        int item;
        int points;
    };
    const Case cases[] = {{"wall (3 points)", 0, 3},
                          {"roof (5 points)", 1, 5},
                          {"area of 4 points", 2, 4},
                          {"area of 200 points", 2, 200},
                          {"finish-layer wall (3 points)", 3, 3}};
    std::printf("one preview update per move, 2,000 moves (yardstick: median under 2 ms)\n");
    for (const Case& c : cases) {
        tool_activation::activate_item_index(win, c.item);
        win._temp_points = ring(page.center(), 300.0, c.points);
        plan_previews::update_poly_preview_fill(win, std::nullopt);
        std::vector<double> times;
        times.reserve(2000);
        for (int i = 0; i < 2000; ++i) {
            const QPointF pointer = page.center() + QPointF(350.0 + (i % 50), 20.0 + (i % 37));
            const auto start = Clock::now();
            plan_previews::update_drawing_preview(win, pointer);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-30s median %.3f ms, worst %.3f ms\n", c.what, times[times.size() / 2], times.back());
    }
    return 0;
}
