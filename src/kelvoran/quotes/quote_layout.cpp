/*
 * Turns a quote's settings and rows, held as loosely typed JSON, into plain values for drawing it:
 * a block list, block sizes and texts, table columns and cell strings. The block functions read
 * the type through one helper, which gives an empty string for a malformed block, so such blocks
 * fall through to generic results. Columns are built in two steps: the visible ones are resolved
 * from the settings, then they can be stretched to the width stored on the table block. Nothing is
 * cached or written back; each call reads its arguments afresh.
 */
#include "kelvoran/quotes/quote_layout.h"

#include "kelvoran/quotes/quote_state.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::quotes {

namespace {

// Widths read from a file are kept within reach of whole-number arithmetic; nothing real comes
// near this.
constexpr double kMaxUnits = 1'000'000.0;

// Drops the fraction, then clamps: with a minimum of 80, 170.9 gives 170 and 12.0 gives 80. The
// minimum must not exceed kMaxUnits, as std::clamp needs ordered bounds.
int whole_units(double value, int minimum)
{
    // NaN and infinity must leave here: NaN would pass through the clamp, and converting it to int
    // is undefined.
    if (!std::isfinite(value))
        return minimum;
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(minimum), kMaxUnits));
}

QString block_type(const Json& block)
{
    return block.is_object() ? text_of(member(block, "type")) : QString();
}

QString first_line(const QString& text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString line = end < 0 ? text : text.left(end);
    // Text with Windows line ends leaves a carriage return once it is cut at the newline.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// Trimming comes before the cut, so leading blank lines do not make the result empty:
// "\n\nHello\nBob" gives "Hello".
QString first_line_of_trimmed(const Json& block, std::string_view key)
{
    return first_line(text_of(member(block, key)).trimmed());
}

QString type_label(const QString& type)
{
    static const std::pair<const char*, const char*> labels[] = {
        {"title", "Title"},
        {"meta", "Client info"},
        {"logo", "Logo"},
        {"header_note", "Header text"},
        {"table", "Quote table"},
        {"notes", "Notes"},
        {"footer_note", "Footer text"},
        {"free_text", "Free text"},
        {"two_col_text", "Left/right text"},
    };
    for (const auto& [key, label] : labels) {
        if (type == QLatin1String(key))
            return QString::fromUtf8(label);
    }
    // An unknown type is shown under its own stored name, so the block stays recognisable in the
    // list.
    return type;
}

} // namespace

Json _default_quote_blocks()
{
    // An empty object has no stored blocks, so the lookup yields its built-in fallback.
    return setting(Json::object(), "quote_blocks");
}

Json _quote_blocks(const Json& settings)
{
    const Json stored = setting(settings, "quote_blocks");
    Json blocks = Json::array();
    bool has_table = false;
    if (stored.is_array()) {
        for (const Json& block : stored) {
            const QString type = block_type(block);
            // Just the presence of a type is checked. Unknown types and repeated tables stay in
            // the list, so callers must cope with both.
            if (type.isEmpty())
                continue;
            has_table = has_table || type == QLatin1String("table");
            blocks.push_back(block);
        }
    }
    // This has to come before the table is appended; otherwise an empty list would turn into a
    // lone table instead of the default page.
    if (blocks.empty())
        return _default_quote_blocks();
    if (!has_table) {
        Json table = Json::object();
        table["type"] = "table";
        table["align"] = "left";
        blocks.push_back(std::move(table));
    }
    return blocks;
}

// Case is ignored but spaces are not: "Right" gives "right", while " right" falls back to "left".
QString _align_css(const Json& block)
{
    const QString align = block.is_object() ? text_of(member(block, "align")).toLower() : QString();
    if (align == QLatin1String("right") || align == QLatin1String("center"))
        return align;
    return QStringLiteral("left");
}

std::pair<int, int> _block_default_size(const Json& block)
{
    const QString type = block_type(block);
    if (type == QLatin1String("logo")) {
        // The logo's stored width feeds its default size: 240.7 gives 240 by 120, and 50 is raised
        // to 80 by 120. The height does not follow the width.
        const double width = _as_float(member(block, "width"), 170.0);
        return {whole_units(width, 80), 120};
    }
    if (type == QLatin1String("table"))
        return {620, 420};
    if (type == QLatin1String("two_col_text"))
        return {620, 70};
    if (type == QLatin1String("header_note") || type == QLatin1String("notes")
        || type == QLatin1String("footer_note") || type == QLatin1String("free_text"))
        return {520, 70};
    return {320, 48};
}

// Text is cut to its first line and then to 35 characters, or 20 per side. A left side of "Dear
// client" with an empty right side gives "Left/right - Dear client", with no separator. When there
// is no text at all, the plain type label is used.
QString _block_label(const Json& block)
{
    const QString type = block_type(block);
    if (type == QLatin1String("free_text")) {
        const QString text = text_of(member(block, "text")).trimmed();
        if (!text.isEmpty())
            return QStringLiteral("Free text - ") + first_line(text).left(35);
    } else if (type == QLatin1String("two_col_text")) {
        QStringList sides;
        for (const std::string_view key : {"left_text", "right_text"}) {
            const QString line = first_line_of_trimmed(block, key);
            if (!line.isEmpty())
                sides.push_back(line.left(20));
        }
        if (!sides.isEmpty())
            return QStringLiteral("Left/right - ") + sides.join(QStringLiteral(" | "));
    }
    return type_label(type);
}

QString _block_preview_text(const Json& block)
{
    const QString type = block_type(block);
    if (type == QLatin1String("free_text")) {
        const QString text = text_of(member(block, "text")).trimmed();
        // Unlike the label, the preview keeps line breaks and cuts at 160 characters in total.
        return text.isEmpty() ? _block_label(block) : text.left(160);
    }
    if (type == QLatin1String("two_col_text")) {
        QString left = first_line_of_trimmed(block, "left_text");
        QString right = first_line_of_trimmed(block, "right_text");
        if (left.isEmpty())
            left = QStringLiteral("Left text");
        if (right.isEmpty())
            right = QStringLiteral("Right text");
        return left + QStringLiteral("     |     ") + right;
    }
    return _block_label(block);
}

// Keys are collected first and resolved against OFFER_COLUMNS afterwards. Unknown keys are
// dropped, and a key listed twice yields two columns.
std::vector<VisibleColumn> _visible_offer_columns(const Json& settings)
{
    std::vector<QString> keys;
    const Json chosen = setting(settings, "offer_columns");
    // A setting that is not an array means every offer column, whereas an empty array chooses none
    // and ends in the two-column fallback below.
    if (chosen.is_array()) {
        for (const Json& key : chosen)
            keys.push_back(json_to_qstring(key));
    } else {
        for (const OfferColumn& c : OFFER_COLUMNS)
            keys.push_back(QString::fromUtf8(c.key));
    }
    const auto offer_column = [](const QString& key) -> const OfferColumn* {
        for (const OfferColumn& c : OFFER_COLUMNS) {
            if (key == QLatin1String(c.key))
                return &c;
        }
        return nullptr;
    };
    const Json labels = setting(settings, "column_labels");
    const Json widths = setting(settings, "column_widths");
    std::vector<VisibleColumn> columns;
    const auto add = [&](const OfferColumn& c) {
        VisibleColumn column{QString::fromUtf8(c.key), QString::fromUtf8(c.label), c.width};
        if (labels.is_object()) {
            const QString label = text_of(member(labels, c.key));
            // An empty stored label does not blank the heading; the built-in label stays.
            if (!label.isEmpty())
                column.label = label;
        }
        // The built-in width stands in for a missing or unusable stored one, and both paths apply
        // the same floor of 20.
        if (widths.is_object())
            column.width = whole_units(_as_float(member(widths, c.key), c.width), 20);
        else
            column.width = std::max(20, c.width);
        columns.push_back(std::move(column));
    };
    for (const QString& key : keys) {
        if (const OfferColumn* c = offer_column(key))
            add(*c);
    }
    if (columns.empty()) {
        // The lookups are dereferenced unchecked, so OFFER_COLUMNS must keep its "description" and
        // "total" entries.
        add(*offer_column(QStringLiteral("description")));
        add(*offer_column(QStringLiteral("total")));
    }
    return columns;
}

// The first table block with a non-null width decides; tables without one are passed over. A width
// that cannot be read as a number counts as 620.
std::optional<double> _designer_table_width(const Json& settings)
{
    for (const Json& block : _quote_blocks(settings)) {
        if (block_type(block) != QLatin1String("table"))
            continue;
        const Json* width = find_member(block, "width");
        if (width != nullptr && !width->is_null())
            return _as_float(*width, 620.0);
    }
    return std::nullopt;
}

// Widths of 60, 300 and 100 add up to 460; for a table of 620 the extra 160 goes to Description,
// which becomes 460. Columns are never shrunk, so a narrower table leaves them as they are.
std::vector<VisibleColumn> _columns_for_table_width(std::vector<VisibleColumn> columns,
                                                    std::optional<double> table_width)
{
    if (!table_width || !std::isfinite(*table_width))
        return columns;
    // nearbyint follows the default rounding mode: halves go to the even neighbour.
    const double target = std::nearbyint(std::clamp(*table_width, -kMaxUnits, kMaxUnits));
    // Summed as a double, so many columns near the width limit cannot overflow an int.
    double sum = 0.0;
    for (const VisibleColumn& c : columns)
        sum += c.width;
    const double extra = std::max(0.0, target - sum);
    if (extra <= 0.0)
        return columns;
    for (VisibleColumn& c : columns) {
        if (c.key == QLatin1String("description")) {
            c.width = static_cast<int>(std::min(kMaxUnits, c.width + extra));
            // Stopping at the first match keeps a repeated Description column from receiving the
            // extra width twice.
            break;
        }
    }
    return columns;
}

// Unit price and total are computed from the row by the quote_state helpers and then formatted as
// money. An unknown key gives an empty cell.
QString _offer_cell_value(const Json& row, const QString& key)
{
    if (key == QLatin1String("code"))
        return json_string(row, "code");
    if (key == QLatin1String("description"))
        return json_string(row, "description");
    if (key == QLatin1String("qty"))
        return _row_qty(row);
    if (key == QLatin1String("unit"))
        return _pretty_unit(json_string(row, "unit"));
    if (key == QLatin1String("unit_price"))
        return _money(_quote_unit(row));
    if (key == QLatin1String("total"))
        return _money(_row_total(row));
    return {};
}

// Quantity, unit and unit price stay empty for a heading. The total's type selects the overload:
// passing an int there would pick the one that takes a row index.
QString _heading_cell_value(const Json& row, double heading_total, const QString& key)
{
    if (key == QLatin1String("total"))
        return _money(heading_total);
    if (key == QLatin1String("code"))
        return json_string(row, "code");
    if (key == QLatin1String("description"))
        return json_string(row, "description");
    return {};
}

QString _heading_cell_value(const Json& rows, int index, const QString& key)
{
    if (!rows.is_array() || index < 0 || static_cast<std::size_t>(index) >= rows.size())
        return {};
    const Json& row = rows[static_cast<std::size_t>(index)];
    // The heading total depends on the other rows, so it is worked out just for the column that
    // shows it.
    const double total = key == QLatin1String("total") ? _heading_total(rows, index) : 0.0;
    return _heading_cell_value(row, total, key);
}

} // namespace kelvoran::quotes
