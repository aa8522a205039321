// The quote's pages as a reader sees them: a designed table breaks where the paper does, every row
// whole on one page, and each page of the table opens with its header, wherever the block stands.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/quotes/quote_html.h"
#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_page_plan.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/quotes/quote_print.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

using namespace kelvoran::quotes;

// Groups of priced rows; every third description wraps, so rows are cut by page breaks too.
Json quote_rows(int count)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        if (i % 12 == 0) {
            rows.push_back(Json{{"row_type", "heading"},
                                {"include", true},
                                {"code", std::to_string(i / 12 + 1)},
                                {"description", "Group " + std::to_string(i / 12 + 1)}});
            continue;
        }
        std::string description = "Work " + std::to_string(i);
        if (i % 3 == 0)
            description +=
                " with a description long enough to wrap over two lines of the table's widest column";
        rows.push_back(Json{{"row_type", "item"},
                            {"include", true},
                            {"code", std::to_string(i / 12 + 1) + "." + std::to_string(i % 12)},
                            {"description", description},
                            {"qty", 1 + i % 7},
                            {"unit", "m²"},
                            {"base_unit", 4.5 + i % 5}});
    }
    return rows;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray quote_pdf(const QString& path, const Json& settings, const Json& rows)
{
    EXPECT_EQ(write_quote_pdf(path, settings, rows, nullptr), QString());
    return read_file(path);
}

// The text lines of each page, each with its top edge, from MuPDF's text of the written PDF.
struct PageLine
{
    QString text;
    double top = 0.0;
    double bottom = 0.0;
};

std::vector<std::vector<PageLine>> page_lines(const QByteArray& pdf)
{
    const PdfDocument document = PdfDocument::open(pdf);
    std::vector<std::vector<PageLine>> pages(static_cast<std::size_t>(document.page_count()));
    for (int page = 0; page < document.page_count(); ++page) {
        for (const PdfTextBlock& block : document.page_text(page)->blocks) {
            for (const PdfTextLine& line : block.lines) {
                QString text;
                for (const PdfTextChar& c : line.chars)
                    text += QString::fromUcs4(&c.code, 1);
                pages[static_cast<std::size_t>(page)].push_back(
                    {text.simplified(), line.box.y0, line.box.y1});
            }
        }
    }
    return pages;
}

// A row's description starts its line: "Work 12" and not "Work 1".
bool shows_row(const QString& line, const QString& description)
{
    return line == description || line.startsWith(description + QLatin1Char(' '));
}

TEST(QuotePages, ADesignedTableBreaksWhereThePaperDoesAndRepeatsItsHeader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("quote.pdf"));
    // The table's first part shorter than the continuation pages, taller (a table near the top),
    // and only a sliver (a table low on the page); with text rows and with bordered cells.
    const struct
    {
        int y;
        const char* layout;
    } places[] = {{120, "text"}, {300, "table"}, {8, "text"}, {20, "table"}, {1060, "text"}};
    for (const auto& place : places) {
        for (const int count : {1, 30, 120}) {
            SCOPED_TRACE("table at " + std::to_string(place.y) + ", " + place.layout + ", " +
                         std::to_string(count) + " rows");
            Json settings = Json{{"title", "Quote for the works"},
                                 {"show_page_numbers", true},
                                 {"page_number_label", "Page {page} of {total}"},
                                 {"pdf_layout", place.layout}};
            settings["quote_blocks"] = Json::array({Json{{"type", "title"}, {"x", 48}, {"y", 4}},
                                                    Json{{"type", "table"}, {"x", 48}, {"y", place.y}}});
            const Json rows = quote_rows(count);
            const std::vector<std::vector<PageLine>> pages = page_lines(quote_pdf(path, settings, rows));
            ASSERT_FALSE(pages.empty());
            if (count == 120) {
                EXPECT_GE(pages.size(), 3u);
            }
            // Qt writes the text of a line that reaches into a page's part whole, clipped to the
            // part: a line wholly outside it is not seen, one across its edge is a row cut in two.
            const QRectF sheet = _make_quote_printer(QPrinter::PdfFormat)->pageLayout().fullRectPixels(96);
            const PageScale scale = _page_scale(sheet);
            const double table_top = _place_block(settings["quote_blocks"][1], scale).content.top();
            const double to_points = 0.75;
            std::vector<std::vector<PageLine>> seen_lines(pages.size());
            for (std::size_t page = 0; page < pages.size(); ++page) {
                const double top = (page == 0 ? table_top : scale.continuation_top) * to_points - 0.5;
                const double bottom = (sheet.height() - scale.continuation_bottom) * to_points + 0.5;
                for (const PageLine& line : pages[page]) {
                    const bool row = line.text.startsWith(QLatin1String("Work ")) ||
                                     line.text.startsWith(QLatin1String("Group ")) ||
                                     line.text == QLatin1String("Description");
                    if (!row || (line.top >= top && line.bottom <= bottom)) {
                        seen_lines[page].push_back(line);
                        continue;
                    }
                    EXPECT_TRUE(line.bottom <= top || line.top >= bottom)
                        << "page " << page + 1 << ": " << line.text.toStdString() << " cut by the edge at "
                        << (line.top < top ? top : bottom);
                }
            }
            // Every row on exactly one page.
            for (int i = 0; i < count; ++i) {
                const QString description = i % 12 == 0 ? QStringLiteral("Group %1").arg(i / 12 + 1)
                                                        : QStringLiteral("Work %1").arg(i);
                int seen = 0;
                for (const auto& lines : seen_lines)
                    seen += std::any_of(lines.begin(), lines.end(), [&](const PageLine& line) {
                        return shows_row(line.text, description);
                    });
                EXPECT_EQ(seen, 1) << description.toStdString();
            }
            // Each page that shows rows opens with the header, and only there.
            for (std::size_t page = 0; page < seen_lines.size(); ++page) {
                SCOPED_TRACE("page " + std::to_string(page + 1));
                std::vector<double> headers;
                double first_row = std::numeric_limits<double>::infinity();
                for (const PageLine& line : seen_lines[page]) {
                    if (line.text == QLatin1String("Description"))
                        headers.push_back(line.top);
                    else if (line.text.startsWith(QLatin1String("Work ")) ||
                             line.text.startsWith(QLatin1String("Group ")))
                        first_row = std::min(first_row, line.top);
                }
                if (!std::isfinite(first_row))
                    continue;
                ASSERT_EQ(headers.size(), 1u);
                EXPECT_LT(headers.front(), first_row);
            }
        }
    }
}

} // namespace
} // namespace kelvoran::ui
