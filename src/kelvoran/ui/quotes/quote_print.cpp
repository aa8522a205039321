/*
 * Paints a quote page by page onto a QPrinter. _print_quote_document opens the painter and chooses
 * the way: paint_canvas on the whole sheet when the settings hold positioned blocks, otherwise
 * paint_flow inside the margins. Both share the text and page-number helpers, and both settle the
 * page total before the first number is drawn. Progress is asked before the layout and again after
 * pages, and each caller wraps it to remember a refusal. write_quote_pdf runs the same painting
 * into a temporary file, checks it and only then moves it over the target.
 */
#include "kelvoran/ui/quotes/quote_print.h"

#include "kelvoran/quotes/quote_html.h"
#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_page_plan.h"
#include "kelvoran/quotes/quote_state.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QSaveFile>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace kelvoran::ui {

using namespace kelvoran::quotes;

namespace {

// The words are matched exactly; an empty or unknown one falls back to left.
Qt::Alignment horizontal(const QString& align)
{
    if (align == QLatin1String("right"))
        return Qt::AlignRight;
    if (align == QLatin1String("center"))
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

void draw_page_number(QPainter& painter, const QRectF& page, const Json& settings, const QString& family,
                      int number, int total)
{
    const std::optional<QString> label = _page_number_text(settings, number, total);
    if (!label)
        return;
    QFont font(family);
    font.setPointSizeF(8.0);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#555555")));
    // The strip starts 18 units above the bottom edge and is 14 high, so on a page ending at 1123
    // the number is centred between 1105 and 1119.
    painter.drawText(QRectF(page.left(), page.bottom() - 18.0, page.width(), 14.0), Qt::AlignCenter, *label);
    painter.restore();
}

// A logo that yields no image leaves its place blank, and the rest of the page is still painted.
void draw_logo(QPainter& painter, const QRectF& rect, const Json& logo, const QString& align)
{
    const QString data = logo.is_object() ? json_string(logo, "data") : QString();
    if (data.isEmpty())
        return;
    const auto bytes = QByteArray::fromBase64Encoding(data.toLatin1());
    if (!bytes)
        return;
    QImage image;
    if (!image.loadFromData(*bytes) || image.isNull())
        return;
    // Fits the image inside the rectangle, enlarging small ones too. A 400 x 100 image in a 200 x
    // 100 rectangle becomes 200 x 50 and is set 25 down to stay centred.
    const QSizeF size = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    double x = rect.left();
    if (align == QLatin1String("right"))
        x = rect.right() - size.width();
    else if (align == QLatin1String("center"))
        x = rect.left() + (rect.width() - size.width()) / 2.0;
    const double y = rect.top() + (rect.height() - size.height()) / 2.0;
    // Scaled once here, so a huge image is not resampled again by every draw.
    const QImage scaled = image.scaled(std::max(1, qRound(size.width())), std::max(1, qRound(size.height())),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(QPointF(x, y), scaled);
}

struct TableJob
{
    // Held by pointer because a QTextDocument can be neither copied nor moved, while the job
    // itself is moved into the vector.
    std::unique_ptr<QuoteTextDocument> document;
    QRectF content;
    TablePlan plan;
};

// A first part taller than this holds any header a quote table has.
constexpr double kMeasureHeaderBelow = 240.0;

// Reports a painted page; false once the caller wants no more.
bool report(const QuotePrintProgress& progress, int done, int total)
{
    return !progress || progress(done, total);
}

// The document opens with the empty block before its table: the lead is that block's top margin
// above its own.
void set_first_margin(QTextDocument& document, double margin)
{
    QTextCursor start(&document);
    QTextBlockFormat format = start.blockFormat();
    if (format.topMargin() == margin)
        return;
    format.setTopMargin(margin);
    start.setBlockFormat(format);
}

// The height of a table's header row as laid out at a page height, or 0 without a table.
double header_height(QTextDocument& document, double own_margin, double width, double page_height)
{
    // Measured without any lead. The document keeps this margin and page size afterwards, so
    // whoever lays it out next has to set both again.
    set_first_margin(document, own_margin);
    document.setPageSize(QSizeF(width, page_height));
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (QTextFrame* child : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(child);
        if (table == nullptr)
            continue;
        const QRectF frame = layout->frameBoundingRect(table);
        // Without a second row there is nothing to measure down to, so the whole table counts as
        // header.
        if (table->rows() < 2)
            return frame.height();
        // Runs from the table's top to the first text of the second row, so borders and the
        // padding above that text are included.
        return layout->blockBoundingRect(table->cellAt(1, 0).firstCursorPosition().block()).top() -
               frame.top();
    }
    return 0.0;
}

// Works in two passes. The first paints the plain blocks, all on page one, and only lays out and
// plans the tables; the second paints the tables and adds pages. Numbers can then show the full
// total, and tables lie over the other blocks on page one.
int paint_canvas(QPrinter& printer, QPainter& painter, const QRectF& page, const Json& settings,
                 const Json& rows, const Json& logo, const QuotePrintProgress& progress)
{
    if (!report(progress, 0, 0))
        return 0;
    const PageScale scale = _page_scale(page);
    const QString family = _quote_font_family(settings);
    QFont text_font(family);
    text_font.setPointSizeF(_canvas_text_points(_quote_text_size(settings)));
    QFont title_font(family);
    title_font.setPointSizeF(_canvas_title_points(_quote_title_size(settings)));
    title_font.setBold(true);
    const QColor body = QColor(_settings_color(settings, "body_text", QStringLiteral("#111827")));

    std::vector<TableJob> jobs;
    for (const Json& block : _quote_blocks(settings)) {
        const BlockPlacement placed = _place_block(block, scale);
        const QString type = json_string(block, "type");
        const QRectF& content = placed.content;
        if (type == QLatin1String("title")) {
            _draw_wrapped_text(painter, content, text_setting(settings, "title"), title_font, body,
                               placed.align);
        } else if (type == QLatin1String("meta")) {
            const QString text = QStringLiteral("Client: %1\nOffer no: %2\nDate: %3")
                                     .arg(text_setting(settings, "client"),
                                          text_setting(settings, "offer_no"), text_setting(settings, "date"));
            _draw_wrapped_text(painter, content, text, text_font, body, placed.align);
        } else if (type == QLatin1String("header_note") || type == QLatin1String("notes") ||
                   type == QLatin1String("footer_note")) {
            // For these three blocks the type is also the settings key that holds the text.
            _draw_wrapped_text(painter, content, text_setting(settings, to_utf8(type)), text_font, body,
                               placed.align);
        } else if (type == QLatin1String("free_text")) {
            _draw_wrapped_text(painter, content, json_string(block, "text"), text_font, body, placed.align);
        } else if (type == QLatin1String("two_col_text")) {
            // A width of 212 at scale 1 gives a gap of 12 and two columns of 100, the right one
            // starting 112 in. The lower bound of 1 keeps a very narrow block from getting a
            // negative width.
            const double gap = 12.0 * scale.sx;
            const double half = std::max(1.0, content.width() / 2.0 - gap / 2.0);
            const QRectF left(content.left(), content.top(), half, content.height());
            const QRectF right(left.right() + gap, content.top(), half, content.height());
            _draw_wrapped_text(painter, left, json_string(block, "left_text"), text_font, body,
                               QStringLiteral("left"));
            _draw_wrapped_text(painter, right, json_string(block, "right_text"), text_font, body,
                               QStringLiteral("right"));
        } else if (type == QLatin1String("logo")) {
            draw_logo(painter, placed.rect, logo, placed.align);
        } else if (type == QLatin1String("table")) {
            TableJob job;
            job.document = std::make_unique<QuoteTextDocument>();
            job.document->setDocumentMargin(0);
            job.document->setHtml(_quote_table_fragment(settings, rows, _designer_table_width(settings)));
            job.document->setTextWidth(content.width());
            job.content = content;
            QTextDocument* document = job.document.get();
            // Read before any measuring changes it, so each lead is added to the original margin
            // and not to the previous sum: with an own margin of 4, a lead of 10 gives 14 and a
            // following lead of 0 gives 4 again.
            const double own_margin = QTextCursor(document).blockFormat().topMargin();
            // Only a table placed low on the page can have a first part its header does not fit.
            const double continuation = page.height() - scale.continuation_top - scale.continuation_bottom;
            // With a page bottom of 1123, a table top of 900 and 40 kept free below, 183 is left.
            // That is under 240, so the header is measured; with more room the extra layout is
            // skipped.
            const double min_first =
                page.bottom() - content.top() - scale.continuation_bottom < kMeasureHeaderBelow
                    ? header_height(*document, own_margin, content.width(), continuation)
                    : 0.0;
            // The planner tries layouts through this callback, which sets page height and lead
            // together and returns the resulting document height. Drawing later uses the layout
            // the last call left behind, so the document must not be resized after planning.
            job.plan = _plan_table_pages(
                content.top(), scale,
                [document, own_margin, &content](double height, double lead) {
                    document->setPageSize(QSizeF(content.width(), height));
                    set_first_margin(*document, own_margin + lead);
                    return document->documentLayout()->documentSize().height();
                },
                min_first);
            jobs.push_back(std::move(job));
        }
    }

    // Each table after the first starts on a new page, so the parts simply add up: tables of 2 and
    // 3 parts make 5 pages.
    int total = 0;
    for (const TableJob& job : jobs)
        total += static_cast<int>(job.plan.pages.size());
    total = std::max(1, total);
    int current = 1;
    bool first = true;
    for (const TableJob& job : jobs) {
        for (const TablePage& part : job.plan.pages) {
            if (!first) {
                printer.newPage();
                ++current;
            }
            first = false;
            painter.save();
            // Moves the part's slice of the document to its place on paper. With a top of 50 and
            // an offset of 900 the shift is -850, so document height 900 lands at 50.
            painter.translate(job.content.left(), part.top - part.offset);
            // A part of no height shows nothing (an empty clip would draw the whole document).
            if (part.height > 0.0)
                job.document->drawContents(&painter,
                                           QRectF(0, part.offset, job.content.width(), part.height));
            painter.restore();
            draw_page_number(painter, page, settings, family, current, total);
            if (!report(progress, current, total))
                return current;
        }
    }
    // The loop above numbers pages only for table parts, so a quote without tables gets its single
    // number here.
    if (jobs.empty())
        draw_page_number(painter, page, settings, family, 1, 1);
    return total;
}

int paint_flow(QPrinter& printer, QPainter& painter, const QRectF& page, const Json& settings,
               const Json& rows, const Json& logo, const QuotePrintProgress& progress)
{
    if (!report(progress, 0, 0))
        return 0;
    QuoteTextDocument document;
    document.setHtml(_quote_html(settings, rows, logo));
    // Has to come before pageCount, since the page size is what breaks the document into pages.
    document.setPageSize(page.size());
    const int pages = std::max(1, document.pageCount());
    const QString family = _quote_font_family(settings);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        painter.save();
        // Page i shows the slice starting at i times the page height. For i = 2, a height of 1000
        // and a top of 57, the shift is -1943, so document height 2000 lands at 57; the rectangle
        // passed to drawContents keeps neighbouring pages out.
        painter.translate(page.left(), page.top() - i * page.height());
        document.drawContents(&painter, QRectF(0, i * page.height(), page.width(), page.height()));
        painter.restore();
        draw_page_number(painter, page, settings, family, i + 1, pages);
        if (!report(progress, i + 1, pages))
            return i + 1;
    }
    return pages;
}

} // namespace

std::unique_ptr<QPrinter> _make_quote_printer(QPrinter::OutputFormat format)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    if (format != QPrinter::NativeFormat)
        printer->setOutputFormat(format);
    // Fixes the unit for all painting, whatever the screen's own resolution: A4 becomes about 794
    // x 1123 pixels, and the 15 mm margins below about 57.
    printer->setResolution(96);
    printer->setPageSize(QPageSize(QPageSize::A4));
    // The designer places its blocks on the whole sheet; the flowing quote keeps to the margins
    // printers leave (a print dialog may set others).
    printer->setFullPage(true);
    printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    return printer;
}

void _draw_wrapped_text(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                        const QColor& color, const QString& align)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, static_cast<int>(horizontal(align) | Qt::AlignTop | Qt::TextWordWrap), text);
    painter.restore();
}

int _print_quote_document(QPrinter& printer, const Json& settings, const Json& rows, const Json& logo,
                          const QuotePrintProgress& progress)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const QPageLayout layout = printer.pageLayout();
    // Taken from the printer's current layout and not from constants, so paper and margins chosen
    // in a print dialog take effect.
    const QRectF page = layout.fullRectPixels(printer.resolution());
    const QRectF inside = QRectF(page).marginsRemoved(QMarginsF(layout.marginsPixels(printer.resolution())));
    bool stopped = false;
    // Painting returns right after a refusal, so the flag still holds that last answer when the
    // job is ended below.
    const QuotePrintProgress watch = [&progress, &stopped](int done, int total) {
        stopped = progress && !progress(done, total);
        return !stopped;
    };
    int pages = 0;
    try {
        pages = _has_positioned_quote_blocks(settings)
                    ? paint_canvas(printer, painter, page, settings, rows, logo, watch)
                    : paint_flow(printer, painter, inside, settings, rows, logo, watch);
    } catch (...) {
        // Aborted before the painter ends, because ending it would complete the job; the caller
        // still gets the exception.
        printer.abort();
        painter.end();
        throw;
    }
    // A stopped print job is dropped where the printer's engine can drop it, not sent half done.
    if (stopped)
        printer.abort();
    painter.end();
    return pages;
}

QString write_quote_pdf(const QString& path, const Json& settings, const Json& rows, const Json& logo,
                        const QuotePrintProgress& progress)
{
    std::unique_ptr<QPrinter> printer = _make_quote_printer(QPrinter::PdfFormat);
    return write_quote_pdf(*printer, path, settings, rows, logo, progress);
}

QString write_quote_pdf(QPrinter& printer, const QString& path, const Json& settings, const Json& rows,
                        const Json& logo, const QuotePrintProgress& progress)
{
    // Lies in the target's own folder, so the final rename stays on one file system. A leftover
    // from an earlier run is removed first, or the check after painting could take it for this
    // run's output.
    const QString temporary = path + QStringLiteral(".tmp");
    QFile::remove(temporary);
    {
        // The page count cannot reveal a cancel: stopping after page 2 of 5 returns 2, just like a
        // finished two-page quote.
        bool stopped = false;
        const QuotePrintProgress watch = [&progress, &stopped](int done, int total) {
            stopped = progress && !progress(done, total);
            return !stopped;
        };
        printer.setOutputFileName(temporary);
        // The painter's end closes the file, stopped or not.
        const int pages = _print_quote_document(printer, settings, rows, logo, watch);
        // Tested before the page count, since a refusal at the opening (0, 0) report also returns
        // 0 pages and would otherwise be reported as a write error.
        if (stopped) {
            QFile::remove(temporary);
            return QStringLiteral("Saving was cancelled.");
        }
        if (pages == 0) {
            QFile::remove(temporary);
            return QStringLiteral("Cannot write %1").arg(path);
        }
    }
    QFile written(temporary);
    // Painted pages do not prove that anything reached the disk, so the file itself must exist and
    // hold data before it may replace the target.
    if (!written.exists() || written.size() == 0) {
        QFile::remove(temporary);
        return QStringLiteral("Cannot write %1").arg(path);
    }
    if (QFileInfo(path).isDir()) {
        QFile::remove(temporary);
        return QStringLiteral("%1 is a folder").arg(path);
    }
    // Renamed over the target in one step: the earlier file stays whole until the new one is there.
    std::error_code error;
    // The UTF-16 conversion lets the path class choose the platform's own encoding, so names
    // outside ASCII survive. With the error code passed in, a failed rename is reported as text
    // and the target keeps its earlier content.
    std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), error);
    if (error) {
        QFile::remove(temporary);
        return QString::fromStdString(error.message());
    }
    return {};
}

} // namespace kelvoran::ui
