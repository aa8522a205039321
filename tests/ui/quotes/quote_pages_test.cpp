// The quote's pages as a reader sees them. However the painting saves its work, every page shows
// the same text at the same places, with the same page breaks, repeated headers, backgrounds and
// page numbers, as pages painted the straightforward way: each table laid out at its first part's
// height, then again at the continuation pages' height when it runs past that part, and each page
// drawn from that layout.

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

// The quote's pages painted the straightforward way, for a designed page with a title and one table.
void paint_reference(QPrinter& printer, const Json& settings, const Json& rows)
{
    QPainter painter;
    ASSERT_TRUE(painter.begin(&printer));
    const QRectF page = printer.pageLayout().fullRectPixels(printer.resolution());
    const PageScale scale = _page_scale(page);
    const QString family = _quote_font_family(settings);
    QFont title_font(family);
    title_font.setPointSizeF(_canvas_title_points(_quote_title_size(settings)));
    title_font.setBold(true);
    const QColor body(_settings_color(settings, "body_text", QStringLiteral("#111827")));

    QuoteTextDocument document;
    QRectF content;
    for (const Json& block : _quote_blocks(settings)) {
        const BlockPlacement placed = _place_block(block, scale);
        const QString type = json_string(block, "type");
        if (type == QLatin1String("title")) {
            _draw_wrapped_text(painter, placed.content, text_setting(settings, "title"), title_font, body,
                               placed.align);
        } else if (type == QLatin1String("table")) {
            content = placed.content;
            document.setDocumentMargin(0);
            document.setHtml(_quote_table_fragment(settings, rows, _designer_table_width(settings)));
            document.setTextWidth(content.width());
        } else {
            ADD_FAILURE() << "no reference for a " << type.toStdString() << " block";
        }
    }
    ASSERT_FALSE(content.isEmpty());
    const double F = std::max(14.0, page.bottom() - content.top() - scale.continuation_bottom);
    const double C = std::max(14.0, page.height() - scale.continuation_top - scale.continuation_bottom);
    const auto height_at = [&](double height) {
        document.setPageSize(QSizeF(content.width(), height));
        return document.documentLayout()->documentSize().height();
    };
    int pages = 1;
    if (const double H = height_at(F); H > F) {
        const double rest = height_at(C);
        pages = static_cast<int>(std::max(std::ceil(F / C), std::ceil(rest / C)));
        if (F < C)
            pages = std::max(pages, 1 + static_cast<int>(std::ceil(std::max(0.0, rest - F) / C)));
    }
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        const double top = i == 0 ? content.top() : page.top() + scale.continuation_top;
        const double height = i == 0 ? F : C;
        const double offset = i == 0 ? 0.0 : F + (i - 1) * C;
        painter.save();
        painter.translate(content.left(), top - offset);
        document.drawContents(&painter, QRectF(0, offset, content.width(), height));
        painter.restore();
        _draw_quote_page_number(painter, page, settings, family, i + 1, pages);
    }
    painter.end();
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reference_pdf(const QString& path, const Json& settings, const Json& rows)
{
    std::unique_ptr<QPrinter> printer = _make_quote_printer(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    paint_reference(*printer, settings, rows);
    return read_file(path);
}

QByteArray quote_pdf(const QString& path, const Json& settings, const Json& rows)
{
    EXPECT_EQ(write_quote_pdf(path, settings, rows, nullptr), QString());
    return read_file(path);
}

// Every character with its box, page by page, and each page drawn small: the text, its places and
// the fills and lines under it.
void expect_same_pages(const QByteArray& expected_bytes, const QByteArray& actual_bytes)
{
    const PdfDocument expected = PdfDocument::open(expected_bytes);
    const PdfDocument actual = PdfDocument::open(actual_bytes);
    ASSERT_EQ(actual.page_count(), expected.page_count());
    for (int page = 0; page < expected.page_count(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        std::vector<PdfTextChar> want;
        std::vector<PdfTextChar> got;
        for (const PdfTextBlock& block : expected.page_text(page)->blocks)
            for (const PdfTextLine& line : block.lines)
                want.insert(want.end(), line.chars.begin(), line.chars.end());
        for (const PdfTextBlock& block : actual.page_text(page)->blocks)
            for (const PdfTextLine& line : block.lines)
                got.insert(got.end(), line.chars.begin(), line.chars.end());
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].code, want[i].code) << "character " << i;
            EXPECT_EQ(got[i].box, want[i].box) << "character " << i;
        }
        EXPECT_TRUE(actual.render(page, 0.5).image == expected.render(page, 0.5).image);
    }
}

int page_count(const QByteArray& pdf)
{
    return PdfDocument::open(pdf).page_count();
}

TEST(QuotePages, ADesignedTableShowsThePagesOfItsStraightforwardLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString expected_path = dir.filePath(QStringLiteral("expected.pdf"));
    const QString actual_path = dir.filePath(QStringLiteral("actual.pdf"));
    // The table's first part shorter than the continuation pages, taller (a table near the top),
    // and only a sliver (a table low on the page); with text rows and with bordered cells.
    const struct
    {
        int y;
        const char* layout;
    } places[] = {{120, "text"}, {300, "table"}, {8, "text"}, {20, "table"}, {1060, "text"}};
    for (const auto& place : places) {
        SCOPED_TRACE("table at " + std::to_string(place.y) + ", " + place.layout);
        Json settings = Json{{"title", "Quote for the works"},
                             {"show_page_numbers", true},
                             {"page_number_label", "Page {page} of {total}"},
                             {"pdf_layout", place.layout}};
        settings["quote_blocks"] = Json::array({Json{{"type", "title"}, {"x", 48}, {"y", 4}},
                                                Json{{"type", "table"}, {"x", 48}, {"y", place.y}}});
        // The fewest rows that run past the first part, found on the straightforward pages: the
        // pages just either side of that break are where a shortcut would show. A first part too
        // short for the header runs on at once.
        std::vector<int> counts{0, 1, 120};
        int fits = -1;
        int runs_on = 0;
        if (page_count(reference_pdf(expected_path, settings, quote_rows(0))) == 1) {
            fits = 0;
            runs_on = 120;
            ASSERT_GT(page_count(reference_pdf(expected_path, settings, quote_rows(runs_on))), 2);
            while (runs_on - fits > 1) {
                const int middle = (fits + runs_on) / 2;
                (page_count(reference_pdf(expected_path, settings, quote_rows(middle))) > 1 ? runs_on
                                                                                            : fits) = middle;
            }
            counts = {std::max(0, fits - 1), fits, runs_on, runs_on + 1, 120};
        }
        for (const int count : counts) {
            SCOPED_TRACE(std::to_string(count) + " rows");
            const Json rows = quote_rows(count);
            const QByteArray expected = reference_pdf(expected_path, settings, rows);
            expect_same_pages(expected, quote_pdf(actual_path, settings, rows));
            if (count == fits) {
                EXPECT_EQ(page_count(expected), 1);
            }
            if (count == runs_on) {
                EXPECT_EQ(page_count(expected), 2) << "the row that runs past the first part";
            }
        }
    }
}

} // namespace
} // namespace kelvoran::ui
