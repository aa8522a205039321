// The review "Import opening schedule" on the GUI thread, offscreen: the dialog built for the types
// of a schedule (a line each, with its kind and template choices) and its lines read back at OK,
// for the 420 types of bench/opening_schedule's file and for the 10,000 of a file of 10,000 pages.
// A figure beside the import's own stall; no target is set for it.
//
//   opening_schedule_review

#include "bench_support.h"
#include "kelvoran/openings/opening_schedule_import.h"
#include "kelvoran/ui/openings/opening_schedule_review_dialog.h"

#include <QApplication>

#include <cstdio>

using namespace kelvoran;

int main(int argc, char** argv)
{
    bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("opening_schedule_review");

    ui::OpeningTemplateOptions options;
    for (int i = 0; i < 6; ++i)
        options.emplace_back(QStringLiteral("Template %1 [Window]").arg(i), Json::object());
    for (int count : {420, 10000}) {
        std::vector<OpeningSpecRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(_make_row(QStringLiteral("s.pdf"), i / 60, QStringLiteral("A-%1").arg(i),
                                     1 + i % 4, 600 + i % 900, 900 + i % 900, QStringLiteral("PVC window")));
        std::unique_ptr<ui::OpeningScheduleReviewDialog> dialog;
        const double build =
            bench::timed([&] { dialog = std::make_unique<ui::OpeningScheduleReviewDialog>(rows, options); });
        std::size_t taken = 0;
        const double read =
            bench::timed([&] { taken = schedule_rows_from_review(dialog->lines()).rows.size(); });
        const double close = bench::timed([&] { dialog.reset(); });
        std::printf(
            "%5d types: dialog built in %.0f ms, lines read back in %.1f ms (%zu rows), closed in %.0f ms\n",
            count, build, read, taken, close);
    }
    std::printf("load average after: %s\n", bench::load_average().toUtf8().constData());
    return 0;
}
