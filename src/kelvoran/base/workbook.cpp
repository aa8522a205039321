/*
 * Writes .xlsx workbooks through libxlsxwriter and reads them back through libzip and Qt's XML
 * reader, with failures of both directions thrown as WorkbookError and sorted by Kind. The writer
 * gathers sheets, formats and image bytes in memory; close() writes them to a temporary file
 * beside the target, syncs it and renames it over the target, while discard() drops everything.
 * Reading goes from the package relationships to the workbook part, then to the shared strings,
 * and last to the sheets whose cells point into those strings. Rows and cells come out sorted,
 * which the lookups in Sheet rely on.
 */
#include "kelvoran/base/workbook.h"

#include "kelvoran/base/text_format.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace kelvoran {

using Kind = WorkbookError::Kind;

// The text is held as UTF-8 in std::runtime_error, so what() works for plain C++ handlers and
// message() decodes the same bytes back.
WorkbookError::WorkbookError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , kind_(kind)
{
}

QString WorkbookError::message() const
{
    return QString::fromUtf8(what());
}

// =============================================================================================
// Writing

namespace {

QString lxw_text(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// Positions count from zero. This check has to come before the casts to lxw_row_t and lxw_col_t:
// both are unsigned and the column type has 16 bits, so column 65536 would turn into column 0 and
// -1 into a huge number.
void check_cell(int row, int col)
{
    if (row < 0 || row >= kMaxWorkbookRows || col < 0 || col >= kMaxWorkbookColumns)
        throw WorkbookError(
            Kind::InvalidUse,
            QStringLiteral("Cell (row %1, column %2) lies outside a worksheet").arg(row).arg(col));
}

// Both corners belong to the range, so equal corners describe one cell and pass.
void check_range(int first_row, int first_col, int last_row, int last_col)
{
    check_cell(first_row, first_col);
    check_cell(last_row, last_col);
    if (first_row > last_row || first_col > last_col)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("Cell range ends before it starts"));
}

// Excel cannot hold NaN or an infinity; libxlsxwriter would write them as text that breaks the file.
void check_finite(double value)
{
    if (!std::isfinite(value))
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("A workbook cell cannot hold %1")
                                                  .arg(QString::fromStdString(format_general_std(value))));
}

// Turns a libxlsxwriter code into an exception. Only a lack of memory counts as a failed write;
// other codes are put down to the arguments the caller gave.
void check_result(lxw_error error, const char* what)
{
    if (error != LXW_NO_ERROR)
        throw WorkbookError(error == LXW_ERROR_MEMORY_MALLOC_FAILED ? Kind::WriteFailed : Kind::InvalidUse,
                            QStringLiteral("%1: %2").arg(QString::fromUtf8(what), lxw_text(error)));
}

uint8_t lxw_border(CellBorder border)
{
    // There is no default case, so a compiler can warn when a new CellBorder value is not mapped
    // here. The return after the switch serves only values outside the enumeration.
    switch (border) {
    case CellBorder::None:
        return LXW_BORDER_NONE;
    case CellBorder::Thin:
        return LXW_BORDER_THIN;
    case CellBorder::Medium:
        return LXW_BORDER_MEDIUM;
    case CellBorder::Thick:
        return LXW_BORDER_THICK;
    }
    return LXW_BORDER_NONE;
}

uint8_t lxw_align(CellAlign align)
{
    // Horizontal alignment only; format_for sets the vertical one through separate calls.
    switch (align) {
    case CellAlign::General:
        return LXW_ALIGN_NONE;
    case CellAlign::Left:
        return LXW_ALIGN_LEFT;
    case CellAlign::Center:
        return LXW_ALIGN_CENTER;
    case CellAlign::Right:
        return LXW_ALIGN_RIGHT;
    }
    return LXW_ALIGN_NONE;
}

// 0, or the errno of the failure.
int sync_file(const QString& path)
{
    // A read-only descriptor is enough, because fsync flushes the data of the file and not just
    // what this descriptor wrote. O_CLOEXEC keeps the descriptor out of any program started
    // meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is taken before ::close, which may overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

// Separates a target that is locked or protected, where the user can close the other program or
// choose another place, from other failures such as a full disk (ENOSPC), which fall to the
// default.
WorkbookError::Kind workbook_write_error_kind(int error_number)
{
    switch (error_number) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
        return WorkbookError::Kind::WriteRefused;
    default:
        return WorkbookError::Kind::WriteFailed;
    }
}

// True when the format asks for nothing, in which case format_for hands libxlsxwriter a null
// format. A field added to CellFormat belongs here, in the FormatKey and among the setters of
// format_for; if it were missing here, a cell using only that field would lose its formatting.
bool CellFormat::is_default() const
{
    return !bold && !italic && !wrap && align == CellAlign::General && number_format.isEmpty() && !fill &&
           border == CellBorder::None && !border_color && !font_color && !vertical_center && font_name.isEmpty() &&
           font_size <= 0.0 && !vertical_top;
}

// Remembers how many exceptions are in flight, for the destructor to compare with. The argument is
// put into the suffix alone and not into the joined path, so a target name that contains "%1"
// stays as it is.
WorkbookWriter::WorkbookWriter(const QString& path)
    : path_(path)
    , uncaught_at_start_(std::uncaught_exceptions())
{
    if (path.isEmpty())
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("No file name given for the workbook"));
    // A unique name, so two exports to one target cannot write into each other's temporary file.
    temp_path_ =
        path + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
    // With constant_memory off, libxlsxwriter keeps the sheets in memory and cells may be written
    // in any order. Turned on, it would flush each row when a later one begins, and callers could
    // not go back to an earlier row.
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_FALSE;
    workbook_ = workbook_new_opt(QFile::encodeName(temp_path_).constData(), &options);
    if (!workbook_)
        throw WorkbookError(Kind::WriteFailed,
                            QStringLiteral("Could not start the workbook %1: out of memory").arg(path));
}

// A workbook still open here is closed on the normal path and thrown away while an exception
// unwinds, so a half-filled workbook does not replace the target.
WorkbookWriter::~WorkbookWriter()
{
    if (!workbook_)
        return;
    // Compared with the count at construction and not with zero: a writer created during an
    // unwinding starts at 1, and a count of 1 at its end still means that its own work went well.
    if (std::uncaught_exceptions() > uncaught_at_start_) {
        discard();
        return;
    }
    try {
        close();
    } catch (...) {
        // A destructor cannot report; callers that care call close() themselves.
    }
}

// The gate that the cell and layout methods pass through first. Once close() or discard() has run,
// the worksheet pointers are freed, so a null workbook_ has to be caught before sheets_ is used.
lxw_worksheet* WorkbookWriter::sheet_at(int sheet) const
{
    if (!workbook_)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("The workbook %1 is already closed").arg(path_));
    if (sheet < 0 || sheet >= static_cast<int>(sheets_.size()))
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("The workbook has no sheet %1").arg(sheet));
    return sheets_[static_cast<std::size_t>(sheet)];
}

namespace {

// -1 cannot be a colour, so "no colour" and black (0) get different keys. The alpha byte is masked
// off, and colours that differ only in alpha share one format.
std::int64_t rgb_key(const std::optional<QRgb>& color)
{
    return color ? static_cast<std::int64_t>(*color & 0xFFFFFFu) : std::int64_t{-1};
}

} // namespace

// Returns the libxlsxwriter format for these settings, creating it at first use and sharing it
// among the cells that ask for the same. The workbook owns the formats, so the pointers in
// formats_ die with it. Callers run sheet_at first, which makes sure that workbook_ is open.
lxw_format* WorkbookWriter::format_for(const CellFormat& format)
{
    if (format.is_default())
        return nullptr;
    const std::string number_format = format.number_format.toStdString();
    const std::string font_name = format.font_name.toStdString();
    // NaN, infinity, zero and negative sizes all become 0, meaning the library's own size. A NaN
    // in the key would also spoil the lookup, since it does not even equal itself.
    const double font_size = std::isfinite(format.font_size) && format.font_size > 0.0 ? format.font_size : 0.0;
    const FormatKey key{format.bold,
                        format.italic,
                        format.wrap,
                        static_cast<int>(format.align),
                        number_format,
                        rgb_key(format.fill),
                        static_cast<int>(format.border),
                        rgb_key(format.border_color),
                        rgb_key(format.font_color),
                        format.vertical_center,
                        font_name,
                        font_size,
                        format.vertical_top};
    // Without this reuse each formatted cell would add a format object of its own to the workbook.
    if (const auto it = formats_.find(key); it != formats_.end())
        return it->second;
    lxw_format* lxw = workbook_add_format(workbook_);
    if (!lxw)
        throw WorkbookError(Kind::WriteFailed, QStringLiteral("Could not add a cell format: out of memory"));
    if (format.bold)
        format_set_bold(lxw);
    if (format.italic)
        format_set_italic(lxw);
    if (format.wrap)
        format_set_text_wrap(lxw);
    if (format.align != CellAlign::General)
        format_set_align(lxw, lxw_align(format.align));
    if (!number_format.empty())
        format_set_num_format(lxw, number_format.c_str());
    if (format.fill) {
        format_set_pattern(lxw, LXW_PATTERN_SOLID);
        format_set_bg_color(lxw, static_cast<lxw_color_t>(*format.fill & 0xFFFFFFu));
    }
    if (format.border != CellBorder::None)
        format_set_border(lxw, lxw_border(format.border));
    if (format.border_color)
        format_set_border_color(lxw, static_cast<lxw_color_t>(*format.border_color & 0xFFFFFFu));
    if (format.font_color)
        format_set_font_color(lxw, static_cast<lxw_color_t>(*format.font_color & 0xFFFFFFu));
    // libxlsxwriter stores vertical and horizontal alignment apart, so this leaves the value set
    // from format.align alone.
    if (format.vertical_center)
        format_set_align(lxw, LXW_ALIGN_VERTICAL_CENTER);
    if (!font_name.empty())
        format_set_font_name(lxw, font_name.c_str());
    // Sizes above 409 points are cut to that. The key holds the size before the cut, so 500 and
    // 600 give two formats that look the same.
    if (font_size > 0.0)
        format_set_font_size(lxw, std::min(font_size, 409.0));
    // Comes after the centring call, so top wins when both flags are set.
    if (format.vertical_top)
        format_set_align(lxw, LXW_ALIGN_VERTICAL_TOP);
    formats_.emplace(key, lxw);
    return lxw;
}

// Returns the zero-based number that the other methods take as sheet. An empty name lets
// libxlsxwriter choose one of its default names.
int WorkbookWriter::add_sheet(const QString& name)
{
    if (!workbook_)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("The workbook %1 is already closed").arg(path_));
    const QByteArray utf8 = name.toUtf8();
    if (!name.isEmpty()) {
        // Checked ahead of the add because workbook_add_worksheet answers a bad name with a bare
        // null, while this call gives a code whose text can go into the message.
        const lxw_error error = workbook_validate_sheet_name(workbook_, utf8.constData());
        if (error != LXW_NO_ERROR)
            throw WorkbookError(Kind::InvalidUse,
                                QStringLiteral("Sheet name \"%1\": %2").arg(name, lxw_text(error)));
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.isEmpty() ? nullptr : utf8.constData());
    if (!sheet)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("Could not add the sheet \"%1\"").arg(name));
    // Sheets are only appended, so a number handed out earlier stays valid until the workbook is
    // closed or discarded.
    sheets_.push_back(sheet);
    return static_cast<int>(sheets_.size()) - 1;
}

namespace {

// The text cut to what a cell holds; a surrogate pair at the cut goes whole.
QString cell_text_within_limit(const QString& text, int& cut_count)
{
    if (text.size() <= kMaxCellTextLength)
        return text;
    // Each shortened text is counted, so the loss does not pass unnoticed.
    ++cut_count;
    qsizetype length = kMaxCellTextLength;
    // Lengths are UTF-16 units. If the last unit kept is the first half of a pair, its second half
    // lies beyond the cut, so the text ends one unit earlier; half a pair has no valid UTF-8 form.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace

// Text over the cell limit is shortened and counted in cut_texts_ instead of being refused. The
// UTF-8 buffer is a temporary that lasts until the library call returns.
void WorkbookWriter::write_string(int sheet, int row, int col, const QString& text, const CellFormat& format)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, col);
    const QString kept = cell_text_within_limit(text, cut_texts_);
    check_result(worksheet_write_string(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                        kept.toUtf8().constData(), format_for(format)),
                 "Could not write a text cell");
}

// Unlike text, a value that cannot be stored is refused: NaN or an infinity throws InvalidUse
// before anything reaches the sheet.
void WorkbookWriter::write_number(int sheet, int row, int col, double value, const CellFormat& format)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, col);
    check_finite(value);
    check_result(worksheet_write_number(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), value,
                                        format_for(format)),
                 "Could not write a number cell");
}

void WorkbookWriter::write_boolean(int sheet, int row, int col, bool value, const CellFormat& format)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, col);
    check_result(worksheet_write_boolean(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                         value ? 1 : 0, format_for(format)),
                 "Could not write a true/false cell");
}

// Writes a formula together with the result that a program shows until it recalculates. An
// infinite or NaN result is refused like any other number.
void WorkbookWriter::write_formula(int sheet, int row, int col, const QString& formula,
                                   const CellFormat& format, std::optional<double> cached_value)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, col);
    // Blanks around the formula are dropped first, so "  = " counts as empty just as "=" does.
    const QString trimmed = formula.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("="))
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("An empty formula cannot be written"));
    if (cached_value)
        check_finite(*cached_value);
    const QByteArray utf8 = trimmed.toUtf8();
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(col);
    lxw_format* lxw = format_for(format);
    // Without a cached value libxlsxwriter stores 0 as the result, which is what a reader that
    // does not calculate will see.
    check_result(cached_value ? worksheet_write_formula_num(ws, r, c, utf8.constData(), lxw, *cached_value)
                              : worksheet_write_formula(ws, r, c, utf8.constData(), lxw),
                 "Could not write a formula cell");
}

// The counterpart of write_formula for formulas that yield text. The cached text goes into the
// file even when it is empty, so there is no default result of 0 here.
void WorkbookWriter::write_formula_text(int sheet, int row, int col, const QString& formula,
                                        const QString& cached_text, const CellFormat& format)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, col);
    const QString trimmed = formula.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("="))
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("An empty formula cannot be written"));
    const QByteArray utf8 = trimmed.toUtf8();
    const QByteArray result = cached_text.toUtf8();
    check_result(worksheet_write_formula_str(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                             utf8.constData(), format_for(format), result.constData()),
                 "Could not write a formula cell");
}

// Width is in Excel's character units, not points. Row 0 is passed for both corners only so that
// check_range can test the columns and their order.
void WorkbookWriter::set_column_width(int sheet, int first_col, int last_col, double width)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_range(0, first_col, 0, last_col);
    check_finite(width);
    if (width < 0)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("A column width cannot be negative"));
    check_result(worksheet_set_column(ws, static_cast<lxw_col_t>(first_col), static_cast<lxw_col_t>(last_col),
                                      width, nullptr),
                 "Could not set a column width");
}

// The position names the first cell that still scrolls: row 1 with column 0 keeps just the top row
// in place.
void WorkbookWriter::freeze_panes(int sheet, int row, int col)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, col);
    worksheet_freeze_panes(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col));
}

// The text goes to the top-left cell and the format covers the range. libxlsxwriter refuses to
// merge a single cell, so equal corners pass check_range but still end in InvalidUse.
void WorkbookWriter::merge_range(int sheet, int first_row, int first_col, int last_row, int last_col,
                                 const QString& text, const CellFormat& format)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_range(first_row, first_col, last_row, last_col);
    const QString kept = cell_text_within_limit(text, cut_texts_);
    check_result(worksheet_merge_range(ws, static_cast<lxw_row_t>(first_row),
                                       static_cast<lxw_col_t>(first_col), static_cast<lxw_row_t>(last_row),
                                       static_cast<lxw_col_t>(last_col), kept.toUtf8().constData(),
                                       format_for(format)),
                 "Could not merge cells");
}

// Height is in points, and 409 is the most that Excel allows for a row. Column 0 only completes
// the pair that check_cell wants.
void WorkbookWriter::set_row_height(int sheet, int row, double points)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, 0);
    check_finite(points);
    if (points < 0 || points > 409)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("A row height must lie between 0 and 409 points"));
    check_result(worksheet_set_row(ws, static_cast<lxw_row_t>(row), points, nullptr), "Could not set a row height");
}

void WorkbookWriter::hide_gridlines(int sheet)
{
    worksheet_gridlines(sheet_at(sheet), LXW_HIDE_ALL_GRIDLINES);
}

// The range includes its heading row: first_row holds the filter buttons and the rows below it are
// filtered.
void WorkbookWriter::autofilter(int sheet, int first_row, int first_col, int last_row, int last_col)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_range(first_row, first_col, last_row, last_col);
    check_result(worksheet_autofilter(ws, static_cast<lxw_row_t>(first_row), static_cast<lxw_col_t>(first_col),
                                      static_cast<lxw_row_t>(last_row), static_cast<lxw_col_t>(last_col)),
                 "Could not set the filter");
}

// Scales are factors, so 1.0 keeps the size of the image and 0.5 halves it. The arguments are
// tested before images_ is touched, so a refused call leaves nothing behind.
void WorkbookWriter::insert_image(int sheet, int row, int col, const QByteArray& data, double x_scale,
                                  double y_scale)
{
    lxw_worksheet* ws = sheet_at(sheet);
    check_cell(row, col);
    check_finite(x_scale);
    check_finite(y_scale);
    if (data.isEmpty())
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("An image needs data"));
    if (x_scale <= 0.0 || y_scale <= 0.0)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("An image scale must be positive"));
    // The writer keeps its own reference to the bytes until the workbook is closed or discarded,
    // so the buffer passed to libxlsxwriter does not hang on the caller's copy.
    images_.push_back(data);
    const QByteArray& kept = images_.back();
    lxw_image_options options{};
    options.x_scale = x_scale;
    options.y_scale = y_scale;
    const lxw_error error = worksheet_insert_image_buffer_opt(
        ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
        reinterpret_cast<const unsigned char*>(kept.constData()), static_cast<size_t>(kept.size()), &options);
    if (error != LXW_NO_ERROR) {
        // The entry just added is taken out again, so images_ holds only images that a sheet
        // accepted. check_result then throws, as the error is known to be set.
        images_.pop_back();
        check_result(error, "Could not add the image");
    }
}

void WorkbookWriter::fit_to_one_page_wide(int sheet)
{
    // One page across; the 0 lets the number of pages downwards grow as needed.
    worksheet_fit_to_pages(sheet_at(sheet), 1, 0);
}

void WorkbookWriter::activate(int sheet)
{
    worksheet_activate(sheet_at(sheet));
}

// The result of std::remove is ignored on purpose: the temporary file may not exist yet, since
// libxlsxwriter creates it only while closing. This also runs on failure paths, where the first
// error is the one to report.
void WorkbookWriter::remove_temporary() const noexcept
{
    std::remove(QFile::encodeName(temp_path_).constData());
}

// Finishes the workbook in a fixed order: write the temporary file, sync it, rename it over the
// target. Until the rename succeeds an existing target keeps its old content, and each failure on
// the way removes the temporary file before it throws.
void WorkbookWriter::close()
{
    if (!workbook_)
        throw WorkbookError(Kind::InvalidUse, QStringLiteral("The workbook %1 is already closed").arg(path_));
    // The member is emptied before anything can fail, so neither the destructor nor a second
    // close() touches the freed workbook, even after a throw.
    lxw_workbook* workbook = std::exchange(workbook_, nullptr);
    sheets_.clear();
    formats_.clear();
    // workbook_close frees the workbook whatever happens.
    errno = 0;
    // The library returns only its own code, so errno was cleared first; a value left by some
    // earlier call could otherwise choose the wrong kind of error.
    const lxw_error error = workbook_close(workbook);
    // Comes after workbook_close, so the image bytes outlive the writing of the file.
    images_.clear();
    if (error != LXW_NO_ERROR) {
        // Saved at once, because removing the temporary file can change errno.
        const int close_errno = errno;
        remove_temporary();
        throw WorkbookError(
            error == LXW_ERROR_CREATING_XLSX_FILE ? workbook_write_error_kind(close_errno) : Kind::WriteFailed,
            QStringLiteral("Could not write the workbook %1: %2").arg(path_, lxw_text(error)));
    }
    // Synced before the rename, so a crash soon after cannot leave the target name on a file whose
    // data had not reached the disk.
    if (const int sync_error = sync_file(temp_path_); sync_error != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(sync_error));
        remove_temporary();
        throw WorkbookError(Kind::WriteFailed,
                            QStringLiteral("Could not write the workbook %1: %2").arg(path_, reason));
    }
    // Both names lie in one folder, so the rename stays within a file system and swaps the file in
    // one step: other programs see the old workbook or the new one, not a part of it.
    if (std::rename(QFile::encodeName(temp_path_).constData(), QFile::encodeName(path_).constData()) != 0) {
        const int rename_errno = errno;
        const QString reason = QString::fromLocal8Bit(std::strerror(rename_errno));
        remove_temporary();
        throw WorkbookError(workbook_write_error_kind(rename_errno),
                            QStringLiteral("Could not replace the workbook %1: %2").arg(path_, reason));
    }
}

// Frees the workbook without writing it and leaves the target alone. Calling it again, or after
// close(), does nothing.
void WorkbookWriter::discard() noexcept
{
    if (!workbook_)
        return;
    lxw_workbook_free(std::exchange(workbook_, nullptr));
    sheets_.clear();
    formats_.clear();
    images_.clear();
    remove_temporary();
}

// =============================================================================================
// Reading

namespace {

// The transitional and strict forms of Office Open XML use different namespaces for relationship
// ids, and both end like this.
const QString kRelationshipsNamespaceSuffix = QStringLiteral("/relationships");

struct ZipDiscard
{
    // zip_discard closes the archive without trying to write changes, which suits one opened for
    // reading only.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// Used when zip_open fails, as there is then no archive to ask for its error. The text is copied
// into a QString before zip_error_fini releases what the message may point to.
QString zip_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// One package opened for reading, with the limits that guard every part read from it.
class Package
{
public:
    // Sorts the failures of opening into kinds, so that a caller can tell a missing file from one
    // that is no workbook, is damaged or cannot be opened. A constructed Package has an open
    // archive for as long as it lives.
    Package(const QString& path, const WorkbookReadLimits& limits)
        : path_(path)
        , limits_(limits)
    {
        const QFileInfo info(path);
        if (!info.exists())
            throw WorkbookError(Kind::MissingFile,
                                QStringLiteral("The workbook %1 does not exist").arg(path));
        if (!info.isFile())
            throw WorkbookError(Kind::Unreadable, QStringLiteral("%1 is not a file").arg(path));
        // libzip opens an empty file as an empty archive; to the user it is simply not a workbook.
        if (info.size() == 0)
            throw WorkbookError(Kind::NotZip, QStringLiteral("%1 is empty, not a workbook").arg(path));
        int code = 0;
        archive_.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
        if (!archive_) {
            // The file existed a moment ago, but it can vanish between that check and the opening.
            if (code == ZIP_ER_NOENT)
                throw WorkbookError(Kind::MissingFile,
                                    QStringLiteral("The workbook %1 does not exist").arg(path));
            if (code == ZIP_ER_NOZIP)
                throw WorkbookError(Kind::NotZip,
                                    QStringLiteral("%1 is not a workbook (.xlsx) file").arg(path));
            if (code == ZIP_ER_INCONS)
                throw WorkbookError(
                    Kind::Malformed,
                    QStringLiteral("The workbook %1 is damaged: %2").arg(path, zip_error_text(code)));
            throw WorkbookError(
                Kind::Unreadable,
                QStringLiteral("Could not open the workbook %1: %2").arg(path, zip_error_text(code)));
        }
    }

    bool has(const QString& name) const { return locate(name) >= 0; }

    // The uncompressed bytes of a part; nothing when the archive has no such part.
    std::optional<QByteArray> read(const QString& name) const
    {
        // locate gives a negative number for an unknown name; it must not reach the cast to an
        // unsigned index below.
        const zip_int64_t index = locate(name);
        if (index < 0)
            return std::nullopt;
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A size given in the archive's directory that is over the limit is refused here, before
        // anything is inflated. If the size is unknown, the loop below does the guarding.
        if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(limits_.max_part_bytes))
            throw too_large(name);
        ZipFile file(zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
        if (!file)
            throw WorkbookError(Kind::Unreadable,
                                QStringLiteral("Could not read %1 in the workbook %2: %3")
                                    .arg(name, path_, QString::fromUtf8(zip_strerror(archive_.get()))));
        // The size in the directory can lie; the limit holds for the bytes actually inflated.
        QByteArray bytes;
        char buffer[65536];
        for (;;) {
            // A negative count is an error in the packed data, such as a wrong checksum, while 0
            // is the regular end of the part.
            const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
            if (got < 0)
                throw WorkbookError(Kind::Malformed,
                                    QStringLiteral("Could not read %1 in the workbook %2: %3")
                                        .arg(name, path_, QString::fromUtf8(zip_file_strerror(file.get()))));
            if (got == 0)
                break;
            // Tested before the append, so bytes does not grow past the limit. A part of exactly
            // max_part_bytes is still accepted.
            if (bytes.size() + got > limits_.max_part_bytes)
                throw too_large(name);
            bytes.append(buffer, static_cast<qsizetype>(got));
        }
        return bytes;
    }

    const QString& path() const { return path_; }
    const WorkbookReadLimits& limits() const { return limits_; }

private:
    zip_int64_t locate(const QString& name) const
    {
        // Part names in a package compare without regard to case, so a relationship that says
        // "sharedstrings.xml" finds "sharedStrings.xml".
        return zip_name_locate(archive_.get(), name.toUtf8().constData(), ZIP_FL_NOCASE);
    }

    // Builds the exception and leaves the throwing to the caller. The limit is shown in whole MiB,
    // rounded down.
    WorkbookError too_large(const QString& name) const
    {
        return WorkbookError(Kind::TooLarge, QStringLiteral("%1 in the workbook %2 is larger than %3 MiB")
                                                 .arg(name, path_)
                                                 .arg(limits_.max_part_bytes / (1024 * 1024)));
    }

    QString path_;
    WorkbookReadLimits limits_;
    ZipArchive archive_;
};

WorkbookError malformed(const QString& part, const QString& what)
{
    return WorkbookError(Kind::Malformed,
                         QStringLiteral("%1 in the workbook is damaged: %2").arg(part, what));
}

// QXmlStreamReader reports atEnd() after an error too, so a loop over it ends quietly on broken
// XML. Each reader here has to call this after its loop, or a damaged part would pass for a short
// one.
void throw_if_xml_error(const QXmlStreamReader& xml, const QString& part)
{
    if (xml.hasError())
        throw malformed(part, QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
}

// Part names inside the package: "xl/worksheets/../x.xml" -> "xl/x.xml"; a leading "/" means the
// package root.
QString resolve_part(const QString& base_folder, const QString& target)
{
    QStringList parts;
    // A relative target starts from the folder of the part that names it: "worksheets/sheet1.xml"
    // in "xl" becomes "xl/worksheets/sheet1.xml". A target with a leading "/" starts with an empty
    // list instead.
    if (!target.startsWith(QLatin1Char('/')) && !base_folder.isEmpty())
        parts = base_folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QStringLiteral("."))
            continue;
        if (segment == QStringLiteral("..")) {
            // A ".." at the root is dropped, so a target cannot climb out of the package:
            // "../../a.xml" from "xl" gives "a.xml".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(segment);
    }
    return parts.join(QLatin1Char('/'));
}

// "xl/workbook.xml" gives "xl"; a part at the root gives an empty folder.
QString folder_of(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// Relationships lie in a "_rels" folder beside their source: "xl/workbook.xml" has
// "xl/_rels/workbook.xml.rels". An empty name stands for the package itself and gives
// "_rels/.rels".
QString rels_part_of(const QString& part)
{
    const QString folder = folder_of(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

struct Relationship
{
    QString id;
    QString type;
    QString target; // resolved part name
};

// Lists what source_part points to, in file order, with targets already resolved to full part
// names. A part without a relationships file has none, which is no error.
std::vector<Relationship> read_relationships(const Package& package, const QString& source_part)
{
    const QString rels_part = rels_part_of(source_part);
    const std::optional<QByteArray> bytes = package.read(rels_part);
    std::vector<Relationship> relationships;
    if (!bytes)
        return relationships;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QStringLiteral("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // External targets are addresses outside the package, so resolving them to a part name
        // would make no sense.
        if (attributes.value(QStringLiteral("TargetMode"))
                .compare(QStringLiteral("External"), Qt::CaseInsensitive) == 0)
            continue;
        relationships.push_back(
            {attributes.value(QStringLiteral("Id")).toString(),
             attributes.value(QStringLiteral("Type")).toString(),
             resolve_part(folder_of(source_part), attributes.value(QStringLiteral("Target")).toString())});
    }
    throw_if_xml_error(xml, rels_part);
    return relationships;
}

// Compares only the end of the type, since the transitional and strict formats differ in what
// comes before it. The first match wins; the pointer leads into the vector and lasts only as long
// as that stays unchanged.
const Relationship* find_by_type(const std::vector<Relationship>& relationships, QStringView type_suffix)
{
    for (const Relationship& relationship : relationships) {
        if (relationship.type.endsWith(type_suffix))
            return &relationship;
    }
    return nullptr;
}

// Text in spreadsheet XML escapes characters that XML cannot carry as "_xHHHH_" (and a literal
// "_x" sequence as "_x005F_x...").
QString decode_escapes(const QString& text)
{
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    // A character outside Latin-1 becomes 0 in toLatin1 and so does not count as a hex digit.
    const auto is_hex = [](QChar c) { return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) != 0; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The escape is seven characters long, and the size test makes sure that the closing
        // underscore exists before it is read. "_x000A_" becomes one line feed, and
        // "_x005F_x0041_" becomes the literal text "_x0041_", as the scan goes on behind the first
        // escape.
        if (text[i] == QLatin1Char('_') && i + 6 < text.size() && text[i + 1] == QLatin1Char('x') &&
            is_hex(text[i + 2]) && is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) &&
            text[i + 6] == QLatin1Char('_')) {
            // The four digits are one UTF-16 unit, so a character beyond the first plane, written
            // as two escapes, comes together again as a surrogate pair.
            out.append(QChar(static_cast<char16_t>(text.mid(i + 2, 4).toUShort(nullptr, 16))));
            // Skips six of the seven characters; the loop's own ++i takes the last.
            i += 6;
            continue;
        }
        out.append(text[i]);
    }
    return out;
}

// The text of a string item (<si> or <is>) the reader stands on: a plain <t>, or the <t> of every
// rich text run <r> joined. Phonetic guides (<rPh>) are not part of the text.
QString read_string_item(QXmlStreamReader& xml)
{
    QString text;
    // Counts open elements, starting with the item itself. <t> and <rPh> are read through to their
    // end tags by the calls below and leave the count alone, while <r> raises it to 2 and </r>
    // lowers it again; the item's own end tag brings it to 0.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QStringLiteral("t"))
                text += xml.readElementText(QXmlStreamReader::SkipChildElements);
            else if (xml.name() == QStringLiteral("rPh"))
                xml.skipCurrentElement();
            else
                ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return decode_escapes(text);
}

// The order matters, because cells name a string by its position in this list. A workbook without
// the part gives an empty list, and a cell that still refers to a string then fails in
// to_cell_value.
std::vector<QString> read_shared_strings(const Package& package, const QString& part)
{
    std::vector<QString> strings;
    const std::optional<QByteArray> bytes = package.read(part);
    if (!bytes)
        return strings;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QStringLiteral("si"))
            continue;
        // An empty <si/> takes few bytes in the file but a whole QString in memory, so the size
        // limit of the part is not enough and the number of strings is capped as well.
        if (static_cast<std::int64_t>(strings.size()) >= package.limits().max_cells)
            throw WorkbookError(Kind::TooLarge, QStringLiteral("The workbook %1 holds more than %2 strings")
                                                    .arg(package.path())
                                                    .arg(package.limits().max_cells));
        // Empty items are stored too; leaving one out would shift the strings behind it.
        strings.push_back(read_string_item(xml));
    }
    throw_if_xml_error(xml, part);
    return strings;
}

struct SheetEntry
{
    QString name;
    QString relationship_id;
};

struct SheetEntries
{
    std::vector<SheetEntry> sheets;
    // The first workbook view's activeTab, as stored (0 when absent or unreadable).
    int active_tab = 0;
};

// Reads the sheet list in tab order along with the active tab. The entries carry only relationship
// ids, which read_workbook later matches to part names.
SheetEntries read_sheet_entries(const Package& package, const QString& workbook_part)
{
    const std::optional<QByteArray> bytes = package.read(workbook_part);
    if (!bytes)
        throw WorkbookError(Kind::NoWorkbook,
                            QStringLiteral("%1 holds no workbook (.xlsx) data").arg(package.path()));
    SheetEntries entries;
    bool seen_view = false;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("workbookView")) {
            // A workbook can have several windows, each with a view of its own; only the first one
            // counts.
            if (!seen_view) {
                seen_view = true;
                bool ok = false;
                const int tab = xml.attributes().value(QStringLiteral("activeTab")).toInt(&ok);
                // Kept from being negative here, so that read_workbook can cast it to an unsigned
                // index. Whether such a sheet exists is tested there.
                entries.active_tab = ok && tab >= 0 ? tab : 0;
            }
            continue;
        }
        if (xml.name() != QStringLiteral("sheet"))
            continue;
        SheetEntry entry;
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            // The id is told by its namespace and not by its prefix, since a file may bind the
            // relationships namespace to another prefix than the usual "r".
            if (attribute.name() == QStringLiteral("name") && attribute.namespaceUri().isEmpty())
                entry.name = attribute.value().toString();
            else if (attribute.name() == QStringLiteral("id") &&
                     attribute.namespaceUri().endsWith(kRelationshipsNamespaceSuffix))
                entry.relationship_id = attribute.value().toString();
        }
        entries.sheets.push_back(std::move(entry));
    }
    throw_if_xml_error(xml, workbook_part);
    return entries;
}

// The parts of a <c> element: its value text, formula and inline string.
struct RawCell
{
    QString type;
    QString value;
    bool has_value = false;
    QString formula;
    QString inline_text;
    bool has_inline = false;
};

// Collects the children of the <c> element the reader stands on and leaves the reader at its end
// tag. On broken XML it returns what it has so far, so the caller has to check the reader for an
// error.
RawCell read_raw_cell(QXmlStreamReader& xml)
{
    RawCell cell;
    cell.type = xml.attributes().value(QStringLiteral("t")).toString();
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            break; // </c>: every child is read to its end below
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("v")) {
            cell.value = xml.readElementText(QXmlStreamReader::SkipChildElements);
            cell.has_value = true;
        } else if (xml.name() == QStringLiteral("f")) {
            // Only the first cell of a shared formula carries its text; the cells that follow have
            // an empty <f>, and their formula stays empty here.
            cell.formula = xml.readElementText(QXmlStreamReader::SkipChildElements);
        } else if (xml.name() == QStringLiteral("is")) {
            cell.inline_text = read_string_item(xml);
            cell.has_inline = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    return cell;
}

// Turns the raw texts into a typed value according to the cell's t attribute. The formula is kept
// whatever the type, so a cell without a stored result comes back as Empty with a formula.
CellValue to_cell_value(const RawCell& raw, const std::vector<QString>& shared, const QString& part)
{
    CellValue cell;
    cell.formula = raw.formula;
    if (raw.type == QStringLiteral("inlineStr")) {
        // Text in a plain <v> is accepted when the <is> element is absent. The inline text was
        // decoded by read_string_item, so only the <v> text is decoded here.
        if (raw.has_inline || raw.has_value) {
            cell.kind = CellValue::Kind::Text;
            cell.text = raw.has_inline ? raw.inline_text : decode_escapes(raw.value);
        }
        return cell;
    }
    if (!raw.has_value)
        return cell;
    if (raw.type == QStringLiteral("s")) {
        // The value of such a cell is an index into the shared strings, counted from zero. A
        // number outside the list is reported as damage, as an empty cell would hide lost text.
        const std::optional<long long> index = parse_integer(raw.value);
        if (!index || *index < 0 || *index >= static_cast<long long>(shared.size()))
            throw malformed(part,
                            QStringLiteral("a cell names the missing shared string \"%1\"").arg(raw.value));
        cell.kind = CellValue::Kind::Text;
        // Taken as it is, because read_string_item has decoded it. A second pass would turn the
        // literal text "_x0041_" into "A".
        cell.text = shared[static_cast<std::size_t>(*index)];
    } else if (raw.type == QStringLiteral("str") || raw.type == QStringLiteral("d")) {
        // "str" is the text result of a formula and "d" a date in ISO form; the date stays text
        // and is not converted to a serial number.
        cell.kind = CellValue::Kind::Text;
        cell.text = decode_escapes(raw.value);
    } else if (raw.type == QStringLiteral("b")) {
        const QString v = raw.value.trimmed();
        cell.kind = CellValue::Kind::Bool;
        if (v == QStringLiteral("1") || v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            cell.boolean = true;
        else if (v == QStringLiteral("0") || v.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            cell.boolean = false;
        else
            throw malformed(part, QStringLiteral("\"%1\" is not a true/false value").arg(raw.value));
    } else if (raw.type == QStringLiteral("e")) {
        cell.kind = CellValue::Kind::Error;
        cell.text = raw.value;
    } else if (raw.type.isEmpty() || raw.type == QStringLiteral("n")) {
        // A missing type means a number. A blank <v> counts as an empty cell, while other text
        // that parse_number rejects is treated as damage.
        if (raw.value.trimmed().isEmpty())
            return cell;
        const std::optional<double> number = parse_number(raw.value);
        if (!number)
            throw malformed(part, QStringLiteral("\"%1\" is not a number").arg(raw.value));
        cell.kind = CellValue::Kind::Number;
        cell.number = *number;
    } else {
        // An unknown type stops the reading, since showing its raw value could pass a wrong
        // content off as the right one.
        throw malformed(part, QStringLiteral("unknown cell type \"%1\"").arg(raw.type));
    }
    return cell;
}

// Rows and cells in order, one entry per position (a later duplicate wins), as a hand-made or
// damaged file may not keep them so.
void normalize_rows(std::vector<SheetRow>& rows)
{
    const auto by_row = [](const SheetRow& a, const SheetRow& b) { return a.row < b.row; };
    const auto by_col = [](const SheetCell& a, const SheetCell& b) { return a.col < b.col; };
    // The sort has to be stable: entries for the same position keep their file order, and that
    // order decides which of them wins below.
    std::stable_sort(rows.begin(), rows.end(), by_row);
    std::vector<SheetRow> merged;
    merged.reserve(rows.size());
    for (SheetRow& row : rows) {
        // Rows that were split in the file are joined here, with their cells appended in file
        // order.
        if (!merged.empty() && merged.back().row == row.row) {
            auto& cells = merged.back().cells;
            cells.insert(cells.end(), std::make_move_iterator(row.cells.begin()),
                         std::make_move_iterator(row.cells.end()));
        } else {
            merged.push_back(std::move(row));
        }
    }
    for (SheetRow& row : merged) {
        std::stable_sort(row.cells.begin(), row.cells.end(), by_col);
        std::vector<SheetCell> unique;
        unique.reserve(row.cells.size());
        for (SheetCell& cell : row.cells) {
            // The later cell replaces the earlier: if A3 is first 1 and then 2, the sort leaves 1
            // before 2 and the result is 2.
            if (!unique.empty() && unique.back().col == cell.col)
                unique.back() = std::move(cell);
            else
                unique.push_back(std::move(cell));
        }
        row.cells = std::move(unique);
    }
    rows = std::move(merged);
}

// Fills sheet.rows from one worksheet part, leaving out cells that have neither value nor formula.
// cell_count runs on across the sheets of a workbook, so the limit holds for them together. A part
// without sheet data leaves the sheet empty.
void read_sheet_cells(const Package& package, const QString& part, const std::vector<QString>& shared,
                      std::int64_t& cell_count, Sheet& sheet)
{
    const std::optional<QByteArray> bytes = package.read(part);
    if (!bytes)
        throw malformed(part, QStringLiteral("the sheet \"%1\" is missing").arg(sheet.name));
    QXmlStreamReader xml(*bytes);
    bool in_data = false;
    bool ordered = true;
    // Both start one before the first position, so a row or cell that gives no position of its own
    // lands on index 0 after the increment.
    int row = -1;
    int col = -1;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QStringLiteral("sheetData")) {
            in_data = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("sheetData")) {
            in_data = true;
            continue;
        }
        // Elements outside <sheetData>, such as column settings or merged ranges, are passed over.
        if (!in_data)
            continue;
        if (xml.name() == QStringLiteral("row")) {
            const QStringView r = xml.attributes().value(QStringLiteral("r"));
            if (r.isEmpty()) {
                // A row without a number follows the one before it: after r="5" (index 4) it
                // becomes index 5.
                ++row;
            } else {
                const std::optional<long long> number = parse_integer(r.toString());
                if (!number || *number < 1 || *number > kMaxWorkbookRows)
                    throw malformed(part, QStringLiteral("row number \"%1\" is outside a worksheet").arg(r));
                row = static_cast<int>(*number - 1);
            }
            // Only the counted branch can get here with too large a row, as a written number has
            // been tested above.
            if (row >= kMaxWorkbookRows)
                throw malformed(part, QStringLiteral("more rows than a worksheet holds"));
            col = -1;
            continue;
        }
        if (xml.name() != QStringLiteral("c"))
            continue;
        // Cells found before any <row> are put into the first row instead of row -1.
        int cell_row = std::max(row, 0);
        const QStringView r = xml.attributes().value(QStringLiteral("r"));
        if (r.isEmpty()) {
            // A cell without a reference follows its neighbour: after C4 (column 2) it gets column
            // 3, which is D.
            ++col;
            if (col >= kMaxWorkbookColumns)
                throw malformed(part, QStringLiteral("more columns than a worksheet holds"));
        } else {
            const auto reference = parse_cell_reference(r.toString());
            if (!reference)
                throw malformed(part, QStringLiteral("\"%1\" is not a cell reference").arg(r));
            // The cell's own reference outranks the number of the <row> around it, so a cell can
            // land in another row than its element suggests.
            cell_row = reference->first;
            col = reference->second;
        }
        // Reading the raw cell moves the reader to </c>, so the loop goes on with the next cell.
        CellValue value = to_cell_value(read_raw_cell(xml), shared, part);
        throw_if_xml_error(xml, part);
        // Cells that carry only formatting are dropped after col has moved on, so their neighbours
        // keep the right columns and they do not count towards the limit.
        if (value.is_empty() && value.formula.isEmpty())
            continue;
        if (++cell_count > package.limits().max_cells)
            throw WorkbookError(Kind::TooLarge, QStringLiteral("The workbook %1 holds more than %2 cells")
                                                    .arg(package.path())
                                                    .arg(package.limits().max_cells));
        // Adds a row only together with its first cell, so a stored row is not empty and
        // cells.back() below is valid. A step back in rows or columns, or a repeated position, is
        // just noted here; sorting waits until the whole sheet is read.
        if (sheet.rows.empty() || sheet.rows.back().row != cell_row) {
            if (!sheet.rows.empty() && sheet.rows.back().row > cell_row)
                ordered = false;
            sheet.rows.push_back(SheetRow{cell_row, {}});
        } else if (sheet.rows.back().cells.back().col >= col) {
            ordered = false;
        }
        sheet.rows.back().cells.push_back(SheetCell{col, std::move(value)});
    }
    throw_if_xml_error(xml, part);
    // Most files are in order already and skip the sorting. It must not be left out for the
    // others, because Sheet::find searches by halves.
    if (!ordered)
        normalize_rows(sheet.rows);
}

} // namespace

// Reads a plain reference into zero-based row and column, in that order: "AB12" gives row 11 and
// column 27. Lower-case letters are accepted; "$" signs, ranges and anything behind the digits
// give nothing.
std::optional<std::pair<int, int>> parse_cell_reference(const QString& reference)
{
    qsizetype i = 0;
    int col = 0;
    for (; i < reference.size(); ++i) {
        const QChar c = reference[i].toUpper();
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        // The letters form a number in base 26 with digits from 1 to 26 and no zero: for "AB", A
        // is 1 and B makes it 1 * 26 + 2 = 28.
        col = col * 26 + (c.unicode() - u'A' + 1);
        if (col > kMaxWorkbookColumns)
            return std::nullopt;
    }
    // Both parts are required, so "12" and "AB" alone are refused.
    if (i == 0 || i == reference.size())
        return std::nullopt;
    long long row = 0;
    for (; i < reference.size(); ++i) {
        const QChar c = reference[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        row = row * 10 + (c.unicode() - u'0');
        // Tested at every digit, so a long run of digits stops here before row could overflow.
        if (row > kMaxWorkbookRows)
            return std::nullopt;
    }
    // Rows count from 1 in a reference, so "A0" names no cell.
    if (row < 1)
        return std::nullopt;
    return std::pair<int, int>{static_cast<int>(row - 1), col - 1};
}

QString CellValue::to_text() const
{
    switch (kind) {
    case Kind::Empty:
        return {};
    case Kind::Number:
        // Fifteen significant digits are what Excel itself keeps, and they hide binary rounding:
        // 0.1 + 0.2 comes out as "0.3".
        return format_general(number, 15);
    case Kind::Bool:
        return boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::Text:
    case Kind::Error:
        return text;
    }
    return {};
}

// Two binary searches, first for the row and then for the column, which need the order that
// read_sheet_cells sets up. Null means that nothing is stored there; the pointer lasts only while
// the rows stay unchanged.
const CellValue* Sheet::find(int row, int col) const
{
    const auto r = std::lower_bound(rows.begin(), rows.end(), row,
                                    [](const SheetRow& a, int wanted) { return a.row < wanted; });
    if (r == rows.end() || r->row != row)
        return nullptr;
    const auto c = std::lower_bound(r->cells.begin(), r->cells.end(), col,
                                    [](const SheetCell& a, int wanted) { return a.col < wanted; });
    if (c == r->cells.end() || c->col != col)
        return nullptr;
    return &c->value;
}

// Returns a copy, with an Empty value for a position that holds nothing, so callers need no null
// check.
CellValue Sheet::value(int row, int col) const
{
    const CellValue* cell = find(row, col);
    return cell ? *cell : CellValue{};
}

// The last stored row's index plus one, not the number of stored rows: a sheet with a single cell
// in row 5 gives 5.
int Sheet::row_count() const
{
    return rows.empty() ? 0 : rows.back().row + 1;
}

// Rows end at different columns, so each one is looked at. Within a row the last cell is the
// furthest right because the cells are sorted.
int Sheet::column_count() const
{
    int count = 0;
    for (const SheetRow& row : rows) {
        if (!row.cells.empty())
            count = std::max(count, row.cells.back().col + 1);
    }
    return count;
}

// The name has to match exactly, including its case, although Excel itself treats names that
// differ only in case as the same.
const Sheet* Workbook::sheet(const QString& name) const
{
    for (const Sheet& sheet : sheets) {
        if (sheet.name == name)
            return &sheet;
    }
    return nullptr;
}

const Sheet* Workbook::active() const
{
    if (sheets.empty())
        return nullptr;
    // An index outside the list falls back to the first sheet, so the result is null only for a
    // workbook without sheets.
    return active_sheet >= 0 && static_cast<std::size_t>(active_sheet) < sheets.size() ? &sheets[active_sheet]
                                                                                      : &sheets.front();
}

// Follows the package from its root relationships down to the cells of each wanted sheet. A broken
// part ends the whole reading with an exception, so the caller does not get a workbook with some
// sheets missing.
Workbook read_workbook(const QString& path, const WorkbookReadLimits& limits, WorkbookSheets which)
{
    const Package package(path, limits);

    // The package's own relationships name the workbook part; Excel and every writer we know put
    // it at xl/workbook.xml.
    QString workbook_part = QStringLiteral("xl/workbook.xml");
    const std::vector<Relationship> package_relationships = read_relationships(package, QStringLiteral(""));
    // The target is used only if that part is present; otherwise the usual name is tried before
    // giving up.
    if (const Relationship* office = find_by_type(package_relationships, u"/officeDocument");
        office && package.has(office->target))
        workbook_part = office->target;
    if (!package.has(workbook_part))
        throw WorkbookError(Kind::NoWorkbook, QStringLiteral("%1 holds no workbook (.xlsx) data").arg(path));

    const SheetEntries listed = read_sheet_entries(package, workbook_part);
    // An active tab beyond the list falls back to the first sheet.
    const int active_tab =
        static_cast<std::size_t>(listed.active_tab) < listed.sheets.size() ? listed.active_tab : 0;
    std::vector<SheetEntry> entries = listed.sheets;
    // Cut down before any sheet is read, so the other sheets are not parsed and damage in them
    // does not matter.
    if (which == WorkbookSheets::ActiveOnly && !entries.empty())
        entries = {entries[static_cast<std::size_t>(active_tab)]};
    const std::vector<Relationship> relationships = read_relationships(package, workbook_part);

    // The usual place beside the workbook part, used when no relationship names the shared
    // strings.
    QString shared_part = resolve_part(folder_of(workbook_part), QStringLiteral("sharedStrings.xml"));
    if (const Relationship* shared = find_by_type(relationships, u"/sharedStrings"))
        shared_part = shared->target;
    // Read in full even for a single sheet, as the indexes in its cells refer to the table of the
    // whole workbook.
    const std::vector<QString> shared = read_shared_strings(package, shared_part);

    Workbook workbook;
    workbook.sheets.reserve(entries.size());
    std::int64_t cell_count = 0;
    for (const SheetEntry& entry : entries) {
        Sheet sheet;
        sheet.name = entry.name;
        const auto relationship =
            std::find_if(relationships.begin(), relationships.end(), [&](const Relationship& candidate) {
                return candidate.id == entry.relationship_id;
            });
        // Without a matching relationship the sheet's content cannot be found, so it is reported
        // as damage instead of being returned empty.
        if (relationship == relationships.end())
            throw malformed(workbook_part, QStringLiteral("the sheet \"%1\" has no part").arg(entry.name));
        read_sheet_cells(package, relationship->target, shared, cell_count, sheet);
        workbook.sheets.push_back(std::move(sheet));
    }
    // With only the active sheet loaded it stands at index 0, whatever its tab was in the file.
    // Otherwise the sheets keep the order of the list and the tab number still fits.
    workbook.active_sheet = which == WorkbookSheets::ActiveOnly ? 0 : active_tab;
    return workbook;
}

} // namespace kelvoran
