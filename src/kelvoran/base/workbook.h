#pragma once
// Excel workbooks (.xlsx): a writer for the exports and a reader for the lists users bring in.
// This module is the only one that knows libxlsxwriter and libzip; everything else sees the plain
// types below.
//
// Rows and columns are 0-based everywhere (A1 is row 0, column 0), limited to Excel's
// 1,048,576 rows and 16,384 columns.

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kelvoran {

inline constexpr int kMaxWorkbookRows = 1048576;
inline constexpr int kMaxWorkbookColumns = 16384;

class WorkbookError : public std::runtime_error
{
public:
    enum class Kind {
        MissingFile, // the file to read does not exist
        NotZip,      // the file is not a zip archive (or is empty)
        NoWorkbook,  // a zip archive without a workbook part
        Malformed,   // a part that cannot be parsed, or a cell reference outside Excel's limits
        TooLarge,    // a part or the cell count beyond the reader's limits
        Unreadable,  // the file exists but cannot be opened or read
        WriteFailed, // writing, closing or moving the finished workbook failed
        WriteRefused, // the system refused the write: no permission, or the file is held open
        InvalidUse,  // a bad argument: unknown sheet, negative row, writer already closed, ...
    };

    WorkbookError(Kind kind, const QString& message);

    Kind kind() const noexcept { return kind_; }
    QString message() const;

private:
    Kind kind_;
};

// The kind of failure an errno of a write stands for: permission, a busy file or a read-only file
// system is a refusal the user can mend (close the file, pick another folder); anything else failed.
WorkbookError::Kind workbook_write_error_kind(int error_number);

// ---------------------------------------------------------------------------------------------
// Writing

enum class CellBorder { None, Thin, Medium, Thick };
enum class CellAlign { General, Left, Center, Right };

// The look of a cell. A default-constructed format is Excel's default and costs nothing.
struct CellFormat
{
    bool bold = false;
    bool italic = false;
    bool wrap = false;
    CellAlign align = CellAlign::General;
    // Excel number format code such as "0.00" or "#,##0.00 \"€\""; empty for General.
    QString number_format;
    // Solid background; the alpha channel is ignored.
    std::optional<QRgb> fill;
    // The same border on all four sides, in its colour (Excel's automatic colour when none).
    CellBorder border = CellBorder::None;
    std::optional<QRgb> border_color;
    // The text colour; the alpha channel is ignored.
    std::optional<QRgb> font_color;
    bool vertical_center = false;
    // The font family and its size in points; the workbook's default font where empty or 0.
    QString font_name;
    double font_size = 0.0;
    // Text at the top of the cell (spreadsheets put it at the bottom by default).
    bool vertical_top = false;

    bool is_default() const;
};

// Writes one workbook. Everything goes to a temporary file beside the target, which replaces the
// target only when close() succeeds, so a failed export never leaves a half-written file under the
// user's name and never destroys the previous one.
//
// Every call throws WorkbookError on failure. The destructor closes a writer that was not closed
// (ignoring errors), except while an exception is unwinding the stack: then the half-built workbook
// is discarded, since an export that threw midway must not replace the user's file.
class WorkbookWriter
{
public:
    explicit WorkbookWriter(const QString& path);
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    const QString& path() const { return path_; }

    // Adds a worksheet and returns its index, used by the calls below. An empty name gives Excel's
    // default ("Sheet1", ...). Names longer than 31 characters, holding one of []:*?/\ or already
    // used (ignoring case) are refused.
    int add_sheet(const QString& name);

    void write_string(int sheet, int row, int col, const QString& text, const CellFormat& format = {});
    void write_number(int sheet, int row, int col, double value, const CellFormat& format = {});
    void write_boolean(int sheet, int row, int col, bool value, const CellFormat& format = {});
    // The formula with or without its leading "=", in Excel's English syntax ("SUM(A1:A3)").
    // Spreadsheet programs recalculate on opening; the cached value is what readers that do not
    // calculate (including read_workbook) see, 0 when none is given.
    void write_formula(int sheet, int row, int col, const QString& formula, const CellFormat& format = {},
                       std::optional<double> cached_value = std::nullopt);
    // The same with a text result, as for a formula that yields "" (an empty text is a result too).
    void write_formula_text(int sheet, int row, int col, const QString& formula, const QString& cached_text,
                            const CellFormat& format = {});
    // Width in Excel's character units, for the columns first_col..last_col.
    void set_column_width(int sheet, int first_col, int last_col, double width);
    // Rows above row and columns left of col stay in view while scrolling.
    void freeze_panes(int sheet, int row, int col);
    // Merges the range into one cell showing text.
    void merge_range(int sheet, int first_row, int first_col, int last_row, int last_col, const QString& text,
                     const CellFormat& format = {});
    // The height of one row in points.
    void set_row_height(int sheet, int row, double points);
    // The sheet shows no grid lines on screen or on paper.
    void hide_gridlines(int sheet);
    // Filter buttons on the first row of the range, filtering the rows below it.
    void autofilter(int sheet, int first_row, int first_col, int last_row, int last_col);
    // An image held in memory (PNG, JPEG, BMP or GIF), its top left corner on the cell, scaled by
    // the factors. Nothing goes through a file of its own; the data is kept until the workbook closes.
    void insert_image(int sheet, int row, int col, const QByteArray& data, double x_scale = 1.0,
                      double y_scale = 1.0);
    // Page setup: printed one page wide and as many pages tall as the rows need.
    void fit_to_one_page_wide(int sheet);
    // The tab shown (and selected) when the workbook is opened; the first one otherwise.
    void activate(int sheet);
    // Texts longer than a cell holds (32,767 characters) are written cut there, never inside a
    // surrogate pair, so an export goes on; this counts them since the writer was made.
    int cut_text_count() const noexcept { return cut_texts_; }

    // Writes the workbook and moves it over the target. Throws WorkbookError (with libxlsxwriter's
    // own error text) when anything fails; the target is then untouched. A writer is closed after
    // the call either way.
    void close();
    // Drops everything written; the target is untouched.
    void discard() noexcept;
    bool is_open() const noexcept { return workbook_ != nullptr; }

private:
    lxw_worksheet* sheet_at(int sheet) const;
    lxw_format* format_for(const CellFormat& format);
    void remove_temporary() const noexcept;

    using FormatKey = std::tuple<bool, bool, bool, int, std::string, std::int64_t, int, std::int64_t, std::int64_t,
                                 bool, std::string, double, bool>;

    QString path_;
    QString temp_path_;
    lxw_workbook* workbook_ = nullptr;
    std::vector<lxw_worksheet*> sheets_;
    std::map<FormatKey, lxw_format*> formats_;
    int uncaught_at_start_ = 0;
    // Image data given to libxlsxwriter, alive until it has written the workbook.
    std::vector<QByteArray> images_;
    int cut_texts_ = 0;
};

// The most characters (UTF-16 units) a workbook cell holds.
inline constexpr int kMaxCellTextLength = 32767;

// ---------------------------------------------------------------------------------------------
// Reading

struct CellValue
{
    enum class Kind { Empty, Number, Text, Bool, Error };

    Kind kind = Kind::Empty;
    double number = 0.0;
    bool boolean = false;
    // The text of a text cell, or the error code ("#DIV/0!") of an error cell.
    QString text;
    // The formula as stored in the file, without a leading "="; empty when the cell holds none.
    // The value fields then hold the result the file's program last calculated. Cells that share
    // a formula written once for a range carry the text only in the range's first cell.
    QString formula;

    bool is_empty() const { return kind == Kind::Empty; }
    // The value as a spreadsheet shows it in General format: numbers with up to 15 significant
    // digits ("5310001", "2.5"), TRUE/FALSE, texts and error codes as they are, empty for none.
    QString to_text() const;
};

struct SheetCell
{
    int col = 0;
    CellValue value;
};

struct SheetRow
{
    int row = 0;
    std::vector<SheetCell> cells; // ascending by column, only cells holding a value or formula
};

struct Sheet
{
    QString name;
    std::vector<SheetRow> rows; // ascending by row, only rows holding at least one cell

    // The cell at (row, col), or nullptr when it is empty.
    const CellValue* find(int row, int col) const;
    // The cell at (row, col); an empty value when there is none.
    CellValue value(int row, int col) const;
    // One past the last row / column holding a cell (0 for an empty sheet).
    int row_count() const;
    int column_count() const;
};

struct Workbook
{
    std::vector<Sheet> sheets; // in the workbook's tab order
    // Index into sheets of the tab that was selected when the file was saved (0 when the file
    // names none, or names one that is not there).
    int active_sheet = 0;

    // The first sheet of that exact name, or nullptr.
    const Sheet* sheet(const QString& name) const;
    // The selected tab, or nullptr for a workbook without sheets.
    const Sheet* active() const;
};

// Which worksheets read_workbook reads: a returned form is read from the tab the user left open,
// and the others (a cover sheet, notes) are never parsed at all.
enum class WorkbookSheets { All, ActiveOnly };

// Bounds that keep a hostile or broken file (a zip bomb, a reference to row four billion) from
// exhausting memory.
struct WorkbookReadLimits
{
    // Uncompressed bytes read from any one part of the archive.
    std::int64_t max_part_bytes = std::int64_t{256} * 1024 * 1024;
    // Cells over all sheets, and entries of the shared string table.
    std::int64_t max_cells = 10'000'000;
};

// Reads every worksheet of an .xlsx file: cell values, shared and inline strings (rich text runs
// joined), booleans, errors and formula texts. Styles, dates (they read as their serial numbers),
// merged ranges and charts are not read. Throws WorkbookError.
// With ActiveOnly the result holds the selected tab alone.
Workbook read_workbook(const QString& path, const WorkbookReadLimits& limits = {},
                       WorkbookSheets which = WorkbookSheets::All);

// "B12" -> row 11, column 1. Letters in either case; nothing on a malformed reference or one outside
// Excel's limits.
std::optional<std::pair<int, int>> parse_cell_reference(const QString& reference);

} // namespace kelvoran
