#pragma once
// How a quote is laid out for the client: the blocks of the printed page (title, client info,
// logo, texts, the quote table) with their defaults, sizes, labels and alignment, and the offer
// columns of the printed and exported table with their cell texts. Plain values, no window.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kelvoran::quotes {

// The A4 design page of the block designer, in its own units.
inline constexpr int kDesignPageWidth = 794;
inline constexpr int kDesignPageHeight = 1123;

// --- blocks -------------------------------------------------------------------------------------

// The seven blocks of a quote nobody has laid out: title, client info, logo (right, 170 wide),
// header text, the quote table, notes and footer text.
Json _default_quote_blocks();

// The blocks in use: the stored maps with a type, in stored order; the defaults when none is
// usable; a left-aligned table block appended when none is left, so there is always a table.
Json _quote_blocks(const Json& settings);

// "left", "right" or "center" from the block's alignment, "left" for anything else.
QString _align_css(const Json& block);

// The block's size on the design page when it has none of its own (width, height).
std::pair<int, int> _block_default_size(const Json& block);

// The block's name in the designer's list; free and left/right texts show the start of their text.
QString _block_label(const Json& block);

// The text shown inside the block's rectangle on the design page.
QString _block_preview_text(const Json& block);

// --- offer columns ------------------------------------------------------------------------------

struct VisibleColumn
{
    QString key;
    QString label;
    int width = 0;

    bool operator==(const VisibleColumn&) const = default;
};

// The chosen output columns in their chosen order with their labels and widths (at least 20);
// Description and Total when no chosen key is an offer column.
std::vector<VisibleColumn> _visible_offer_columns(const Json& settings);

// The width of the designer's table block, once the designer has placed it; no value before.
std::optional<double> _designer_table_width(const Json& settings);

// The columns with the Description column widened to fill the table width, when it is wider than
// the columns together; unchanged without a width or a Description column.
std::vector<VisibleColumn> _columns_for_table_width(std::vector<VisibleColumn> columns,
                                                    std::optional<double> table_width);

// The text of an item row's cell in the column `key`.
QString _offer_cell_value(const Json& row, const QString& key);

// The text of a heading row's cell: its code, its description and its code-prefix total.
QString _heading_cell_value(const Json& rows, int index, const QString& key);
// The same with the heading's total already known (from one pass over the rows).
QString _heading_cell_value(const Json& row, double heading_total, const QString& key);

} // namespace kelvoran::quotes
