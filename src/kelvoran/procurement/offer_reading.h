#pragma once
// Supplier offers read back from their returned workbooks: the selected sheet's header row found
// among its first rows, the code, description, quantity, unit and price columns looked up by their
// English and Estonian names, one offer line per row key, and the rows the supplier added that the
// package does not hold yet. A line belongs to a package row only when the row keys are equal.

#include "kelvoran/base/workbook.h"
#include "kelvoran/procurement/bid_rows.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace kelvoran {

struct CodeSystemState;

namespace procurement {

// Why a workbook gave no offer; its message is shown to the user as it is.
class OfferReadError : public std::runtime_error
{
public:
    explicit OfferReadError(const QString& message);
    QString message() const;
};

// How big a returned workbook may be: an offer is a few thousand rows, and a zip bomb or a sheet of
// millions of cells must end in an error quickly, not in memory exhaustion.
WorkbookReadLimits offer_workbook_limits();

// Row key to offer line ({code, description, qty, unit, material_unit, labor_unit, total}) in the
// order of the sheet's rows; a later row of the same key replaces the earlier line in its place.
// Only the tab selected when the file was saved is read. `supplier` ranks the offer-total columns
// of a returned comparison workbook. Throws OfferReadError.
Json _read_offer_lines(const QString& path, const QString& supplier = {});
// The same for a sheet already read.
Json read_offer_lines_from_sheet(const Sheet& sheet, const QString& supplier = {});

// A number from a price or quantity cell: a finite number cell, or a text as people type prices
// ("12,5", "2 500", "1,234.50"); nothing for anything else.
std::optional<double> offer_cell_number(const CellValue& cell);

// The line's lines that match no leaf row of the package become rows marked "supplier_added" by
// that supplier; the rows then get their group rows anew (named by the active standard). The count
// added; with none the rows stay exactly as they were.
int _add_unmatched_offer_rows_to_package(Json& package, const Json& lines, const QString& supplier,
                                         const CodeSystemState* codes);

// The offer an import appends: a new id, the supplier, the file, the time and the lines.
Json make_imported_offer(const QString& supplier, const QString& path, const Json& lines, const QDateTime& now);

} // namespace procurement
} // namespace kelvoran
