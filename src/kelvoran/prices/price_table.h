#pragma once
// The unit prices tab's two tables as plain rows: their columns, the text each cell shows for a
// rule, and the collection of a row back into a rule. The window's tables only move these texts in
// and out; what a row means is decided here.
//
// A row carries its whole stored rule, and collection lays only the table's own columns over it, so
// that keys the table does not show (labor_match, a labour rule's code and unit, parameters, ...)
// survive every edit. A Formula cell that the user changed wins over the stored formula.

#include "kelvoran/prices/price_book.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvoran {

inline constexpr const char* kMaterialsTable = "materials";
inline constexpr const char* kLaborTable = "labor";

// "Price (" + the currency upper-cased ("EUR" when empty) + ")".
QString price_column_header(const QString& currency);

// Materials: Category, Code, Name, Unit, price column, Formula. Labour: Category, Name, price
// column, Material match. Any other key gives the labour columns.
QStringList pricebook_columns(const QString& table_key, const QString& currency);

// The text of a cell under header for a rule as the book's files write it (empty for keys it
// lacks); a header that begins with "Price (" is the price column.
QString rule_cell_text(const PriceRule& rule, const QString& header);
// The same as the price book table shows it: a price that is a number as money ("4,20", "120,00"),
// every other cell as rule_cell_text gives it.
QString rule_cell_shown_text(const PriceRule& rule, const QString& header);

struct CollectedPriceRow
{
    enum class Outcome {
        // A rule for the list.
        Rule,
        // Neither name nor price: no rule, nothing to say.
        Empty,
        // A name without a price yet (a row waiting for the user).
        Unpriced,
        // A price text that is no price: unreadable, not finite, or 0 or less.
        BadPrice,
    };
    Outcome outcome = Outcome::Empty;
    PriceRule rule;
    // The price text as typed, for the user's message.
    QString price_text;
};

// One row of a table: the header of each cell, its text, and the stored rule the row was filled
// from (an empty map for a new row). A price is read after a decimal comma became a point.
CollectedPriceRow collect_price_row(const QStringList& headers, const QStringList& texts,
                                    const PriceRule& stored, const QString& currency);

} // namespace kelvoran
