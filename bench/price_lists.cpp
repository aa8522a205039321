// Price lists in and out, and the price check, on large books:
//
//  - 50,000 rows parsed from an xlsx workbook (target under 1 s), a CSV file and a JSON book
//    (under 0.3 s each);
//  - offscreen, in the real window: the whole import of the workbook and of the CSV file, file to
//    tables (under 3 s each),
//    and the export of the book as a workbook (under 2 s);
//  - "Check Prices" over 10,000 sub-components and 50,000 rules (under 1 s).
//
//   bench/price_lists [rows]

#include "bench_support.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/prices/price_list_file.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/ui/prices/price_check_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "price_check_takeoff.h"
#include "synthetic_project.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>
#include <cstdlib>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

// Appends OVER when the time is equal to the target or above it, since the comparison is strict:
// 1000.0 ms against 1000 is already over. A miss is only printed; nothing here stops the run.
void report(const char* what, double ms, double target)
{
    std::printf("%-58s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

// Takes the names from the generator the take-off also uses, so the sub-components of the last
// step can match rows of the list by name.
QString name_of(int i)
{
    return bench::price_list_name(i);
}

} // namespace

// Writes one list in three formats, times the parser on each, then drives one window through both
// imports, the export and the price check. The window's steps share its state, so their order
// matters.
int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 50000;
    // Declared before the application and the window, so it outlives both. Its directory also
    // holds the generated lists and the export.
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("price_lists");
    const QDir dir(home.dir.path());

    // The same list in the three formats: half materials, half labour.
    const QString xlsx = dir.filePath(QStringLiteral("list.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    const QString json = dir.filePath(QStringLiteral("list.json"));
    {
        // The writer, the CSV text and the JSON book live only in this block, so their memory is
        // released before any timing starts.
        WorkbookWriter writer(xlsx);
        // The CSV has no sheets to tell the two kinds apart: a material fills Price and leaves the
        // last column empty, a labour row does the reverse.
        QByteArray text = "Category;Code;Name;Unit;Price;Töö\r\n";
        Json book{{"name", "Bench"}, {"materials", Json::array()}, {"labor", Json::array()}};
        const int materials_sheet = writer.add_sheet(QStringLiteral("Materials"));
        const int labor_sheet = writer.add_sheet(QStringLiteral("Labor"));
        for (const int sheet : {materials_sheet, labor_sheet}) {
            int c = 0;
            for (const char* header : {"Category", "Code", "Name", "Unit", "Price (EUR)", "Material match"})
                writer.write_string(sheet, 0, c++, QString::fromLatin1(header));
        }
        for (int i = 0; i < rows; ++i) {
            const bool labor = i % 2 == 1;
            const int sheet = labor ? labor_sheet : materials_sheet;
            // Even i goes to materials and odd i to labour, each sheet filling without gaps below
            // its header in row 0: i = 0 and 1 both land in row 1, i = 2 and 3 in row 2.
            const int row = i / 2 + 1;
            const QString name = name_of(i);
            // Runs from 5.25 to 101.25 and repeats every 97 rows. The fraction is never zero, so
            // each CSV price carries a decimal comma.
            const double price = 5.0 + i % 97 + 0.25;
            writer.write_string(sheet, row, 0, QStringLiteral("Group %1").arg(i % 40));
            writer.write_string(sheet, row, 1, QString::number(100 + i % 900));
            writer.write_string(sheet, row, 2, name);
            writer.write_string(sheet, row, 3, QStringLiteral("m2"));
            writer.write_number(sheet, row, 4, price);
            // For i = 1 this gives Group 1;101;"Gypsum board 1 mm / GKB";m2;;6,25 with the price
            // in the last column; for i = 0 the line ends in m2;5,25; instead.
            text += (QStringLiteral("Group %1;%2;\"%3\";m2;").arg(i % 40).arg(100 + i % 900).arg(name) +
                     (labor ? QStringLiteral(";%1\r\n") : QStringLiteral("%1;\r\n"))
                         .arg(QString::number(price).replace(u'.', u',')))
                        .toUtf8();
            book[labor ? "labor" : "materials"].push_back(
                Json{{"category", "Group"}, {"match", to_utf8(name)}, {"unit", "m2"}, {"price", price}});
        }
        writer.close();
        QFile out(csv);
        out.open(QIODevice::WriteOnly);
        out.write(text);
        out.close();
        write_json_file(json, book);
    }
    std::printf("price list: %d rows\n", rows);
    std::size_t count = 0;
    for (const auto& [label, path, target] :
         {std::tuple<const char*, QString, double>{"parse_price_file, xlsx", xlsx, 1000},
          std::tuple<const char*, QString, double>{"parse_price_file, CSV (semicolons, decimal commas)", csv,
                                                   300},
          std::tuple<const char*, QString, double>{"parse_price_file, JSON book", json, 300}}) {
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            const auto start = bench::Clock::now();
            const PriceListRules rules = parse_price_file(path);
            // The clock stops before the rules are counted and destroyed, so neither is in the
            // figure.
            runs.push_back(bench::ms_since(start));
            count = rules.materials.size() + rules.labor.size();
        }
        report(label, bench::median(runs), target);
        std::printf("   (%zu rules)\n", count);
    }

    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    win._open_file_auto = [](const QString&) { return true; };
    QString next;
    win.prompts.open_file_name = [&next](QWidget*, const QString&, const QString&, const QString&) {
        return next;
    };
    win.prompts.save_file_name = [&next](QWidget*, const QString&, const QString&, const QString&) {
        return next;
    };
    // Answers each dialog at once with Rejected; a modal one would otherwise wait for input that
    // never comes offscreen.
    win.prompts.run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    {
        // The prompt stubs hold next by reference, so it must be set before each click.
        next = xlsx;
        const auto start = bench::Clock::now();
        // click() returns after directly connected slots have run, so the clock covers the
        // handler's work on this thread.
        win._price_ui->btn_pricebook_import->click();
        report("Import: workbook to the written book and both tables", bench::ms_since(start), 3000);
        std::printf("   (%zu + %zu rules, %d table rows)\n", win.price_section().material_price_rules.size(),
                    win.price_section().labor_price_rules.size(),
                    win._price_ui->_pricebook_tables.at(QStringLiteral("materials"))->rowCount() +
                        win._price_ui->_pricebook_tables.at(QStringLiteral("labor"))->rowCount());
    }
    {
        // The same list again from the CSV file: the import a user of Estonian spreadsheet settings
        // makes.
        next = csv;
        const auto start = bench::Clock::now();
        win._price_ui->btn_pricebook_import->click();
        report("Import: CSV file to the written book and both tables", bench::ms_since(start), 3000);
    }
    {
        next = dir.filePath(QStringLiteral("export.xlsx"));
        const auto start = bench::Clock::now();
        win._price_ui->btn_pricebook_export->click();
        report("Export: the book as a workbook", bench::ms_since(start), 2000);
    }
    {
        // Built outside the clock. With the default 50,000 rows, the even sub-components 0 to 9998
        // take the names of material rows, and the 5,000 odd ones are called Unpriced.
        bench::build_price_check_takeoff(win, rows);
        // Dropped before the clock starts, so the check cannot lean on a lookup left from earlier
        // steps.
        pricebook_controller::drop_price_lookup(win);
        const auto start = bench::Clock::now();
        price_check_controller::action_check_prices(win);
        report("Check Prices: 10,000 sub-components, 50,000 rules", bench::ms_since(start), 1000);
    }
    return 0;
}
