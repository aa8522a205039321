// What "Import returned Excel" costs for a returned workbook of 5,000 priced rows (the request
// layout with a title row, unit prices and stored totals, one row in twenty with a description the
// supplier changed): the workbook read (its selected tab only), the header search, the lines, and
// the rows the supplier added taken into a package of the 5,000 requested rows with their group rows
// named anew. Yardstick 300 ms for the whole import. Prints medians.
//
// Run from the build folder: bench/offer_import [rows] [runs]

#include "kelvoran/base/workbook.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/procurement/offer_reading.h"
#include "bench_support.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kelvoran;

namespace {

QString code_of(int i)
{
    const int group = 100 + (i * 7) % 900;
    return QString::number(group) + QString::number(1000000 + i).right(7);
}

QString description_of(int i, bool changed)
{
    return QStringLiteral("Line %1 of the request%2").arg(i).arg(changed ? QStringLiteral(" (alternative)") : QString());
}

void write_returned_workbook(const QString& path, int count)
{
    WorkbookWriter writer(path);
    const int cover = writer.add_sheet(QStringLiteral("Cover"));
    writer.write_string(cover, 0, 0, QStringLiteral("Offer"));
    const int sheet = writer.add_sheet(QStringLiteral("Codes"));
    writer.write_string(sheet, 0, 0, QStringLiteral("Returned offer"));
    const QStringList headers = {"Code", "Description", "Qty", "Unit", "Material unit", "Labor unit", "Material (EUR)",
                                 "Labor (EUR)", "Total (EUR)", "Comment"};
    for (int c = 0; c < headers.size(); ++c)
        writer.write_string(sheet, 1, c, headers[c]);
    for (int i = 0; i < count; ++i) {
        const int r = i + 2;
        const double qty = 10.0 + i % 50;
        const double material = 5.0 + i % 13;
        const double labor = 2.0 + i % 7;
        writer.write_string(sheet, r, 0, code_of(i));
        writer.write_string(sheet, r, 1, description_of(i, i % 20 == 0));
        writer.write_number(sheet, r, 2, qty);
        writer.write_string(sheet, r, 3, QStringLiteral("m2"));
        writer.write_number(sheet, r, 4, material);
        writer.write_number(sheet, r, 5, labor);
        writer.write_formula(sheet, r, 6, QStringLiteral("C%1*E%1").arg(r + 1), {}, qty * material);
        writer.write_formula(sheet, r, 7, QStringLiteral("C%1*F%1").arg(r + 1), {}, qty * labor);
        writer.write_formula(sheet, r, 8, QStringLiteral("G%1+H%1").arg(r + 1), {}, qty * (material + labor));
        if (i % 10 == 0)
            writer.write_string(sheet, r, 9, QStringLiteral("delivery in 3 weeks"));
    }
    writer.activate(sheet);
    writer.close();
}

Json package_of(int count)
{
    procurement::JsonRows rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QString code = code_of(i);
        const QString description = description_of(i, false);
        rows.push_back(Json{{"key", procurement::_row_key(code, description, QStringLiteral("m2")).toStdString()},
                            {"code", code.toStdString()},
                            {"description", description.toStdString()},
                            {"qty", 10.0 + i % 50},
                            {"unit", "m2"},
                            {"row_type", "leaf"}});
    }
    Json package = Json::object();
    package["rows"] = procurement::_with_group_rows(rows, procurement::GroupNames{});
    return package;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    bench::print_header("offer_import");

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("returned.xlsx"));
    write_returned_workbook(path, count);
    const Json base = package_of(count);
    std::vector<double> read_ms, lines_ms, rows_ms, total_ms;
    std::size_t lines_read = 0;
    int added = 0;
    for (int i = 0; i < runs; ++i) {
        Json package = base;
        Json lines;
        total_ms.push_back(bench::timed([&] {
            Workbook workbook;
            read_ms.push_back(bench::timed([&] {
                workbook = read_workbook(path, procurement::offer_workbook_limits(), WorkbookSheets::ActiveOnly);
            }));
            lines_ms.push_back(bench::timed([&] { lines = procurement::read_offer_lines_from_sheet(*workbook.active()); }));
            rows_ms.push_back(bench::timed([&] {
                added = procurement::_add_unmatched_offer_rows_to_package(package, lines, QStringLiteral("Acme"), nullptr);
            }));
        }));
        lines_read = lines.size();
        // The same path as the import takes it, in one call, must give the same lines.
        if (i == 0 && procurement::_read_offer_lines(path) != lines) {
            std::fprintf(stderr, "the reader's two ways disagree\n");
            return 1;
        }
    }
    std::printf("workbook of %d rows read (selected tab only): %.1f ms\n", count, bench::median(read_ms));
    std::printf("header search and %zu lines: %.1f ms\n", lines_read, bench::median(lines_ms));
    std::printf("%d supplier rows into a package of %d rows, groups anew: %.1f ms\n", added, count,
                bench::median(rows_ms));
    std::printf("whole import of %d rows: %.1f ms (yardstick 300)\n", count, bench::median(total_ms));
    return (lines_read == static_cast<std::size_t>(count) && added == count / 20) ? 0 : 1;
}
