#pragma once
// The quote as a workbook for the client: one sheet "Quote" with the header block (title, client,
// offer number, date, logo), the quote table with live formulas for item and heading totals, the
// subtotal, VAT and total, and the notes and footer. Every formula carries the value it gives, so a
// reader that does not calculate sees the same amounts as the printed quote. Plain values, no window.

#include "kelvoran/base/json_io.h"

#include <QByteArray>
#include <QString>

namespace kelvoran::quotes {

// The logo as the workbook places it at F1: image data libxlsxwriter reads, and the factor that
// makes it at most 180 px wide. Empty data when the logo is missing or is no readable image.
struct WorkbookLogo
{
    QByteArray data;
    double scale = 1.0;
    int width = 0;  // px as placed
    int height = 0; // px as placed
};
WorkbookLogo _workbook_logo(const Json& logo);

// The sheet row (1-based) of the table's header: 9 with a header note, else 7.
int _quote_sheet_header_row(const Json& settings);

// Writes the quote (its settings, its rows in quote order: rows not included are left out, and
// its logo) to an xlsx workbook at path. Throws WorkbookError when the workbook cannot be written;
// an earlier file at path then stays as it was.
void write_quote_workbook(const QString& path, const Json& settings, const Json& rows, const Json& logo);

} // namespace kelvoran::quotes
