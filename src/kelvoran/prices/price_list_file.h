#pragma once
// Price lists brought in from outside and price books written out for a spreadsheet: a JSON price
// book, an xlsx workbook (values the cells last computed) or a CSV file (comma, semicolon or tab),
// with English or Estonian column headers; and the active book written as a JSON book or as a
// workbook with a "Materials" and a "Labor" sheet laid out like the unit prices tab.

#include "kelvoran/prices/price_book.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvoran {

// A price list that cannot be read at all; the text says why, for the user.
class PriceListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One cell of a record: a workbook's number stays a number, everything else is text.
struct PriceListValue
{
    std::optional<double> number;
    QString text;

    bool is_empty() const { return !number && QStringView(text).trimmed().isEmpty(); }
};

// One row of a list: its cells by header (trimmed, lower-cased) and the title of its worksheet
// (trimmed, lower-cased; empty for CSV rows).
struct PriceListRecord
{
    QString sheet_kind;
    QHash<QString, PriceListValue> cells;
};

// A worksheet or a CSV file as read: every distinct header (trimmed, lower-cased) once, and each row
// as its cells in header order. Where headers repeat, the row holds the last cell it has under that
// header; a cell the row lacks is empty.
struct PriceListTable
{
    QString sheet_kind;
    std::vector<QString> headers;
    std::vector<std::vector<PriceListValue>> rows;
};

struct PriceListRules
{
    PriceRules materials;
    PriceRules labor;
    // Rows whose price cell held something that reads as no number.
    int unreadable_prices = 0;

    bool empty() const { return materials.empty() && labor.empty(); }
};

// A sheet's kind from its title: "labor", "labour" or "work" marks a labour sheet, "material" a
// material sheet; a title naming both kinds counts as neither, as a CSV file does.
bool is_labor_sheet(const QString& sheet_kind);
bool is_material_sheet(const QString& sheet_kind);

// A price cell as people write it: blanks, currency signs and three-letter currency codes are
// dropped; with both "," and "." the last one is the decimal mark and the other one groups
// thousands; a lone "," is a decimal comma. Nothing for an empty cell, for what does not read as a
// number afterwards, and for NaN and the infinities.
std::optional<double> read_price_list_number(const PriceListValue& value);
std::optional<double> read_price_list_number(const QString& text);

// The rules of a list's rows, in row order; one row can give one rule of each kind. The headers'
// aliases are looked up once per table, not once per row.
PriceListRules price_rules_from_tables(const std::vector<PriceListTable>& tables);
PriceListRules price_rules_from_records(const std::vector<PriceListRecord>& records);

// The table of a CSV text: the delimiter detected among comma, semicolon and tab, the first record
// the headers. Bytes that are not UTF-8 are read as Windows-1257, the Baltic code page that Estonian
// spreadsheet programs save CSV files in.
PriceListTable price_list_csv_table(const QByteArray& bytes);
// The tables of the worksheets of an xlsx file, row 1 the headers; a sheet without a row 1 gives
// none. Throws PriceListError.
std::vector<PriceListTable> price_list_workbook_tables(const QString& path);
// A JSON price book's two lists, normalised. Throws PriceListError for text that is no JSON; a
// top level that is not an object gives no rules.
PriceListRules price_list_from_json(const QByteArray& bytes);

// Reads a price list by its extension (".json"; ".xlsx" or ".xls"; anything else as CSV). Throws
// PriceListError when the file cannot be read; the message names the format when it is one the
// reader does not know (an old .xls or an encrypted workbook).
PriceListRules parse_price_file(const QString& path);

// The export's file name: ".xlsx" appended unless the name ends in ".xlsx" or ".json" (any case).
QString price_book_export_path(const QString& chosen);

// The active book as a JSON price book {name, materials, labor}, written atomically.
void write_price_book_json(const QString& path, const QString& name, const PriceRules& materials,
                           const PriceRules& labor);
// The active book as a workbook: "Materials" and "Labor" with the tab's columns (the price column
// named after the currency) and the rules' cell texts, every cell written as text; the header
// row frozen. Throws WorkbookError.
void write_price_book_workbook(const QString& path, const PriceRules& materials, const PriceRules& labor,
                               const QString& currency);

} // namespace kelvoran
