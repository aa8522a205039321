#pragma once
// The row list of a custom classification standard outside the editor's widgets: its CSV files
// (import with header aliases and a position fallback, export), the checks that must pass before a
// list is accepted, the sort and renumbering commands, and the tree preview's shape.

#include "kelvoran/codes/custom_standard_rows.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvoran {

// A CSV file that cannot be read or written; the text says why, for the user.
class CustomStandardCsvError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// --- Import ----------------------------------------------------------------------------------

// The delimiter of a CSV text among comma, semicolon and tab, judged on the first 4,096
// characters: first one whose count outside double quotes is the same non-zero number on every
// complete non-blank line (comma, then tab, then semicolon when several are); else the one found most
// often on the first line; comma when none is found at all.
QChar detect_custom_standard_csv_delimiter(const QString& text);

// Rows of a CSV text whose first record names the columns. A leading byte-order mark is skipped.
// Header names are compared trimmed and lower-cased, and each field comes from the first of its
// aliases that the file has:
//   code   "code", "kood", "koodi", "koodi1", "koodi2", "id"
//   parent "parent", "parentcode", "vanem", "vanemkood", "parent_id"
//   name   "name", "nimi", "nimetus"
//   order  "order", "jrk", "jarjekord", "järjekord", "pos"
// A field without any alias comes by position: code from the first column, parent from the second,
// name from the third, order from the last (empty when the file has too few columns). Values are
// trimmed, a byte-order mark left at the start of a code is removed, and the apostrophe that export
// puts before a cell starting with "=", "+", "-" or "@" is removed again. Every data record becomes a
// row, also one without code.
// Throws CustomStandardCsvError for a text without a header record and for a data record with more
// cells than the header.
std::vector<CustomStandardRow> parse_custom_standard_csv(const QString& text);

// Reads a file as UTF-8 and parses it. Throws CustomStandardCsvError when the file cannot be read,
// is not valid UTF-8, or does not parse.
std::vector<CustomStandardRow> read_custom_standard_csv(const QString& path);

// --- Export ----------------------------------------------------------------------------------

// UTF-8 without byte-order mark, comma-separated, CR LF after every line: the header line
// "code,parent,name,order", then one line per row in the given order. A cell holding a comma, a
// double quote, CR or LF is quoted with double quotes (a quote inside doubled). A cell starting with
// "=", "+", "-" or "@" is written with a leading apostrophe, so that a spreadsheet opening the file
// shows it as text instead of running it as a formula; import removes that apostrophe.
QByteArray custom_standard_csv_bytes(const std::vector<CustomStandardRow>& rows);

// Writes the CSV to path through a temporary file beside it, so an existing file is replaced only by
// a complete one. Throws CustomStandardCsvError on failure.
void write_custom_standard_csv(const QString& path, const std::vector<CustomStandardRow>& rows);

// --- Checks and commands over the row list --------------------------------------------------

// The first problem of a row list, or no value when it may be accepted. Codes and parents are
// compared as written, so callers pass the rows with their cells already trimmed.
//  1. A row without code: "All codes must be filled."
//  2. A code on two rows: "Codes must be unique."
//  3. In row order, a parent that is no code of the rows:
//     "Parent '<parent>' not found for code '<code>'."
//  4. In row order, a code whose parent links lead back onto themselves (a row that is its own
//     parent included): "Cycle detected involving code '<code>'." naming the code the walk started
//     from; codes whose links were already followed to their end are not walked again.
std::optional<QString> validate_custom_standard_rows(const std::vector<CustomStandardRow>& rows);

// Stable reorder by the natural order of the parent code, then of the code, so that roots come
// first and each parent's children follow in code order.
void sort_custom_standard_rows(std::vector<CustomStandardRow>& rows);

// Within each group of rows with the same parent (exact text), taken in natural code order, the
// orders become "1", "2", "3" ...; the rows keep their places.
void renumber_custom_standard_children(std::vector<CustomStandardRow>& rows);

// --- Tree preview ------------------------------------------------------------------------------

// Up to this many codes the preview is shown fully expanded; beyond it only the top level is.
inline constexpr std::size_t CUSTOM_STANDARD_EXPAND_LIMIT = 600;

struct CustomStandardPreviewNode
{
    QString code;
    QString name;
    // The code of the node this one hangs under; empty for a top-level node.
    QString parent;
};

struct CustomStandardPreview
{
    // Every shown code, in natural code order, so that attaching them in turn gives siblings in code
    // order. A parent may sort after its children (a root "B" with a child "A1"), so make every
    // node before attaching any.
    std::vector<CustomStandardPreviewNode> nodes;
    // Distinct non-empty codes of the rows, shown or not.
    std::size_t code_count = 0;
    bool expand_all = true;
};

// The preview of a row list: rows without code are left out and a later row replaces an earlier
// one with the same code. A code hangs under its parent when the parent is a code of the rows, else
// at the top level; the order column is not used. Codes on a parent cycle, and codes below one,
// reach no top-level node and are not shown.
CustomStandardPreview custom_standard_preview(const std::vector<CustomStandardRow>& rows);

} // namespace kelvoran
