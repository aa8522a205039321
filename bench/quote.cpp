// The client quote on a 5,000-row budget (10 % group rows):
//
//  - "Create from Budget" without the budget rebuild: the rows made, the kept markups matched and
//    the table drawn offscreen (target under 200 ms);
//  - the table redrawn at 500 and at 5,000 rows (targets under 50 ms, and at most 11 times the
//    500-row figure at 5,000: heading totals come from one pass over the rows).
//
//  - printing at 500 and 5,000 rows: the flow document's HTML (target under 20 ms at 500), its
//    layout against a floor of the same table HTML laid out bare (at most 1.5 times the floor), and
//    every page painted into a PDF printer in each layout (under 500 ms at 500 rows, the median of
//    three); 5,000 rows at most 12 times the 500-row figures; beside them the flow pages drawn from
//    a laid-out document, and as their floor the same drawn with the header row not repeated;
//  - the quote workbook at 500 rows (target under 150 ms) and at 5,000 (at most 12 times that).
//
//   bench/quote

#include "bench_support.h"
#include "quote_budget.h"

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/quotes/quote_html.h"
#include "kelvoran/quotes/quote_rows.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/quotes/quote_workbook.h"
#include "kelvoran/ui/quotes/quote_print.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextDocument>

#include <cstdio>
#include <vector>

using namespace kelvoran;
using namespace kelvoran::ui;

namespace {

void report(const char* what, double ms, double target)
{
    std::printf("%-62s %9.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "   OVER");
}

} // namespace

int main(int argc, char** argv)
{
    const bench::OffscreenHome home;
    QApplication app(argc, argv);
    bench::print_header("quote");
    KelvoranQt win;
    win._run_guarded_autosave = [](KelvoranQt&) {};
    QuoteTab* tab = quote_controller::quote_tab(win);
    if (tab == nullptr) {
        std::printf("no Quote tab\n");
        return 1;
    }
    const std::vector<BudgetRow> rows5000 = bench::quote_budget(5000);
    // A quote made before, with markups typed on every fifth row, as "Create from Budget" finds it.
    Json earlier = quotes::make_quote_rows(rows5000);
    for (std::size_t i = 0; i < earlier.size(); i += 5)
        earlier[i]["material_markup_pct"] = 12.5;
    std::vector<double> creates;
    for (int run = 0; run < 5; ++run) {
        win.lists_section().quote_state["rows"] = earlier;
        creates.push_back(bench::timed([&] {
            Json made = quotes::make_quote_rows(rows5000);
            quotes::_preserve_row_settings(win.lists_section().quote_state["rows"], made);
            win.lists_section().quote_state["rows"] = std::move(made);
            quote_controller::refresh_table(win);
        }));
    }
    std::printf("quote rows %d, total %s\n", tab->quote_table->rowCount(),
                qPrintable(quotes::_money(quotes::_quote_total(win.lists_section().quote_state["rows"]))));
    report("Create from Budget, 5,000 rows, no rebuild (median of 5)", bench::median(creates), 200);

    const auto redraw = [&](int count) {
        win.lists_section().quote_state["rows"] = quotes::make_quote_rows(bench::quote_budget(count));
        quote_controller::refresh_table(win);
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run)
            runs.push_back(bench::timed([&] { quote_controller::refresh_table(win); }));
        return bench::median(runs);
    };
    const double small = redraw(500);
    report("table redraw, 500 rows (median of 5)", small, 50);
    const double large = redraw(5000);
    report("table redraw, 5,000 rows (median of 5)", large, 11 * small);
    std::printf("5,000 rows over 500 rows: %.1f times (target at most 11)\n",
                small > 0 ? large / small : 0.0);

    // Printing. Long descriptions so rows wrap; the PDF goes to the bench's own home.
    const QString pdf = QDir::home().filePath(QStringLiteral("bench-quote.pdf"));
    struct Figures
    {
        double html = 0, flow = 0, floor = 0, flow_pages = 0, canvas_pages = 0, workbook = 0;
        double drawn = 0, drawn_floor = 0;
    };
    const auto printing = [&](int count) {
        Json rows = quotes::make_quote_rows(bench::quote_budget(count));
        for (Json& row : rows)
            row["description"] = row["description"].get<std::string>() +
                                 " with a long description that wraps over more than one line of the table";
        Json settings = Json::object();
        Figures f;
        std::vector<double> runs;
        QString html;
        for (int run = 0; run < 5; ++run)
            runs.push_back(bench::timed([&] { html = quotes::_quote_html(settings, rows, nullptr); }));
        f.html = bench::median(runs);
        const QSizeF page(794, 1123);
        runs.clear();
        for (int run = 0; run < 3; ++run)
            runs.push_back(bench::timed([&] {
                quotes::QuoteTextDocument document;
                document.setHtml(html);
                document.setPageSize(page);
                (void)document.pageCount();
            }));
        f.flow = bench::median(runs);
        // The floor: the same table markup with no style rules.
        QString bare = html;
        bare.remove(QRegularExpression(QStringLiteral("<style>.*</style>"),
                                       QRegularExpression::DotMatchesEverythingOption));
        runs.clear();
        for (int run = 0; run < 3; ++run)
            runs.push_back(bench::timed([&] {
                QTextDocument document;
                document.setHtml(bare);
                document.setPageSize(page);
                (void)document.pageCount();
            }));
        f.floor = bench::median(runs);
        // The median of three at 500 rows, where one run is short enough for the machine's load to
        // sway it; one run at 5,000, after the smaller ones have warmed the fonts alike.
        const auto paint = [&](const Json& s) {
            std::vector<double> figures;
            for (int run = 0; run < (count <= 500 ? 3 : 1); ++run)
                figures.push_back(bench::timed([&] {
                    auto printer = _make_quote_printer(QPrinter::PdfFormat);
                    printer->setOutputFileName(pdf);
                    _print_quote_document(*printer, s, rows, nullptr);
                }));
            return bench::median(figures);
        };
        f.flow_pages = paint(settings);
        Json placed = settings;
        placed["quote_blocks"] =
            Json::parse(R"([{"type": "title", "x": 48, "y": 40}, {"type": "table", "x": 48, "y": 120}])");
        f.canvas_pages = paint(placed);
        // The drawing alone, from a laid-out flow document, and its floor: the same document with
        // its header row not repeated on every page. The rich-text engine visits the repeated header
        // of every page of a table for each page it draws, so that part grows with the square of the
        // pages however the pages are painted.
        const auto drawn = [&](const QString& markup) {
            auto printer = _make_quote_printer(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            const QPageLayout layout = printer->pageLayout();
            const QRectF inside = QRectF(layout.fullRectPixels(printer->resolution()))
                                      .marginsRemoved(QMarginsF(layout.marginsPixels(printer->resolution())));
            quotes::QuoteTextDocument document;
            document.setHtml(markup);
            document.setPageSize(inside.size());
            const int pages = document.pageCount();
            QPainter painter(printer.get());
            const double ms = bench::timed([&] {
                for (int i = 0; i < pages; ++i) {
                    if (i > 0)
                        printer->newPage();
                    painter.save();
                    painter.translate(inside.left(), inside.top() - i * inside.height());
                    document.drawContents(&painter,
                                          QRectF(0, i * inside.height(), inside.width(), inside.height()));
                    painter.restore();
                }
            });
            painter.end();
            return ms;
        };
        f.drawn = drawn(quotes::_quote_html(settings, rows, nullptr));
        QString unrepeated = quotes::_quote_html(settings, rows, nullptr);
        unrepeated.replace(QStringLiteral("<thead>"), QStringLiteral("<tbody>"));
        unrepeated.replace(QStringLiteral("</thead><tbody>"), QString());
        f.drawn_floor = drawn(unrepeated);
        const QString xlsx = QDir::home().filePath(QStringLiteral("bench-quote.xlsx"));
        runs.clear();
        for (int run = 0; run < 3; ++run)
            runs.push_back(
                bench::timed([&] { quotes::write_quote_workbook(xlsx, settings, rows, nullptr); }));
        f.workbook = bench::median(runs);
        QFile::remove(xlsx);
        return f;
    };
    const Figures p500 = printing(500);
    report("quote HTML, 500 rows (median of 5)", p500.html, 20);
    report("flow layout, 500 rows (median of 3)", p500.flow, 1.5 * p500.floor);
    std::printf("%-62s %9.2f ms\n", "floor: the same table laid out bare, 500 rows", p500.floor);
    report("every page painted into a PDF, flow layout, 500 rows", p500.flow_pages, 500);
    report("every page painted into a PDF, canvas layout, 500 rows", p500.canvas_pages, 500);
    std::printf("%-62s %9.2f ms\n", "  of which the pages drawn from the laid-out document", p500.drawn);
    std::printf("%-62s %9.2f ms\n", "  floor: drawn with the header row not repeated", p500.drawn_floor);
    report("quote workbook, 500 rows (median of 3)", p500.workbook, 150);
    const Figures p5000 = printing(5000);
    report("quote HTML, 5,000 rows", p5000.html, 12 * p500.html);
    report("flow layout, 5,000 rows", p5000.flow, 12 * p500.flow);
    report("every page painted into a PDF, flow layout, 5,000 rows", p5000.flow_pages, 12 * p500.flow_pages);
    report("every page painted into a PDF, canvas layout, 5,000 rows", p5000.canvas_pages,
           12 * p500.canvas_pages);
    std::printf("%-62s %9.2f ms   (%.1f times 500 rows)\n",
                "  of which the pages drawn from the laid-out document", p5000.drawn,
                p500.drawn > 0 ? p5000.drawn / p500.drawn : 0.0);
    std::printf("%-62s %9.2f ms   (%.1f times 500 rows)\n", "  floor: drawn with the header row not repeated",
                p5000.drawn_floor, p500.drawn_floor > 0 ? p5000.drawn_floor / p500.drawn_floor : 0.0);
    std::printf("5,000 rows over 500 rows painted: flow %.1f times, canvas %.1f times (target at most 12)\n",
                p500.flow_pages > 0 ? p5000.flow_pages / p500.flow_pages : 0.0,
                p500.canvas_pages > 0 ? p5000.canvas_pages / p500.canvas_pages : 0.0);
    report("quote workbook, 5,000 rows", p5000.workbook, 12 * p500.workbook);
    QFile::remove(pdf);
    return 0;
}
