#pragma once
// Window and door schedules read from the text layer of PDF files. A schedule is either a table
// whose text comes out line by line (code, quantity, sizes, description), or a drawn sheet where
// each type is an elevation with its code and its sizes written as dimension texts around it. Every
// page is read both ways, by lines and by positioned words, and keeps the reading that found more
// types. Codes follow the Estonian conventions (A-1 windows, U-1 doors, "tk" pieces) with English
// words accepted beside them. Sizes are read in millimetres and kept in metres.

#include "kelvoran/base/json_io.h"
#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/pdf/table_reader.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// One opening type of a schedule.
struct OpeningSpecRow
{
    QString code;
    // "window" or "door".
    QString kind;
    // As printed; for checking only, never a budget quantity.
    int qty = 0;
    double width_m = 0.0;
    double height_m = 0.0;
    QString description;
    // The PDF's base name, " p." and the 1-based page.
    QString source;
    // The item name proposed for the type.
    QString name;
    // A take-off template chosen in the review.
    std::optional<Json> template_payload;
};

// No-break spaces made blanks, runs of white space one blank, trimmed.
QString _clean_text(const QString& text);
// Whether the (cleaned) text is an opening code such as A-1, U12, VU-3/2 or AK_4b.
bool is_opening_code(const QString& text);

// Every 3- or 4-digit number of the text (digits may be parted by blanks: "1 200" is 1200).
std::vector<int> _numbers_mm(const QString& text);
// One size in millimetres: 3 or 4 digits from 250 to 5000 and no Latin letter or plus sign.
std::optional<int> _parse_mm_number(const QString& text);
// The (width, height) pairs written as "900 x 2100" whose sides are both sizes.
std::vector<std::pair<int, int>> _dimension_pairs(const QString& text);
// Width and height from the numbers collected after a code in a table.
std::optional<std::pair<int, int>> _dims_from_linear_numbers(const std::vector<int>& numbers);

QString _infer_kind(const QString& code, const QString& description);
QString _default_name(const OpeningSpecRow& row);
OpeningSpecRow _make_row(const QString& path, int page_index, const QString& code, int qty, int width_mm,
                         int height_mm, const QString& description);

// The table reading of one page's cleaned, non-empty lines.
std::vector<OpeningSpecRow> _parse_linear_text_page(const QStringList& lines, const QString& path,
                                                    int page_index);

// A page as the positioned reading takes it: its rectangle, its words (boxes, block, line and word
// numbers) and its text inside a rectangle, line by line. Without a text reader the lines are made
// of the words meeting the rectangle, by block and line.
struct ScheduleWordsPage
{
    PdfRect bounds;
    std::vector<PdfWord> words;
    std::function<QString(const PdfRect&)> text_in_rect;
};

// The drawn-sheet reading of one page: each code word with a width and height gives a row.
std::vector<OpeningSpecRow> _parse_positioned_page(const ScheduleWordsPage& page, const QString& path,
                                                   int page_index);

// The lines of a page's text layer, cleaned, empty ones dropped.
QStringList schedule_page_lines(const PdfPageText& text);
// The page with its words over the whole page and its text read from the structured text.
ScheduleWordsPage schedule_words_page(std::shared_ptr<const PdfPageText> text, const PdfRect& bounds);

// The pages of a schedule as the reading takes them; each may throw PdfError.
struct SchedulePdfPages
{
    int count = 0;
    std::function<PdfRect(int page_index)> bounds;
    std::function<std::shared_ptr<const PdfPageText>(int page_index)> text;
};

// The rows of the pages, one per code (the first page that has it). Each page keeps the reading, by
// lines or by positions, that found more types. A page that cannot be read throws PdfError naming it.
std::vector<OpeningSpecRow> parse_opening_spec_pages(const SchedulePdfPages& pages, const QString& path);

// The rows of one PDF held in memory, one per code (the first page that has it). PdfError when the
// document or one of its pages cannot be read; `path` names the source of the rows.
std::vector<OpeningSpecRow> parse_opening_spec_pdf_bytes(const QByteArray& bytes, const QString& path);
// The same from a file; PdfError also when the file cannot be read.
std::vector<OpeningSpecRow> parse_opening_spec_pdf(const QString& path);

struct OpeningSpecParse
{
    // All the PDFs' rows, one per code, from the first file that has it.
    std::vector<OpeningSpecRow> rows;
    // (path, error text) of every PDF that could not be read.
    std::vector<std::pair<QString, QString>> failures;
};

OpeningSpecParse _parse_opening_spec_pdfs(const QStringList& paths);

} // namespace kelvoran
